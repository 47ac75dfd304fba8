# The administrator's password (salted, stretched SHA-256), random values, and the admin forms' token.
package Kestrune::Auth;

use strict;
use warnings;
use Digest::SHA qw(hmac_sha256 hmac_sha256_hex sha256_hex);

# PBKDF2 rounds for new hashes: one check takes about a quarter of a second on a small server, which a
# visitor signing in does not notice and which makes guessing from a stolen hash slow. Hashes made with
# fewer rounds still work and are made again with these at the next sign-in.
our $ITERATIONS = 185000;
our $COOKIE = 'kestrune_admin';

# Hex text of $n unpredictable bytes: from /dev/urandom where the host has one, otherwise mixed from
# whatever varies between requests.
sub random_hex {
    my ($n) = @_;
    if (open my $fh, '<:raw', '/dev/urandom') {
        my $bytes = '';
        read($fh, $bytes, $n);
        close $fh;
        return unpack('H*', $bytes) if length($bytes) == $n;
    }
    my $hex = '';
    while (length($hex) < 2 * $n) {
        $hex .= sha256_hex(join ':', $hex, time, $$, rand(), join(',', times), \$hex, scalar(%ENV));
    }
    return substr($hex, 0, 2 * $n);
}

# PBKDF2 with HMAC-SHA-256, one output block.
sub _pbkdf2 {
    my ($password, $salt, $iterations) = @_;
    my $u = hmac_sha256($salt . pack('N', 1), $password);
    my $out = $u;
    for (2 .. $iterations) {
        $u = hmac_sha256($u, $password);
        $out ^= $u;
    }
    return unpack('H*', $out);
}

# "pbkdf2-sha256$iterations$salt$hash", the form kept in data/keys.cgi.
sub hash_password {
    my ($password, $iterations) = @_;
    $iterations = $ITERATIONS if !defined $iterations;
    my $salt = random_hex(16);
    return join '$', 'pbkdf2-sha256', $iterations, $salt, _pbkdf2($password, $salt, $iterations);
}

sub _parse {
    my ($stored) = @_;
    return if !defined $stored;
    my ($scheme, $iterations, $salt, $hash) = split /\$/, $stored;
    return if !defined $hash || $scheme ne 'pbkdf2-sha256' || $iterations !~ /^\d{1,7}$/ || $iterations < 1
           || $salt !~ /^[0-9a-f]{8,64}$/ || $hash !~ /^[0-9a-f]{64}$/;
    return ($iterations, $salt, $hash);
}

sub check_password {
    my ($password, $stored) = @_;
    my ($iterations, $salt, $hash) = _parse($stored);
    return 0 if !defined $password || !defined $hash;
    return same(_pbkdf2($password, $salt, $iterations), $hash);
}

# Whether a stored hash was made with fewer rounds than new ones get.
sub needs_rehash {
    my ($iterations) = _parse($_[0]);
    return defined $iterations && $iterations < $ITERATIONS;
}

# Compares two texts in a time that does not depend on where they differ.
sub same {
    my ($x, $y) = @_;
    return 0 if length($x) != length($y);
    my $diff = 0;
    $diff |= ord(substr($x, $_, 1)) ^ ord(substr($y, $_, 1)) for 0 .. length($x) - 1;
    return $diff == 0;
}

# The value admin forms carry in a hidden field: another page cannot know it, so it cannot send a form
# on the administrator's behalf.
sub form_token {
    my ($session, $secret) = @_;
    return hmac_sha256_hex("form:$session", $secret);
}

1;
