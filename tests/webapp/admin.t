# admin.cgi served as CGI: signing in with the set-up password, its session cookie, and the changes it guards.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use KestruneCgi;

# A site with two entries, and a signed-in session: returns (cgi folder, cookie header, form token).
sub signed_in_site {
    my $cgi = fresh_site();
    my $password = set_up_site($cgi, 'Admin Test');
    for my $who ('Ann', 'Bob') {
        run_cgi($cgi, 'post.cgi', body => form_body(name => $who, message => "Hello from $who"));
    }
    my $r = run_cgi($cgi, 'admin.cgi', body => form_body(action => 'login', password => $password));
    die "sign-in failed: $r->{status}\n" if $r->{status} != 200;
    my ($cookie) = ($r->{headers}{'set-cookie'}[0] || '') =~ /^([^;]+)/;
    my ($token) = $r->{body} =~ /name="token" value="([0-9a-f]+)"/;
    return ($cgi, $cookie, $token);
}

sub admin {
    my ($cgi, $cookie, %fields) = @_;
    return run_cgi($cgi, 'admin.cgi', cookie => $cookie,
                   %fields ? (body => form_body(map { ($_ => $fields{$_}) } sort keys %fields)) : ());
}

# Edits the sessions file in place with $edit (working on $_).
sub replace_sessions {
    my ($cgi, $edit) = @_;
    local $_ = KestruneCgi::slurp("$cgi/data/sessions.cgi");
    $edit->();
    open my $fh, '>', "$cgi/data/sessions.cgi" or die;
    print {$fh} $_;
    close $fh;
}

sub login {
    my ($cgi, $password, %env) = @_;
    return run_cgi($cgi, 'admin.cgi', body => form_body(action => 'login', password => $password), env => \%env);
}

sub names_on_guestbook { [ run_cgi($_[0], 'index.cgi')->{body} =~ m{<header><strong>([^<]*)</strong>}g ] }

subtest 'signing in' => sub {
    my $cgi = fresh_site();
    my $password = set_up_site($cgi);

    my $r = run_cgi($cgi, 'admin.cgi');
    is($r->{status}, 200, 'GET without a session: status');
    like($r->{body}, qr{<input type="password" id="password" name="password"}, 'asks for the password');
    unlike($r->{body}, qr/name="token"/, 'and shows no admin forms');

    my $wrong = run_cgi($cgi, 'admin.cgi', body => form_body(action => 'login', password => 'not it'));
    is($wrong->{status}, 403, 'a wrong password is refused');
    like($wrong->{body}, qr/password is not correct/, 'and says so');
    ok(!$wrong->{headers}{'set-cookie'}, 'without a cookie');

    my $ok = run_cgi($cgi, 'admin.cgi', body => form_body(action => 'login', password => $password),
                     env => { HTTPS => 'on' });
    is($ok->{status}, 200, 'the right password is accepted');
    is($ok->{stderr}, '', 'nothing in the error log');
    my $cookie = $ok->{headers}{'set-cookie'}[0];
    like($cookie, qr{^kestrune_admin=[0-9a-f]{64}; Path=/kestrune/cgi/; HttpOnly; SameSite=Strict; Secure$},
         'a random session cookie limited to the scripts, secure over HTTPS');
    like($ok->{headers}{'cache-control'}[0], qr/no-store/, 'admin pages are not cached');
    my ($pair) = $cookie =~ /^([^;]+)/;
    like(admin($cgi, $pair)->{body}, qr/Entries \(0\)/, 'the cookie opens the administration');
};

# Cookies that must not open the administration: made up, altered, signed with the secret the way
# Kestrune 1.0 signed them, valid on another installation, or of a session the server has ended.
my $other_site_cookie = (signed_in_site())[1];
my @bad_cookies = (
    [ 'none',           sub { undef } ],
    [ 'garbage',        sub { 'kestrune_admin=hello' } ],
    [ 'one digit changed', sub { my $c = $_[0]; $c =~ s/([0-9a-f])$/$1 eq 'a' ? 'b' : 'a'/e; $c } ],
    [ 'signed with the secret', sub { require Digest::SHA; my $t = time + 3600;
                                       "kestrune_admin=$t." . Digest::SHA::hmac_sha256_hex("session:$t", $_[1]) } ],
    [ 'the secret itself', sub { "kestrune_admin=$_[1]" } ],
    [ 'from another installation', sub { $other_site_cookie } ],
    [ 'signed out', sub { my ($cookie, $secret, $cgi, $token) = @_;
                          admin($cgi, $cookie, action => 'logout', token => $token)->{status} == 200 or die; $cookie } ],
    [ 'ended on the server', sub { my ($cookie, $secret, $cgi) = @_;
                                   replace_sessions($cgi, sub { s/= \d+$/= ${\ (time - 1)}/mg }); $cookie } ],
);
for my $case (@bad_cookies) {
    my ($name, $make) = @$case;
    subtest "no session with cookie: $name" => sub {
        my ($cgi, $cookie, $token) = signed_in_site();
        my ($secret) = KestruneCgi::slurp("$cgi/data/keys.cgi") =~ /^secret = (\w+)$/m;
        my $bad = $make->($cookie, $secret, $cgi, $token);
        my $r = admin($cgi, $bad);
        like($r->{body}, qr/Administrator password/, 'GET shows the sign-in form');
        unlike($r->{body}, qr/Hello from/, 'and no entries');
        my $del = admin($cgi, $bad, action => 'delete', id => 1, token => $token);
        is($del->{status}, 403, 'a delete with the session\'s own form token is refused');
        is_deeply(names_on_guestbook($cgi), ['Bob', 'Ann'], 'nothing deleted');
        my $t = admin($cgi, $bad, action => 'title', title => 'Hijacked', token => $token);
        is($t->{status}, 403, 'a title change is refused');
        unlike(KestruneCgi::slurp("$cgi/data/site.conf"), qr/Hijacked/, 'and the title is unchanged');
    };
}

