# Limits on guessing the administrator's password. Failed sign-ins are counted on the server, in the
# private data/logins.cgi, by the client's address, so a client that drops its cookies is held back too.
# Within $WINDOW seconds an address gets $PER_ADDRESS attempts, and all addresses together $OVERALL:
# the second limit stops guessing spread over many addresses, at the price that such an attack also
# keeps the owner out until it stops.
package Kestrune::Throttle;

use strict;
use warnings;
use Socket ();
use Kestrune::Data;

our $WINDOW = 15 * 60;
our $PER_ADDRESS = 5;
our $OVERALL = 50;

sub _file { Kestrune::Data::folder($_[0]) . '/logins.cgi' }

# An address as it is counted: IPv4 as it is, IPv6 by its first 64 bits (one home or server gets a
# whole such network), anything else as one "unknown" client.
sub address_key {
    my ($address) = @_;
    return 'unknown' if !defined $address;
    return $address if $address =~ /^\d{1,3}(?:\.\d{1,3}){3}\z/;
    if ($address =~ /:/ && defined(my $bytes = eval { Socket::inet_pton(Socket::AF_INET6(), $address) })) {
        return unpack('H16', $bytes) . '::/64';
    }
    return 'unknown';
}

# [time, key] of every attempt still within the window, oldest first.
sub _recent {
    my ($app_dir, $now) = @_;
    open my $fh, '<', _file($app_dir) or return [];
    my @list;
    while (my $line = <$fh>) {
        push @list, [$1, $2] if $line =~ /^(\d{1,12}) ([0-9a-f.:\/]+|unknown)$/ && $1 > $now - $WINDOW && $1 <= $now;
    }
    close $fh;
    return [sort { $a->[0] <=> $b->[0] } @list];
}

sub _save {
    my ($app_dir, $list) = @_;
    Kestrune::Data::write_whole(_file($app_dir), join '', map { "$_->[0] $_->[1]\n" } @$list);
    return;
}

# Seconds until fewer than $limit of these times lie within the window.
sub _wait {
    my ($times, $limit, $now) = @_;
    return 0 if @$times < $limit;
    my $wait = $times->[@$times - $limit] + $WINDOW - $now;
    return $wait > 0 ? $wait : 1;
}

# Whether a sign-in from $address may have its password checked now. An allowed attempt is counted at
# once, as if it were going to fail, so parallel requests cannot slip past the limit together;
# succeeded() forgets the address's attempts again. Returns (1), or (0, seconds to wait).
sub begin {
    my ($app_dir, $address, $now) = @_;
    $now = time if !defined $now;
    my $key = address_key($address);
    return Kestrune::Data::with_lock($app_dir, 'logins', sub {
        my $recent = _recent($app_dir, $now);
        my $wait = _wait([map { $_->[0] } grep { $_->[1] eq $key } @$recent], $PER_ADDRESS, $now);
        my $overall = _wait([map { $_->[0] } @$recent], $OVERALL, $now);
        $wait = $overall if $overall > $wait;
        return (0, $wait) if $wait;
        _save($app_dir, [@$recent, [$now, $key]]);
        return (1);
    });
}

sub succeeded {
    my ($app_dir, $address, $now) = @_;
    $now = time if !defined $now;
    my $key = address_key($address);
    Kestrune::Data::with_lock($app_dir, 'logins', sub {
        _save($app_dir, [grep { $_->[1] ne $key } @{ _recent($app_dir, $now) }]);
    });
    return;
}

1;
