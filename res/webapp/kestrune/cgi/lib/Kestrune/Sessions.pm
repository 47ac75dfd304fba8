# Signed-in sessions, known to the server: the cookie carries a random value, and the private file
# data/sessions.cgi keeps, for each session, a keyed hash of that value and the time it ends. A session
# the server no longer knows (signed out, ended, or set-up done again with a new secret) is refused
# whatever the browser sends, and the file itself holds nothing a cookie could be made from.
package Kestrune::Sessions;

use strict;
use warnings;
use Digest::SHA qw(hmac_sha256_hex);
use Kestrune::Auth;
use Kestrune::Data;

# Sessions kept at once; beyond that, the ones that end soonest are dropped.
our $MAX = 50;

sub new {
    my ($class, $app_dir, $secret) = @_;
    die "no session secret\n" if !defined $secret || $secret eq '';
    return bless { dir => $app_dir, secret => $secret, file => Kestrune::Data::folder($app_dir) . '/sessions.cgi' },
        $class;
}

sub _key {
    my ($self, $token) = @_;
    return 's_' . hmac_sha256_hex("session:$token", $self->{secret});
}

# Key => end time of every session on file.
sub _all {
    my ($self) = @_;
    my $conf = Kestrune::Data::read_conf($self->{file}) || {};
    return { map { ($_ => $conf->{$_}) } grep { /^s_[0-9a-f]{64}\z/ && $conf->{$_} =~ /^\d{1,12}\z/ } keys %$conf };
}

sub _change {
    my ($self, $now, $code) = @_;
    Kestrune::Data::with_lock($self->{dir}, 'sessions', sub {
        my $all = $self->_all;
        delete $all->{$_} for grep { $all->{$_} < $now } keys %$all;
        $code->($all);
        my @keep = sort { $all->{$b} <=> $all->{$a} || $a cmp $b } keys %$all;
        splice @keep, $MAX if @keep > $MAX;
        Kestrune::Data::write_conf($self->{file}, { map { ($_ => $all->{$_}) } @keep });
    });
    return;
}

# Starts a session of $minutes and returns the cookie's value.
sub start {
    my ($self, $minutes, $now) = @_;
    $now = time if !defined $now;
    my $token = Kestrune::Auth::random_hex(32);
    $self->_change($now, sub { $_[0]{ $self->_key($token) } = $now + 60 * $minutes });
    return $token;
}

sub valid {
    my ($self, $token, $now) = @_;
    return 0 if !defined $token || $token !~ /^[0-9a-f]{64}\z/;
    my $ends = $self->_all->{ $self->_key($token) };
    return defined $ends && $ends >= (defined $now ? $now : time) ? 1 : 0;
}

sub end {
    my ($self, $token, $now) = @_;
    return if !defined $token;
    $self->_change(defined $now ? $now : time, sub { delete $_[0]{ $self->_key($token) } });
    return;
}

1;