subtest 'deleting an entry' => sub {
    my ($cgi, $cookie, $token) = signed_in_site();
    my $page = admin($cgi, $cookie);
    like($page->{body}, qr/Entries \(2\)/, 'lists the entries');
    like($page->{body}, qr{name="id" value="1"}, 'each with a delete form');

    my $r = admin($cgi, $cookie, action => 'delete', id => 1, token => $token);
    is($r->{status}, 200, 'status');
    like($r->{body}, qr/Entry 1 deleted/, 'confirms');
    is_deeply(names_on_guestbook($cgi), ['Bob'], 'the entry is gone from the guestbook');

    my $again = admin($cgi, $cookie, action => 'delete', id => 1, token => $token);
    is($again->{status}, 404, 'deleting it again finds nothing');
    is(admin($cgi, $cookie, action => 'delete', id => '1 or 1=1', token => $token)->{status}, 404, 'a bad id matches nothing');
    is_deeply(names_on_guestbook($cgi), ['Bob'], 'the other entry stays');

    # A delete button from a page shown before the newest entry was deleted and another one added.
    is(admin($cgi, $cookie, action => 'delete', id => 2, token => $token)->{status}, 200, 'the newest entry deleted');
    run_cgi($cgi, 'post.cgi', body => form_body(name => 'Cy', message => 'Newer'));
    is(admin($cgi, $cookie, action => 'delete', id => 2, token => $token)->{status}, 404, 'its id is not given again');
    is_deeply(names_on_guestbook($cgi), ['Cy'], 'so the newer entry survives the stale button');
};

# A signed-in browser can still be tricked into sending a form from another site; the form token stops that.
my @bad_tokens = (
    [ 'missing', undef ],
    [ 'wrong',   '0' x 64 ],
    [ 'the session cookie itself', 'cookie' ],
);
for my $case (@bad_tokens) {
    my ($name, $token) = @$case;
    subtest "changes refused with a $name form token" => sub {
        my ($cgi, $cookie) = signed_in_site();
        ($token = $cookie) =~ s/^[^=]*=// if defined $token && $token eq 'cookie';
        my %fields = (action => 'delete', id => 2, defined $token ? (token => $token) : ());
        my $r = admin($cgi, $cookie, %fields);
        is($r->{status}, 403, 'refused');
        like($r->{body}, qr/nothing was changed/, 'says so');
        is_deeply(names_on_guestbook($cgi), ['Bob', 'Ann'], 'nothing deleted');
        my $t = admin($cgi, $cookie, action => 'title', title => 'Hijacked', defined $token ? (token => $token) : ());
        is($t->{status}, 403, 'a title change is refused too');
        unlike(KestruneCgi::slurp("$cgi/data/site.conf"), qr/Hijacked/, 'and the title is unchanged');
    };
}

subtest 'changing the title' => sub {
    my ($cgi, $cookie, $token) = signed_in_site();
    my $before = KestruneCgi::slurp("$cgi/data/site.conf");
    my $r = admin($cgi, $cookie, action => 'title', title => 'New <Name>', token => $token);
    is($r->{status}, 200, 'status');
    like($r->{body}, qr/title has been changed/, 'confirms');
    like(run_cgi($cgi, 'index.cgi')->{body}, qr{<h1>New &lt;Name&gt;</h1>}, 'the guestbook shows it, escaped');
    my $after = KestruneCgi::slurp("$cgi/data/site.conf");
    my %keep = map { $_ => 1 } qw(password_hash secret created);
    for my $line (grep { /^(\w+) =/ && $keep{$1} } split /\n/, $before) {
        like($after, qr/^\Q$line\E$/m, "keeps $line");
    }
    my $empty = admin($cgi, $cookie, action => 'title', title => ' ', token => $token);
    is($empty->{status}, 400, 'an empty title is refused');
    like(KestruneCgi::slurp("$cgi/data/site.conf"), qr/^site_title = New <Name>$/m, 'and the title is kept');
};

