#!/usr/bin/env bash
# The real kestrune-installer.exe under Wine, driven like a user with the keyboard against the test
# hosting account: site and account typed on page 1, a folder picked in the tree on page 2, the
# folder verified, the application installed to "Done" on page 3, Finish. The account's FTP server
# demands TLS and shows a self-signed certificate: the installer asks about it, and the user trusts
# it for good. Then the files on the server, the scripts' mode, the address the "browser" was given,
# the log (the connection encrypted, with the certificate's fingerprint), the settings and the
# trusted certificate in the registry and the pages' pixels (pictures of pages 1 to 3 and of the
# certificate question taken on the way) are checked.
#
#   installer_end_to_end.sh INSTALLER_EXE HOSTING_ACCOUNT_TOOL WEBAPP_SOURCE WORK_DIR
#
# Everything runs in a private network namespace of its own (root): the hosting account on
# 127.0.0.1, a display of its own (Xvfb), and a Wine prefix made afresh inside the namespace, so that
# its wineserver, and with it every socket of the installer, lives there too. WORK_DIR keeps the
# run's files and the pages' pictures (page1.png to page3.png, certificate.png), and on a failure a screenshot of the
# display (failure-<step>.png) and the prefix. Exit status 77
# (skipped) without root or without the programs it needs.
set -uo pipefail

