# The data folder's private files, the server's sessions, the sign-in limits, and the move of an old
# installation's keys out of site.conf.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use File::Temp qw(tempdir);
use Test::More;
use KestruneCgi;

use lib source_dir() . '/cgi/lib';
use Kestrune::Auth;
use Kestrune::Data;
use Kestrune::Sessions;
use Kestrune::Settings;
use Kestrune::Throttle;

# An application folder with an empty data folder, for the modules on their own.
sub app_dir {
    my $dir = tempdir(CLEANUP => 1);
    mkdir "$dir/data" or die;
    return $dir;
}

sub files_in {
    opendir my $dh, $_[0] or die;
    return [sort grep { !/^\.\.?\z/ } readdir $dh];
}

subtest 'a private file is never served as text and never runs' => sub {
    my $dir = app_dir();
    my $file = "$dir/data/keys.cgi";
    Kestrune::Data::write_conf($file, { secret => 'ab' x 32, password_hash => 'pbkdf2-sha256$9$00ff$' . 'cd' x 32 });
    my $text = KestruneCgi::slurp($file);
    like($text, qr{\A#!/bin/false\n#[^\n]*\n}, 'it starts with a "#!" line naming no interpreter that prints');
    is((stat $file)[2] & 07777, 0600, 'mode 0600: not executable, not readable by others');
    is_deeply(Kestrune::Data::read_conf($file), { secret => 'ab' x 32, password_hash => 'pbkdf2-sha256$9$00ff$' . 'cd' x 32 },
              'it reads back');
    is_deeply(files_in("$dir/data"), ['keys.cgi'], 'no temporary file left');

    # What a server that hands ".cgi" files to an interpreter would get from it. Perl does not even read
    # past the "#!" line (no compile errors), it runs /bin/false.
    is(`"$^X" "$file" 2>&1`, '', 'run through perl, it says nothing at all');
    isnt($? >> 8, 0, 'and fails');
    is(`/bin/sh "$file" 2>/dev/null`, '', 'run through sh, it prints nothing');
    eval { Kestrune::Data::write_conf($file, { site_title => 'x; cat /etc/passwd' }) };
    like($@, qr/not fit for a private file/, 'free text is refused in a private file');
    eval { Kestrune::Data::write_conf("$dir/data/site.conf", { site_title => "two\nlines" }) };
    like($@, qr/line break/, 'and a line break in any file');
};

# A crash between writing and renaming leaves the temporary copy: it must be as unservable as the file.
subtest 'temporary copies of private files keep their ending' => sub {
    my $dir = app_dir();
    mkdir "$dir/data/sessions.tmp$$.cgi" or die;
    eval { Kestrune::Data::write_whole("$dir/data/sessions.cgi", "x\n") };
    like($@, qr{^cannot create data/sessions\.tmp$$\.cgi: }, 'the copy is named sessions.tmp<pid>.cgi');
    rmdir "$dir/data/sessions.tmp$$.cgi" or die;

    mkdir "$dir/data/sessions.cgi" or die;
    eval { Kestrune::Data::write_whole("$dir/data/sessions.cgi", "x\n") };
    like($@, qr{^cannot write data/sessions\.cgi: }, 'a failed rename is reported by the name in the data folder');
    is_deeply(files_in("$dir/data"), ['sessions.cgi'], 'and the copy is removed');
};

subtest 'sessions are known to the server until they end' => sub {
    my $dir = app_dir();
    my $secret = Kestrune::Auth::random_hex(32);
    my $s = Kestrune::Sessions->new($dir, $secret);
    my $now = 1_700_000_000;
    my $a = $s->start(10, $now);
    my $b = $s->start(10, $now);
    like($a, qr/^[0-9a-f]{64}\z/, 'a cookie value is 32 random bytes');
    isnt($a, $b, 'each session has its own');
    ok($s->valid($a, $now + 600), 'valid to its last second');
    ok(!$s->valid($a, $now + 601), 'not after');
    ok(!$s->valid(substr($a, 0, 63) . (substr($a, 63) eq '0' ? '1' : '0'), $now), 'a value one digit off is unknown');
    ok(!Kestrune::Sessions->new($dir, Kestrune::Auth::random_hex(32))->valid($a, $now), 'a new secret ends every session');
    $s->end($a, $now);
    ok(!$s->valid($a, $now), 'an ended session is refused');
    ok($s->valid($b, $now), 'the other one goes on');
    my $text = KestruneCgi::slurp("$dir/data/sessions.cgi");
    unlike($text, qr/\Q$b\E|\Q$secret\E/, 'the file holds no cookie value and no secret');
    like($text, qr{\A#!/bin/false\n}, 'and is private');
    $s->start(10, $now + 700);
    ok(!$s->valid($b, $now + 700), 'ended sessions are dropped from the file');
    is(scalar(() = KestruneCgi::slurp("$dir/data/sessions.cgi") =~ /^s_/mg), 1, 'leaving only the live one');
};

subtest 'sessions kept at once are limited' => sub {
    my $dir = app_dir();
    my $s = Kestrune::Sessions->new($dir, 'ab' x 32);
    my $now = 1_700_000_000;
    my $first = $s->start(10, $now);
    my @later = map { $s->start(10, $now + $_) } 1 .. $Kestrune::Sessions::MAX;
    ok(!$s->valid($first, $now), "the one ending soonest makes way for session $Kestrune::Sessions::MAX + 1");
    ok($s->valid($later[0], $now) && $s->valid($later[-1], $now), 'the others stay');
};

subtest 'sign-in attempts within the window are limited per address and overall' => sub {
    my $dir = app_dir();
    my ($limit, $window, $overall) = ($Kestrune::Throttle::PER_ADDRESS, $Kestrune::Throttle::WINDOW, $Kestrune::Throttle::OVERALL);
    my $t = 1_700_000_000;
    my @allowed = map { (Kestrune::Throttle::begin($dir, '192.0.2.1', $t + $_))[0] } 0 .. $limit - 1;
    is_deeply(\@allowed, [(1) x $limit], "$limit attempts are allowed");
    my ($ok, $wait) = Kestrune::Throttle::begin($dir, '192.0.2.1', $t + $limit);
    ok(!$ok, 'the next one is not');
    is($wait, $window - $limit, 'until the first attempt leaves the window');
    ok(!(Kestrune::Throttle::begin($dir, '192.0.2.1', $t + $window - 1))[0], 'still locked a second before');
    ok((Kestrune::Throttle::begin($dir, '192.0.2.1', $t + $window))[0], 'one more attempt once it has left');
    ok((Kestrune::Throttle::begin($dir, '192.0.2.2', $t + $limit))[0], 'another address is not held back');

    Kestrune::Throttle::succeeded($dir, '192.0.2.1', $t + $window);
    ok((Kestrune::Throttle::begin($dir, '192.0.2.1', $t + $window))[0], 'a success forgets the address\'s attempts');

    my $d2 = app_dir();
    my $n = 0;
    $n += (Kestrune::Throttle::begin($d2, "198.51.100.$_", $t))[0] for 1 .. $overall;
    is($n, $overall, "$overall attempts from as many addresses");
    ($ok, $wait) = Kestrune::Throttle::begin($d2, '203.0.113.9', $t + 1);
    ok(!$ok, 'then a new address waits too');
    is($wait, $window - 1, 'until the oldest attempt leaves the window');
};

subtest 'addresses are counted as a client holds them' => sub {
    my %keys = (
        '192.0.2.1'             => '192.0.2.1',
        '2001:db8:1:2::1'       => '20010db800010002::/64',
        '2001:db8:1:2:ffff::9'  => '20010db800010002::/64',
        '2001:db8:1:3::1'       => '20010db800010003::/64',
        'garbage'               => 'unknown',
        '192.0.2.1 x'           => 'unknown',
    );
    is(Kestrune::Throttle::address_key($_), $keys{$_}, "$_ counts as $keys{$_}") for sort keys %keys;
    is(Kestrune::Throttle::address_key(undef), 'unknown', 'no address counts as unknown');

    my $dir = app_dir();
    Kestrune::Throttle::begin($dir, "2001:db8:1:2::$_", 1_700_000_000) for 1 .. $Kestrune::Throttle::PER_ADDRESS;
    ok(!(Kestrune::Throttle::begin($dir, '2001:db8:1:2::99', 1_700_000_001))[0], 'a new address of the same IPv6 network waits');
};

# Kestrune 1.0 kept the keys in site.conf, which servers that ignore .htaccess serve.
subtest 'the keys of an old installation move into the private file' => sub {
    my $cgi = fresh_site();
    my $hash = Kestrune::Auth::hash_password('old password', 20000);
    my $old_secret = 'ef' x 32;
    open my $fh, '>', "$cgi/data/site.conf" or die;
    print {$fh} "# Written by setup.cgi. Delete this file to run set-up again.\ncreated = 1700000000\n",
                "password_hash = $hash\nsecret = $old_secret\nsite_title = Old Site\n";
    close $fh;

    my $r = run_cgi($cgi, 'index.cgi');
    is($r->{status}, 200, 'the guestbook still opens');
    like($r->{body}, qr{<h1>Old Site</h1>}, 'with its title');
    my $site = KestruneCgi::slurp("$cgi/data/site.conf");
    unlike($site, qr/password_hash|secret|\Q$old_secret\E/, 'site.conf no longer holds the keys');
    like($site, qr/^site_title = Old Site$/m, 'but still the title');
    my $keys = Kestrune::Data::read_conf("$cgi/data/keys.cgi");
    is($keys->{password_hash}, $hash, 'the password hash moved');
    like($keys->{secret}, qr/^[0-9a-f]{64}\z/, 'with a secret');
    isnt($keys->{secret}, $old_secret, 'a new one, since the old one may have been read');
    like(run_cgi($cgi, 'setup.cgi')->{body}, qr/already been set up/, 'set-up stays locked');
    my $login = run_cgi($cgi, 'admin.cgi', body => form_body(action => 'login', password => 'old password'));
    is($login->{status}, 200, 'the old password signs in');
};

done_testing;
