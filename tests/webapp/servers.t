# Kestrune installed as the installer leaves it, on real lighttpd and Apache 2 servers, with CGI run as
# the web server's user (www-data) and as the account's user, driven over HTTP as a browser would.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use KestruneCgi qw(form_body source_dir);
use KestruneServers;

KestruneServers::enter_private_network();

use lib source_dir() . '/cgi/lib';
use Kestrune::Data ();
use Kestrune::Throttle ();

my $account = KestruneServers::make_account_user();
my $password = 'correct horse 42';
my %answers;    # what each server answered for each private file, for the summary at the end

sub http { KestruneServers::http(@_) }

sub cookie_of {
    my ($r) = @_;
    my ($pair) = (($r->{headers}{'set-cookie'} || [])->[0] || '') =~ /^([^;]+)/;
    return $pair;
}

sub shown_names { [ $_[0] =~ m{<header><strong>([^<]*)</strong>}g ] }

sub login { http(POST => '/kestrune/cgi/admin.cgi', form => form_body(action => 'login', password => $_[0])) }

sub admin {
    my ($cookie, %fields) = @_;
    return http(%fields ? 'POST' : 'GET', '/kestrune/cgi/admin.cgi', cookie => $cookie,
                %fields ? (form => form_body(map { ($_ => $fields{$_}) } sort keys %fields)) : ());
}

# What must never come back over HTTP, from whichever data file holds it: the password hash, the
# secret, and what identifies the sessions.
sub secrets_on_disk {
    my ($data) = @_;
    opendir my $dh, $data or die;
    my @secrets;
    for my $file (grep { -f "$data/$_" } readdir $dh) {
        my $text = KestruneCgi::slurp("$data/$file");
        push @secrets, $text =~ /^(?:password_hash|secret) = (\S+)$/mg, $text =~ /^s_([0-9a-f]+) = /mg;
    }
    return @secrets;
}

# Every file of the data folder, asked for by name; the private ones by some other spellings too.
sub request_data_files {
    my ($label, $data, @secrets) = @_;
    opendir my $dh, $data or die;
    my @files = sort grep { -f "$data/$_" } readdir $dh;
    for my $f (qw(keys.cgi sessions.cgi logins.cgi)) {
        ok((grep { $_ eq $f } @files), "$label: $f exists");
    }
    for my $f (@files) {
        my @paths = ("/kestrune/cgi/data/$f");
        push @paths, "/kestrune/cgi/data/$f/", "/kestrune/cgi/data/%6b%65%79%73.cgi", "/kestrune/cgi/./data//$f",
                     "/kestrune/cgi/lib/../data/$f", "/kestrune/cgi/data/$f?download=1" if $f eq 'keys.cgi';
        for my $path (@paths) {
            my $r = http(GET => $path);
            my $leaked = grep { index($r->{body}, $_) >= 0 } @secrets;
            is($leaked, 0, "$label: GET $path ($r->{status}) gives away no secret");
            if (Kestrune::Data::is_private($f)) {
                isnt($r->{status}, 200, "$label: $path is not served");
                $answers{$label}{$path} = $r->{status};
            }
        }
    }
}

