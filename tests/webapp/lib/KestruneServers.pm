# Test helper: real web servers (lighttpd, Apache 2) serving a copy of Kestrune the way the installer
# leaves it on a host, on 127.0.0.1:80 inside a private network namespace, and a small HTTP client.
#
# The test re-runs itself under "unshare --net --mount": port 80 is then free whatever the machine
# runs, nothing reaches another address, and the hosting account's user can be added to copies of
# /etc/passwd and /etc/group bind-mounted over the real ones, which only this process tree sees.
package KestruneServers;

use strict;
use warnings;
use Errno qw(EINTR);
use File::Copy qw(copy);
use File::Temp qw(tempdir);
use IO::Socket::INET;
use POSIX qw(WNOHANG);
use Test::More;
use KestruneCgi qw(copy_as_installed);

our $SERVER_NAME = 'www.kestrune.test';
our $ACCOUNT = 'kestrune-acct';

my %running;    # pid => name of every server started and not yet stopped

# Moves the test into its private network and mount namespaces, or skips it with the reason.
sub enter_private_network {
    if (!$ENV{KESTRUNE_PRIVATE_NETWORK}) {
        plan skip_all => 'needs root: the web servers run in a private network namespace' if $> != 0;
        my $probe = system('unshare --net --mount --propagation private true >/dev/null 2>&1');
        plan skip_all => 'cannot make a private network namespace here (unshare --net --mount failed)' if $probe != 0;
        $ENV{KESTRUNE_PRIVATE_NETWORK} = 1;
        exec('unshare', '--net', '--mount', '--propagation', 'private', '--', $^X, $0, @ARGV)
            or die "cannot run unshare: $!\n";
    }
    system('ip', 'link', 'set', 'lo', 'up') == 0 or die "cannot bring up the loopback interface\n";
    return 1;
}

# Adds the hosting account's user, seen only inside this mount namespace. Returns { name, uid, gid }.
sub make_account_user {
    my $uid = 24000;
    $uid++ while defined getpwuid($uid) || defined getgrgid($uid);
    my $dir = tempdir('kestrune-etc-XXXXXX', TMPDIR => 1, CLEANUP => 1);
    for my $f (['passwd', "$ACCOUNT:x:$uid:$uid:Kestrune test account:/nonexistent:/usr/sbin/nologin\n"],
               ['group', "$ACCOUNT:x:$uid:\n"]) {
        my ($name, $line) = @$f;
        copy("/etc/$name", "$dir/$name") or die "cannot copy /etc/$name: $!\n";
        open my $fh, '>>', "$dir/$name" or die "$dir/$name: $!\n";
        print {$fh} $line;
        close $fh or die "$dir/$name: $!\n";
        chmod 0644, "$dir/$name";
        system('mount', '--bind', "$dir/$name", "/etc/$name") == 0 or die "cannot bind-mount /etc/$name\n";
    }
    my @pw = getpwnam($ACCOUNT) or die "the account user is not visible\n";
    return { name => $ACCOUNT, uid => $pw[2], gid => $pw[3] };
}

# A web root holding the application as the installer leaves it: owned by the account, folders 755,
# files 644, scripts 755, text with LF line ends (as in the sources). Returns { base, webroot, app }.
sub install_site {
    my ($account) = @_;
    my $base = tempdir('kestrune-web-XXXXXX', TMPDIR => 1, CLEANUP => 1);
    chmod 0755, $base;
    my $webroot = "$base/public_html";
    mkdir $webroot or die "$webroot: $!\n";
    chmod 0755, $webroot;
    chown $account->{uid}, $account->{gid}, $webroot;
    my $dst = "$webroot/kestrune";
    copy_as_installed($dst, $account);
    return { base => $base, webroot => $webroot, app => $dst };
}

my %MIME = (html => 'text/html; charset=utf-8', css => 'text/css', png => 'image/png', gif => 'image/gif',
            jpg => 'image/jpeg', txt => 'text/plain; charset=utf-8');

sub _lighttpd_conf {
    my (%o) = @_;
    my $types = join ', ', map { qq{".$_" => "$MIME{$_}"} } sort keys %MIME;
    return <<"EOF";
server.modules = ("mod_indexfile", "mod_access", "mod_cgi", "mod_staticfile")
server.document-root = "$o{webroot}"
server.bind = "127.0.0.1"
server.port = 80
server.name = "$SERVER_NAME"
server.username = "$o{user}"
server.groupname = "$o{group}"
server.errorlog = "$o{dir}/error.log"
server.breakagelog = "$o{dir}/error.log"
index-file.names = ("index.html")
cgi.assign = (".cgi" => "$o{interpreter}")
mimetype.assign = ($types, "" => "application/octet-stream")
EOF
}

sub _apache_conf {
    my (%o) = @_;
    my $modules = join '', map { "LoadModule ${_}_module /usr/lib/apache2/modules/mod_$_.so\n" }
                                qw(mpm_prefork authz_core mime dir cgi);
    my $types = join '', map { "AddType \"$MIME{$_}\" .$_\n" } sort keys %MIME;
    return <<"EOF";
ServerRoot "$o{dir}"
$modules
Listen 127.0.0.1:80
ServerName $SERVER_NAME
UseCanonicalName On
User $o{user}
Group $o{group}
PidFile "$o{dir}/apache.pid"
ErrorLog "$o{dir}/error.log"
DefaultRuntimeDir "$o{dir}"
StartServers 2
MaxRequestWorkers 8
TypesConfig /dev/null
$types
DocumentRoot "$o{webroot}"
DirectoryIndex index.html
<Directory />
    AllowOverride None
    Require all denied
</Directory>
<Directory "$o{webroot}">
    Options +ExecCGI
    AddHandler cgi-script .cgi
    AllowOverride All
    Require all granted
</Directory>
EOF
}