subtest 'signing out' => sub {
    my ($cgi, $cookie, $token) = signed_in_site();
    my $second = (login($cgi, 'correct horse 42')->{headers}{'set-cookie'}[0] =~ /^([^;]+)/)[0];
    my $r = admin($cgi, $cookie, action => 'logout', token => $token);
    is($r->{status}, 200, 'status');
    like($r->{body}, qr/You are signed out/, 'confirms');
    like($r->{headers}{'set-cookie'}[0], qr/^kestrune_admin=; Path=\/kestrune\/cgi\/; Max-Age=0/, 'clears the cookie');
    like(admin($cgi, $cookie)->{body}, qr/Administrator password/, 'the old cookie, sent again, is refused');
    like(admin($cgi, $second)->{body}, qr/Entries \(2\)/, 'another session goes on');
    my ($cookie_value) = $cookie =~ /=(.*)/;
    unlike(KestruneCgi::slurp("$cgi/data/sessions.cgi"), qr/\Q$cookie_value\E|\Q${\ substr($second, 15)}\E/,
           'the server keeps no cookie value as it is');
};

# Wrong passwords are counted by the client's address on the server: the client needs no cookie to be held back.
subtest 'repeated wrong passwords lock the sign-in for a while' => sub {
    my $cgi = fresh_site();
    my $password = set_up_site($cgi);
    require lib;
    lib->import("$cgi/lib");
    require Kestrune::Throttle;
    my $limit = $Kestrune::Throttle::PER_ADDRESS;
    for my $n (1 .. $limit) {
        is(login($cgi, "wrong $n")->{status}, 403, "wrong password $n of $limit is checked and refused");
    }
    my $locked = login($cgi, 'wrong again');
    is($locked->{status}, 429, 'then the sign-in is locked');
    like($locked->{body}, qr/Too many wrong passwords have been tried\. Please wait 15 minutes, then try again\./,
         'and says for how long');
    like($locked->{headers}{'retry-after'}[0], qr/^\d+$/, 'with Retry-After');
    cmp_ok($locked->{headers}{'retry-after'}[0], '>', 14 * 60, 'of about the window');
    my $right = login($cgi, $password);
    is($right->{status}, 429, 'even the right password waits');
    ok(!$right->{headers}{'set-cookie'}, 'and gets no session');
    is(login($cgi, $password, REMOTE_ADDR => '198.51.100.7')->{status}, 200, 'another address signs in');

    like(KestruneCgi::slurp("$cgi/data/logins.cgi"), qr{\A#!/bin/false\n}, 'the attempts are kept in a private file');
    is((stat "$cgi/data/logins.cgi")[2] & 07777, 0600, 'never executable');
};

subtest 'the right password forgets the address\'s earlier mistakes' => sub {
    my $cgi = fresh_site();
    my $password = set_up_site($cgi);
    my $limit = $Kestrune::Throttle::PER_ADDRESS;
    is(login($cgi, 'wrong')->{status}, 403, 'wrong') for 1 .. $limit - 1;
    is(login($cgi, $password)->{status}, 200, 'right');
    is(login($cgi, 'wrong')->{status}, 403, 'wrong again, counted from zero') for 1 .. $limit - 1;
    is(login($cgi, $password)->{status}, 200, 'so the owner is not locked out');
};

# Hashes made with fewer rounds, as Kestrune 1.0 made them, still sign in and are made again with today's.
subtest 'an old password hash is renewed at sign-in' => sub {
    my $cgi = fresh_site();
    my $password = set_up_site($cgi);
    require Kestrune::Auth;
    my $old = Kestrune::Auth::hash_password($password, 20000);
    my $keys = KestruneCgi::slurp("$cgi/data/keys.cgi");
    $keys =~ s/^password_hash = .*$/password_hash = $old/m or die;
    open my $fh, '>', "$cgi/data/keys.cgi" or die;
    print {$fh} $keys;
    close $fh;

    is(login($cgi, 'wrong')->{status}, 403, 'a wrong password is still refused');
    like(KestruneCgi::slurp("$cgi/data/keys.cgi"), qr/^password_hash = \Q$old\E$/m, 'and changes nothing');
    is(login($cgi, $password)->{status}, 200, 'the right one signs in');
    my ($new) = KestruneCgi::slurp("$cgi/data/keys.cgi") =~ /^password_hash = (\S+)$/m;
    isnt($new, $old, 'the hash is made again');
    like($new, qr/^pbkdf2-sha256\$$Kestrune::Auth::ITERATIONS\$/, "with $Kestrune::Auth::ITERATIONS rounds");
    ok(Kestrune::Auth::check_password($password, $new), 'of the same password');
    is(login($cgi, $password)->{status}, 200, 'which still signs in');
};

done_testing;
