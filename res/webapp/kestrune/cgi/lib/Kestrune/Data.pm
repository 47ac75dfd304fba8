# The files of the data folder: "key = value" files, whole-file replacement, locks, and the private files.
#
# Private files hold what would let someone act as the administrator (the password hash, the session
# secret, the sessions) or personal data (addresses of failed sign-ins). They are not protected by the
# folder's .htaccess alone, which many servers ignore: their names end in ".cgi", so a web server asked
# for one tries to run it instead of sending it, and fails because the file is never executable (mode
# 0600; where scripts run as the account's user, the web server cannot even read it). Should a server
# hand the file to an interpreter, the "#!" line makes Perl run /bin/false instead, and the file holds
# only values of a fixed alphabet, nothing a shell would act upon.
package Kestrune::Data;

use strict;
use warnings;
use Fcntl qw(:flock O_RDWR O_WRONLY O_CREAT O_EXCL);

our $PRIVATE_HEAD = "#!/bin/false\n# Kestrune's private data. Never served, never run.\n";

sub folder { "$_[0]/data" }

sub is_private { $_[0] =~ /\.cgi\z/ }

# Reads "key = value" lines; "#" starts a comment line. Returns a hash reference, or undef with $! set
# when the file cannot be opened.
sub read_conf {
    my ($path) = @_;
    open my $fh, '<', $path or return undef;
    my %conf;
    while (my $line = <$fh>) {
        $line =~ s/\r?\n\z//;
        next if $line =~ /^\s*(?:#|$)/;
        if ($line =~ /^\s*([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.*?)\s*$/) {
            $conf{$1} = $2;
        }
    }
    close $fh;
    return \%conf;
}

sub write_conf {
    my ($path, $conf, $comment) = @_;
    for my $k (keys %$conf) {
        die "bad setting name $k\n" if $k !~ /^[A-Za-z_][A-Za-z0-9_]*$/;
        die "setting $k holds a line break\n" if $conf->{$k} =~ /[\r\n]/;
        die "setting $k is not fit for a private file\n" if is_private($path) && $conf->{$k} !~ /^[A-Za-z0-9\$.:-]*$/;
    }
    my $text = defined $comment ? "# $comment\n" : '';
    $text .= "$_ = $conf->{$_}\n" for sort keys %$conf;
    return write_whole($path, $text);
}

# Writes the file completely under a temporary name in the same folder, then renames it over the old one,
# so a reader sees either the old or the new file, never half of one. The temporary name keeps ".cgi" at
# its end: a copy left behind by a crash is as unservable as the file itself.
sub write_whole {
    my ($path, $text) = @_;
    my $private = is_private($path);
    my ($stem, $ext) = $path =~ /\A(.*?)(\.cgi)?\z/s;
    my $tmp = "$stem.tmp$$" . (defined $ext ? $ext : '');
    unlink $tmp;
    sysopen my $fh, $tmp, O_WRONLY | O_CREAT | O_EXCL, 0600 or die "cannot create ${\ name($tmp)}: $!\n";
    my $ok = print {$fh} ($private ? $PRIVATE_HEAD : ''), $text;
    $ok = close($fh) && $ok;
    if (!$ok || !rename($tmp, $path)) {
        my $err = "$!";
        unlink $tmp;
        die "cannot write ${\ name($path)}: $err\n";
    }
    return 1;
}

# Runs $code while holding the lock named $name (data/$name.lock) and returns what it returns.
sub with_lock {
    my ($app_dir, $name, $code) = @_;
    my $path = folder($app_dir) . "/$name.lock";
    sysopen my $lock, $path, O_RDWR | O_CREAT, 0600 or die "cannot open ${\ name($path)}: $!\n";
    flock $lock, LOCK_EX or die "cannot lock ${\ name($path)}: $!\n";
    my @result = eval { $code->() };
    my $err = $@;
    close $lock;
    die $err if $err;
    return wantarray ? @result : $result[0];
}

# A file's name as messages show it: from the data folder down, never the server's full path.
sub name {
    my ($path) = @_;
    return $1 if $path =~ m{(?:^|/)(data/[^/]+)\z};
    return $path =~ m{([^/]+)\z} ? $1 : $path;
}

1;