# Starts lighttpd or apache serving $site's web root, running as $user (CGI included), and waits until
# it answers. $interpreter (lighttpd only): the program lighttpd hands ".cgi" files to, as some hosts
# set it up, instead of running them by their "#!" line. Returns { name, pid, log }.
sub start_server {
    my ($name, $site, $user, $interpreter) = @_;
    my @pw = getpwnam($user) or die "no user $user\n";
    my $group = getgrgid($pw[3]);
    my $dir = "$site->{base}/$name";
    mkdir $dir or die "$dir: $!\n";
    chmod 0755, $dir;
    chown $pw[2], $pw[3], $dir;
    my %o = (webroot => $site->{webroot}, user => $user, group => $group, dir => $dir,
             interpreter => defined $interpreter ? $interpreter : '');
    my ($conf, @cmd) = $name eq 'lighttpd' ? (_lighttpd_conf(%o), 'lighttpd', '-D', '-f')
                                           : (_apache_conf(%o), 'apache2', '-DFOREGROUND', '-f');
    open my $fh, '>', "$dir/server.conf" or die "$dir/server.conf: $!\n";
    print {$fh} $conf;
    close $fh or die "$dir/server.conf: $!\n";

    my $pid = fork;
    die "fork: $!\n" if !defined $pid;
    if (!$pid) {
        # A session of its own: lighttpd, told to stop, passes the signal on to its whole process group.
        POSIX::setsid();
        open STDIN, '<', '/dev/null';
        open STDOUT, '>>', "$dir/output.log";
        open STDERR, '>&', \*STDOUT;
        { exec @cmd, "$dir/server.conf" }
        print STDERR "cannot run $cmd[0]: $!\n";
        # Not exit: the parent's END blocks (its servers, its folders) must not run in this copy.
        POSIX::_exit(127);
    }
    $running{$pid} = $name;
    my $server = { name => $name, pid => $pid, log => "$dir/error.log", output => "$dir/output.log" };
    for (1 .. 100) {
        if (waitpid($pid, WNOHANG) == $pid) {
            delete $running{$pid};
            die "$name ended at start: " . KestruneCgi::slurp("$dir/output.log") . KestruneCgi::slurp("$dir/error.log");
        }
        return $server if IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => 80, Proto => 'tcp', Timeout => 1);
        select undef, undef, undef, 0.1;
    }
    stop_server($server);
    die "$name does not answer on 127.0.0.1:80\n";
}

# Stops a server by its process id and waits until it has ended.
sub stop_server {
    my ($server) = @_;
    my $pid = $server->{pid};
    return if !$running{$pid};
    kill 'TERM', $pid;
    for (1 .. 100) {
        if (waitpid($pid, WNOHANG) == $pid) {
            delete $running{$pid};
            return;
        }
        select undef, undef, undef, 0.1;
    }
    kill 'KILL', $pid;
    waitpid $pid, 0;
    delete $running{$pid};
    return;
}

END {
    my $status = $?;
    stop_server({ pid => $_ }) for keys %running;
    $? = $status;
}

# One HTTP/1.0 request to 127.0.0.1:80. Options: host (the Host header), cookie, form (a body, sent as a
# form). Returns { status, headers => { lower-case name => [values] }, body }.
sub http {
    my ($method, $path, %o) = @_;
    my $body = defined $o{form} ? $o{form} : '';
    my $request = "$method $path HTTP/1.0\r\nHost: " . (defined $o{host} ? $o{host} : '127.0.0.1') . "\r\n"
                . "Connection: close\r\n" . (defined $o{cookie} ? "Cookie: $o{cookie}\r\n" : '')
                . (defined $o{form} ? "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                      . length($body) . "\r\n" : '')
                . "\r\n$body";
    my $raw = '';
    local $SIG{ALRM} = sub { die "no answer to $method $path within 60 s\n" };
    alarm 60;
    my $sock = IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => 80, Proto => 'tcp')
        or die "cannot connect to 127.0.0.1:80: $!\n";
    binmode $sock;
    print {$sock} $request;
    while (1) {
        my $got = sysread($sock, my $chunk, 65536);
        next if !defined $got && $! == EINTR;
        last if !$got;
        $raw .= $chunk;
    }
    close $sock;
    alarm 0;
    my ($head, $content) = split /\r\n\r\n/, $raw, 2;
    my ($status_line, @lines) = split /\r\n/, defined $head ? $head : '';
    my ($status) = (defined $status_line ? $status_line : '') =~ m{^HTTP/\d\.\d (\d{3})} or die "no HTTP answer: $raw\n";
    my %headers;
    for (@lines) {
        push @{ $headers{ lc $1 } }, $2 if /^([A-Za-z0-9-]+):\s*(.*)$/;
    }
    return { status => $status, headers => \%headers, body => defined $content ? $content : '' };
}

1;
