# Settings: the shipped defaults of config/kestrune.conf, the site's title in data/site.conf, and the
# administrator's keys (password hash, session secret) in the private data/keys.cgi. Set-up writes both.
package Kestrune::Settings;

use strict;
use warnings;
use Kestrune::Data;

# Numeric settings and the range each must lie in; a bad value in a file falls back to the default.
our %LIMITS = (
    entries_per_page   => [10,    1, 100],
    max_name_length    => [60,    1, 200],
    max_message_length => [2000, 10, 20000],
    max_post_bytes     => [16384, 1024, 1048576],
    feed_entries       => [20,    1, 100],
    session_minutes    => [480,   5, 10080],
);

# Kept only in the private file: a public file naming them is not believed.
our @KEYS = qw(password_hash secret);

sub site_file { Kestrune::Data::folder($_[0]) . '/site.conf' }
sub keys_file { Kestrune::Data::folder($_[0]) . '/keys.cgi' }

# Runs $code while holding the lock that guards site.conf and keys.cgi, and returns what it returns.
sub with_site_lock {
    my ($app_dir, $code) = @_;
    return Kestrune::Data::with_lock($app_dir, 'site', $code);
}

sub _update {
    my ($file, $changes, $comment) = @_;
    my $old = Kestrune::Data::read_conf($file) or die "cannot read ${\ Kestrune::Data::name($file)}: $!\n";
    return Kestrune::Data::write_conf($file, { %$old, %$changes }, $comment);
}

# Changes some of the site's own settings; the others are kept as they are.
sub update_site {
    my ($app_dir, $changes) = @_;
    return with_site_lock($app_dir, sub {
        _update(site_file($app_dir), $changes, 'Written by Kestrune.');
    });
}

sub update_keys {
    my ($app_dir, $changes) = @_;
    return with_site_lock($app_dir, sub {
        _update(keys_file($app_dir), $changes, 'Written by Kestrune. Delete this file to run set-up again.');
    });
}

# Kestrune 1.0 kept the password hash and the session secret in site.conf, which a server that ignores
# .htaccess hands to anyone. They move into keys.cgi, with a new secret since the old one may have been
# read; the password hash is kept, or the owner could not sign in any more.
sub _move_old_keys {
    my ($app_dir) = @_;
    my $file = site_file($app_dir);
    my $site = Kestrune::Data::read_conf($file) or return;
    return if !grep { defined $site->{$_} } @KEYS;
    with_site_lock($app_dir, sub {
        $site = Kestrune::Data::read_conf($file) or return;
        return if !grep { defined $site->{$_} } @KEYS;
        if (!-e keys_file($app_dir) && defined $site->{password_hash}) {
            require Kestrune::Auth;
            Kestrune::Data::write_conf(keys_file($app_dir),
                { password_hash => $site->{password_hash}, secret => Kestrune::Auth::random_hex(32) },
                'Written by Kestrune. Delete this file to run set-up again.');
        }
        delete @$site{@KEYS};
        Kestrune::Data::write_conf($file, $site, 'Written by Kestrune.');
    });
    return;
}

# All settings of an installation: the defaults, then config/kestrune.conf, then data/site.conf, and the
# keys. "configured" tells whether set-up has been completed.
sub load {
    my ($app_dir) = @_;
    my %s = map { $_ => $LIMITS{$_}[0] } keys %LIMITS;
    $s{site_title} = 'Kestrune';
    _move_old_keys($app_dir);
    my $shipped = Kestrune::Data::read_conf("$app_dir/config/kestrune.conf") || {};
    my $site    = Kestrune::Data::read_conf(site_file($app_dir)) || {};
    my $keys    = Kestrune::Data::read_conf(keys_file($app_dir)) || {};
    for my $conf ($shipped, $site) {
        for my $k (grep { my $k = $_; !grep { $_ eq $k } @KEYS } keys %$conf) {
            if (my $limit = $LIMITS{$k}) {
                my $v = $conf->{$k};
                $s{$k} = $v if $v =~ /^\d{1,9}$/ && $v >= $limit->[1] && $v <= $limit->[2];
            }
            else {
                $s{$k} = $conf->{$k};
            }
        }
    }
    $s{$_} = $keys->{$_} for grep { defined $keys->{$_} && $keys->{$_} ne '' } @KEYS;
    $s{configured} = (defined $s{password_hash} && defined $s{secret}) ? 1 : 0;
    return \%s;
}

1;