skip=77
if [ $# -ne 4 ]; then
  echo "usage: $0 INSTALLER_EXE HOSTING_ACCOUNT_TOOL WEBAPP_SOURCE WORK_DIR" >&2
  exit 2
fi
exe=$(realpath "$1")
tool=$(realpath "$2")
webapp=$(realpath "$3")
work=$4

say() { printf 'end-to-end: %s\n' "$*" >&2; }

if [ -z "${KESTRUNE_E2E_INSIDE:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    say "SKIPPED: needs root (a private network namespace and the hosting account's servers)"
    exit $skip
  fi
  missing=()
  for program in wine wineboot wineserver xdotool Xvfb xwd convert unshare ip; do
    command -v "$program" >/dev/null || missing+=("$program")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "SKIPPED: not installed: ${missing[*]} (scripts/install-windows-deps installs them)"
    exit $skip
  fi
  for f in "$exe" "$tool"; do
    [ -x "$f" ] || { say "$f is missing or not executable"; exit 1; }
  done
  rm -rf "$work"
  mkdir -p "$work"
  KESTRUNE_E2E_INSIDE=1 exec unshare --net -- "$0" "$exe" "$tool" "$webapp" "$work"
fi

# ---- Inside the private network ------------------------------------------------------------------
work=$(realpath "$work")
ip link set lo up || { say "cannot bring up the loopback interface"; exit 1; }

export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko installers asking on the display while the prefix is made.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset WINELOADER WINESERVER
run_dir=$work/run
mkdir -p "$run_dir"

xvfb_pid=
window=
account_pid=
installer_pid=
step=start

stop_pid() {
  local pid=$1 waited=0
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  local status=$?
  trap - EXIT
  stop_pid "$installer_pid"
  # This run's own prefix: its wineserver and every Wine process of it.
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    # Some 700 MB, kept only to look into a failure.
    [ "$status" -eq 0 ] && rm -rf "$WINEPREFIX"
  fi
  stop_pid "$xvfb_pid"
  # The account stops its servers by their process ids and removes its files.
  stop_pid "$account_pid"
  exit "$status"
}
trap cleanup EXIT

# Saves the wizard's window as $work/$1.png; the whole display with $2 = root (or while there is
# no window), so that message boxes show too.
screenshot() {
  [ -n "${DISPLAY:-}" ] || return 0
  local what=(-root)
  [ "${2:-}" != root ] && [ -n "${window:-}" ] && xdotool getwindowname "$window" >/dev/null 2>&1 && what=(-id "$window")
  xwd "${what[@]}" -silent >"$work/$1.xwd" 2>/dev/null &&
    convert "xwd:$work/$1.xwd" "$work/$1.png" 2>/dev/null
  rm -f "$work/$1.xwd"
}

fail() {
  say "FAILED at step '$step': $*"
  screenshot "failure-$step" root
  [ -f "$work/failure-$step.png" ] && say "screenshot: $work/failure-$step.png"
  [ -f "$run_dir/QVInstaller.log" ] && { say "the installer's log:"; sed 's/^/    /' "$run_dir/QVInstaller.log" >&2; }
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed; false when it never does.
wait_for() {
  local seconds=$1 until
  shift
  until=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $until ] || return 1
    if [ -n "$installer_pid" ] && ! kill -0 "$installer_pid" 2>/dev/null; then
      return 1
    fi
    sleep 0.2
  done
}

# Whether the installer's log has a line whose message is exactly $1 (lines are "<time>: <message>").
logged() {
  [ -f "$run_dir/QVInstaller.log" ] &&
    awk -v m="$1" '{ sub(/\r$/, "") } substr($0, length($0) - length(m) - 1) == ": " m { found = 1 } END { exit !found }' \
      "$run_dir/QVInstaller.log"
}

# ---- Display, hosting account, prefix ---------------------------------------------------------------
step=display
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(head -n1 "$work/display")
export DISPLAY

step=account
"$tool" --address 127.0.0.1 --tls required --certificate self-signed --ignore-stdin --env-file "$work/account.env" \
  </dev/null >"$work/account.out" 2>&1 &
account_pid=$!
wait_for 60 test -s "$work/account.env" || fail "the hosting account did not start: $(cat "$work/account.out")"
# shellcheck disable=SC1091
. "$work/account.env"

step=prefix
prefix_start=$(date +%s%N)
wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot --init failed: $(tail -5 "$work/wineboot.log")"
say "prefix made in $((($(date +%s%N) - prefix_start) / 1000000)) ms"

# The "browser": the handler of http and https addresses writes the address it is given to a file.
opened_win='C:\opened.txt'
opened=$WINEPREFIX/drive_c/opened.txt
for scheme in http https; do
  wine reg add "HKCR\\$scheme\\shell\\open\\command" /ve /d "cmd.exe /c >>$opened_win echo %1" /f \
    >>"$work/reg.log" 2>&1 || fail "cannot register the $scheme handler: $(cat "$work/reg.log")"
done
# Nothing may stand between the handler and ShellExecute (DDE to a running browser).
for scheme in http https; do
  wine reg delete "HKCR\\$scheme\\shell\\open\\ddeexec" /f >>"$work/reg.log" 2>&1 || true
done

# ---- The user at the installer ---------------------------------------------------------------------
step=window
(cd "$run_dir" && exec wine "$exe") >"$work/installer.out" 2>&1 &
installer_pid=$!
find_window() { window=$(xdotool search --onlyvisible --name '^Install Kestrune$' 2>/dev/null | head -n1); [ -n "$window" ]; }
wait_for 60 find_window || fail "the wizard's window did not appear"
sleep 1
key() { xdotool key --delay 60 "$@"; }
type_text() { xdotool type --delay 30 -- "$1"; }

step=page1
site=$KESTRUNE_SITE
# Focus starts in the first field: site address, FTP host, user name, password. Each field's text
# (the site address starts as "http://") is replaced by what is typed.
field() {
  key Home shift+End
  type_text "$1"
}
field "$site"
key Tab
field "$KESTRUNE_FTP_HOST"
key Tab
field "$KESTRUNE_USER"
key Tab
field "$KESTRUNE_PASSWORD"
sleep 0.5
screenshot page1
key Return

step=certificate
# The self-signed certificate is shown and asked about; "Yes" has the focus. The user ticks "Always
# trust this certificate for this host" (one Tab back) and presses Enter for Yes.
find_question() { question=$(xdotool search --onlyvisible --name '^Server Certificate$' 2>/dev/null | head -n1); [ -n "$question" ]; }
wait_for 60 find_question || fail "the certificate was not asked about"
sleep 1
wizard_window=$window
window=$question
screenshot certificate
window=$wizard_window
key shift+Tab
sleep 0.3
key space
sleep 0.3
key Return

step=folders
wait_for 60 logged "Folders loaded" || fail "the folder tree was not loaded"
sleep 1
screenshot page2
# The walk has selected public_html and shown its folders ("My Folder", "apps", ...); the tree is two
# Tabs on from the folder field; two rows down is "apps".
key Tab Tab
sleep 0.3
key Down Down
sleep 1
key Return

step=probe
wait_for 60 logged "Directory verified." || fail "the folder was not verified"

step=install
wait_for 180 logged "Done" || fail "the installation did not reach Done"
sleep 1
screenshot page3

step=finish
# The browser took the keyboard (Windows gives it to the program that opens the address): the user
# clicks into the wizard again, on the banner, and presses Enter for Finish.
xdotool mousemove --window "$window" 40 40 click 1
sleep 0.5
key Return
for _ in $(seq 300); do
  kill -0 "$installer_pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$installer_pid" 2>/dev/null && fail "the installer did not end after Finish"
wait "$installer_pid"
status=$?
installer_pid=
[ $status -eq 0 ] || fail "the installer ended with status $status"

# ---- What the run left ------------------------------------------------------------------------------
step=check
problems=()
problem() { problems+=("$*"); }

folder=$KESTRUNE_LOCAL_LOGIN_FOLDER/public_html/apps
files=0
while IFS= read -r -d '' source; do
  rel=${source#"$webapp"/}
  remote=$folder/$rel
  if [ -d "$source" ]; then
    [ -d "$remote" ] || problem "folder $rel is not on the server"
    continue
  fi
  files=$((files + 1))
  if [ ! -f "$remote" ]; then
    problem "$rel is not on the server"
    continue
  fi
  cmp -s "$source" "$remote" || problem "$rel on the server is not byte for byte the source"
  mode=$(stat -c %a "$remote")
  case "$rel" in
    *.cgi) [ "$mode" = 755 ] || problem "$rel has mode $mode, not 755" ;;
    *) [ "$mode" = 644 ] || problem "$rel has mode $mode, not 644" ;;
  esac
done < <(find "$webapp" -mindepth 1 -print0)
[ $files -gt 0 ] || problem "no files in $webapp to compare with"

expected_address="$site/apps/kestrune/cgi/setup.cgi"
if [ ! -f "$opened" ]; then
  problem "the browser was given no address (expected $expected_address)"
else
  got=$(tr -d '\r' <"$opened" | sed 's/ *$//')
  [ "$got" = "$expected_address" ] || problem "the browser was given '$got', expected '$expected_address'"
fi

log=$run_dir/QVInstaller.log
if [ ! -f "$log" ]; then
  problem "no QVInstaller.log in the installer's current folder"
else
  for line in "Started" "Folders loaded" "Directory verified." "Done" "Ended" \
    "The FTP connection is encrypted with TLSv1.2; server certificate SHA-256 $KESTRUNE_CERTIFICATE_SHA256" \
    "The user trusted the certificate of $KESTRUNE_FTP_HOST (SHA-256 $KESTRUNE_CERTIFICATE_SHA256)"; do
    logged "$line" || problem "the log has no line '$line'"
  done
  ! grep -qF -- "$KESTRUNE_PASSWORD" "$log" || problem "the log holds the password"
fi

settings=$(wine reg query 'HKCU\Software\Velmora LLC.\kestrune-installer\Settings' 2>"$work/reg-query.err" | tr -d '\r')
printf '%s\n' "$settings" >"$work/settings.txt"
for pair in "HTTP=$site" "FTP=$KESTRUNE_FTP_HOST" "User=$KESTRUNE_USER"; do
  name=${pair%%=*}
  value=${pair#*=}
  printf '%s\n' "$settings" | grep -qE "^ +$name +REG_SZ +$(printf '%s' "$value" | sed 's/[][\.*^$/]/\\&/g')\$" ||
    problem "the registry's $name is not '$value': $(printf '%s\n' "$settings" | grep -E "^ +$name " || echo "missing")"
done

# The certificate trusted for good, beside the settings: its fingerprint, trusted, the host seen with
# TLS.
trust=$(wine reg query "HKCU\\Software\\Velmora LLC.\\kestrune-installer\\TrustedHosts\\$KESTRUNE_FTP_HOST" \
  2>"$work/reg-trust.err" | tr -d '\r')
printf '%s\n' "$trust" >"$work/trust.txt"
printf '%s\n' "$trust" | grep -qE "^ +Fingerprint +REG_SZ +$KESTRUNE_CERTIFICATE_SHA256\$" ||
  problem "the registry does not keep the trusted certificate's fingerprint: $trust"
for flag in Trusted SeenWithTls; do
  printf '%s\n' "$trust" | grep -qE "^ +$flag +REG_DWORD +0x1\$" || problem "the registry's $flag is not 1: $trust"
done

# The pages as the user saw them (the window's client area, 320 x 221 dialog units). Every page is
# painted whole when shown: the page's white beside the banner, the banner itself, not the frame's
# grey. Labels one line high show their whole text: the right part of "Site Address:" and of "User
# name" (the words after the blank) is not empty.
read -r width height < <(identify -format '%w %h\n' "$work/page1.png" 2>/dev/null || echo "0 0")
if [ "$width" -gt 0 ]; then
  base_x=$((width / 80))                    # 320 units are 80 times the base's width
  base_y=$(((height * 8 + 110) / 221))
  px() { echo $((($1 * base_x + 2) / 4)); }
  py() { echo $((($1 * base_y + 4) / 8)); }
  pixel() { convert "$work/$1" -format "%[hex:p{$2,$3}]" info: 2>/dev/null; }
  darkest() { convert "$work/$1" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format '%[fx:minima]' info: 2>/dev/null; }
  face=$(pixel page1.png 5 $((height - 5)))
  for page in page2.png page3.png; do
    [ "$(pixel "$page" "$(px 110)" 2)" = FFFFFF ] || problem "$page: the page is not painted white beside the banner"
    [ "$(pixel "$page" 60 60)" != "$face" ] || problem "$page: no banner where it belongs"
  done
  for label in "Site Address:/142/37/42/8" "User name/142/96/35/8"; do
    IFS=/ read -r text x y cx cy <<<"$label"
    left=$(px "$x")
    right=$(px $((x + cx)))
    from=$((left + (right - left) * 6 / 10))
    to=$((left + (right - left) * 95 / 100))
    dark=$(darkest page1.png "$from" "$(py "$y")" $((to - from)) $(($(py $((y + cy))) - $(py "$y"))))
    awk -v d="${dark:-1}" 'BEGIN { exit !(d < 0.5) }' || problem "page 1: the label \"$text\" is cut short"
  done
else
  problem "no screenshot of page 1"
fi

if [ ${#problems[@]} -gt 0 ]; then
  for p in "${problems[@]}"; do say "$p"; done
  fail "${#problems[@]} check(s) failed"
fi
say "passed: $files files installed, browser given $expected_address"