sub scenario {
    my ($server_name, $cgi_user, $interpreter) = @_;
    my $site = KestruneServers::install_site($account);
    my $data = "$site->{app}/cgi/data";
    my $server = KestruneServers::start_server($server_name, $site, $cgi_user, $interpreter);
    my $label = "$server_name" . ($interpreter ? " (.cgi through $interpreter)" : '') . ', CGI as '
              . ($cgi_user eq 'www-data' ? 'www-data' : 'the account\'s user');

    my $top = http(GET => '/kestrune/');
    is($top->{status}, 200, 'the top folder answers');
    like($top->{body}, qr{<a href="cgi/index\.cgi">}, 'with a link to the guestbook');
    like($top->{body}, qr{<a href="cgi/setup\.cgi">}, 'and to set-up');
    my $bare = http(GET => '/kestrune');
    is($bare->{status}, 301, 'the folder without its slash is redirected');
    like($bare->{headers}{location}[0], qr{/kestrune/\z}, 'to the folder');
    is(http(GET => '/kestrune/cgi/index.cgi')->{status}, 503, 'before set-up the guestbook points to set-up');

    # Set-up: scripts of the web server's user cannot write to a folder the account owns with mode 755.
    my $setup = http(GET => '/kestrune/cgi/setup.cgi');
    is($setup->{status}, 200, 'set-up answers');
    if ($cgi_user eq 'www-data') {
        like($setup->{body}, qr{<td>PROBLEM</td><td>The web server may not write to the folder kestrune/cgi/data\.},
             'set-up names the data folder it cannot write to');
        my $where = 'In your FTP program or your host&#39;s file manager, open the permissions of the folder kestrune/cgi/data';
        like($setup->{body}, qr{\Q$where\E, allow writing for everyone \(777}, 'and says how to open it');
        like($setup->{body}, qr{then reload this page}, 'and what to do next');
        unlike($setup->{body}, qr/<form method="post" action="setup\.cgi"/, 'no form yet');
        my $early = http(POST => '/kestrune/cgi/setup.cgi',
                         form => form_body(title => 'Too Early', password => $password, password2 => $password));
        is($early->{status}, 400, 'a set-up sent anyway is refused');
        ok(!-e "$data/keys.cgi", 'and writes nothing');
        # What the customer does in the FTP program: the folder's permissions to 777.
        chmod 0777, $data or die;
        $setup = http(GET => '/kestrune/cgi/setup.cgi');
    }
    is(scalar(() = $setup->{body} =~ m{<td>OK</td>}g), 5, 'every check is OK');
    like($setup->{body}, qr/<form method="post" action="setup\.cgi"/, 'the form is offered');
    my $done = http(POST => '/kestrune/cgi/setup.cgi',
                    form => form_body(title => 'Kestrel Lodge', password => $password, password2 => $password));
    is($done->{status}, 200, 'set-up completes');
    like($done->{body}, qr/Set-up complete/, 'and says so');
    my @st = stat "$data/keys.cgi";
    is($st[4], (getpwnam($cgi_user))[2], 'the keys were written by the CGI user');
    is($st[2] & 07777, 0600, 'readable by that user only, never executable');
    like(http(GET => '/kestrune/cgi/setup.cgi')->{body}, qr/already been set up/, 'set-up is locked afterwards');
    is(http(POST => '/kestrune/cgi/setup.cgi', form => form_body(title => 'Taken', password => 'x' x 9, password2 => 'x' x 9))->{status},
       409, 'a second set-up is refused');

    # The visitors' side.
    my $signed = http(POST => '/kestrune/cgi/post.cgi', form => form_body(name => 'Ann', message => "Hello\nthere"));
    is($signed->{status}, 200, 'a visitor signs');
    my $list = http(GET => '/kestrune/cgi/index.cgi');
    is_deeply(shown_names($list->{body}), ['Ann'], 'the guestbook lists the entry');
    like($list->{body}, qr{<h1>Kestrel Lodge</h1>}, 'under the site\'s title');
    my $feed = http(GET => '/kestrune/cgi/feed.cgi', host => 'evil.example');
    is($feed->{status}, 200, 'the feed answers');
    like($feed->{body}, qr{<link>http://\Q$KestruneServers::SERVER_NAME\E/kestrune/cgi/index\.cgi#entry-1</link>},
         'with links built from the server\'s own name');
    unlike($feed->{body}, qr/evil/, 'not from the Host header sent');

    # The administration.
    is(login('not the password')->{status}, 403, 'a wrong password is refused');
    my $in = login($password);
    is($in->{status}, 200, 'the right one signs in');
    my $cookie = cookie_of($in);
    my ($token) = $in->{body} =~ /name="token" value="([0-9a-f]+)"/;
    ok($cookie && $token, 'with a session cookie and form token');
    like(admin($cookie)->{body}, qr/Entries \(1\)/, 'the cookie opens the administration');
    my $other = cookie_of(login($password));
    like(admin($cookie, action => 'delete', id => 1, token => $token)->{body}, qr/Entry 1 deleted/, 'an entry is deleted');
    like(http(GET => '/kestrune/cgi/index.cgi')->{body}, qr/No entries yet/, 'and is gone from the guestbook');
    is(admin($cookie, action => 'title', title => 'Falcon Hall', token => $token)->{status}, 200, 'the title is changed');
    like(http(GET => '/kestrune/cgi/index.cgi')->{body}, qr{<h1>Falcon Hall</h1>}, 'and shown');
    my $out = admin($cookie, action => 'logout', token => $token);
    like($out->{body}, qr/You are signed out/, 'signing out');
    like(admin($cookie)->{body}, qr/Administrator password/, 'the old cookie sent again meets the sign-in form');
    like(admin($other)->{body}, qr/Entries \(0\)/, 'while another session goes on');
    is(admin($cookie, action => 'title', title => 'Replayed', token => $token)->{status}, 403, 'and changes nothing');
    like(http(GET => '/kestrune/cgi/index.cgi')->{body}, qr{<h1>Falcon Hall</h1>}, 'the title stays');

    # Guessing: no cookies are sent at all, the server counts by address.
    my $limit = $Kestrune::Throttle::PER_ADDRESS;
    my @statuses = map { login("guess $_")->{status} } 1 .. $limit;
    is_deeply(\@statuses, [(403) x $limit], "$limit wrong passwords are checked");
    my $locked = login('guess again');
    is($locked->{status}, 429, 'then the sign-in is locked');
    like($locked->{body}, qr/Too many wrong passwords/, 'and says so');
    is(login($password)->{status}, 429, 'for the right password too');

    # The private files, whatever the server is and whoever runs the scripts.
    my @secrets = secrets_on_disk($data);
    cmp_ok(scalar @secrets, '>=', 2 + 1, 'the password hash, the secret and a session are on disk');
    push @secrets, map { (split /=/)[1] } $cookie, $other;
    request_data_files($label, $data, @secrets);
    if ($server_name eq 'apache') {
        # Without the .htaccess (a host that allows no overrides), the file's name and mode still keep it in.
        unlink "$data/.htaccess" or die;
        request_data_files("$label, no .htaccess", $data, @secrets);
    }
    is(KestruneCgi::slurp($server->{log}) =~ /kestrune: /, '', 'no script reported an error')
        or diag KestruneCgi::slurp($server->{log});
    KestruneServers::stop_server($server);
}

for my $server (qw(lighttpd apache)) {
    for my $user ('www-data', $account->{name}) {
        subtest "$server, CGI as $user" => sub { scenario($server, $user) };
    }
}
# Hosts that run every ".cgi" file through Perl, executable or not, reach the private files' "#!" line.
subtest 'lighttpd running .cgi files through perl' => sub { scenario('lighttpd', $account->{name}, '/usr/bin/perl') };

for my $label (sort keys %answers) {
    note "$label: ", join ', ', map { "$_ $answers{$label}{$_}" } sort keys %{ $answers{$label} };
}

done_testing;
