# Set-up: the checks of the hosting environment, the set-up form's rules, and writing the site's files once.
package Kestrune::Setup;

use strict;
use warnings;
use Fcntl qw(O_CREAT O_EXCL O_WRONLY);
use Kestrune::Boot;

our $MIN_PERL = 5.010;
our @MODULES = qw(Kestrune::Boot Kestrune::App Kestrune::Request Kestrune::Html Kestrune::Data Kestrune::Settings
                  Kestrune::Auth Kestrune::Sessions Kestrune::Throttle Kestrune::Store Digest::SHA Fcntl FindBin Socket);
# Files without which the pages cannot be shown.
our @FILES = qw(config/kestrune.conf templates/layout.html templates/message.html);

# Set-up has been completed once the keys exist; deleting them is how set-up is run again.
sub is_configured {
    require Kestrune::Settings;
    return -e Kestrune::Settings::keys_file($_[0]);
}

# Each check is { name, ok, detail }. Arguments, all but app_dir optional (tests replace them):
#   app_dir       the folder of the scripts
#   data_dir      the folder written to ($app_dir/data)
#   perl_version  as $] gives it
#   modules       the modules that must load
sub checks {
    my (%a) = @_;
    my $app  = $a{app_dir};
    my $data = defined $a{data_dir} ? $a{data_dir} : "$app/data";
    my $perl = defined $a{perl_version} ? $a{perl_version} : $];
    my @checks;

    my ($major, $minor, $patch) = sprintf('%.6f', $perl) =~ /^(\d+)\.(\d{3})(\d{3})/;
    my $shown = join '.', $major + 0, $minor + 0, $patch + 0;
    push @checks, {
        name   => 'Perl version',
        ok     => $perl >= $MIN_PERL ? 1 : 0,
        detail => $perl >= $MIN_PERL ? "Perl $shown" : "Perl $shown is too old: Kestrune needs Perl 5.10 or later.",
    };

    my @scripts = _scripts($app);
    my @stuck = grep { !-x "$app/$_" } @scripts;
    push @checks, {
        name   => 'Scripts executable',
        ok     => (@scripts && !@stuck) ? 1 : 0,
        detail => !@scripts ? "No scripts were found in $app."
                : @stuck    ? 'Not executable: ' . join(', ', @stuck) . '. Set their permissions to 755.'
                :             join(', ', @scripts),
    };

    my $problem = data_problem($data);
    push @checks, {
        name   => 'Data folder writable',
        ok     => $problem ? 0 : 1,
        detail => data_advice(Kestrune::Boot::install_name($app) . '/data', $problem),
    };

    my @failed;
    for my $module (@{ $a{modules} || \@MODULES }) {
        (my $file = "$module.pm") =~ s{::}{/}g;
        next if eval { require $file; 1 };
        my $why = $@;
        print STDERR "kestrune: $why";
        push @failed, Kestrune::Boot::problem($app, $module, $why);
    }
    push @checks, {
        name   => 'Libraries',
        ok     => @failed ? 0 : 1,
        detail => @failed ? join(' ', @failed) : 'All libraries load.',
    };

    my $base = Kestrune::Boot::install_name($app);
    my @missing = map { "$base/$_" } grep { !(-f "$app/$_" && -r _) } @FILES;
    push @checks, {
        name   => 'Application files',
        ok     => @missing ? 0 : 1,
        detail => @missing ? 'Missing or unreadable: ' . join(', ', @missing)
                             . '. Upload them again (in ASCII mode), or run the Kestrune installer again.'
                           : 'Settings and templates are in place.',
    };
    return @checks;
}

sub _scripts {
    my ($dir) = @_;
    opendir my $dh, $dir or return ();
    my @names = sort grep { /\.cgi\z/ && -f "$dir/$_" } readdir $dh;
    closedir $dh;
    return @names;
}

# What the site's owner reads about the data folder $place ("kestrune/cgi/data"), given data_problem's
# answer. Scripts may run as the web server's own user rather than as the owner of the uploaded files;
# the folder, uploaded with the host's usual permissions, is then not theirs to write, and only the
# owner can open it, with the tools a hosting customer has.
sub data_advice {
    my ($place, $problem) = @_;
    return "The folder $place can be written to." if !$problem;
    my $open = "open the permissions of the folder $place, allow writing for everyone "
             . '(777: read, write and execute for owner, group and others), then reload this page.';
    return "The web server may not write to the folder $place. In your FTP program or your host's file manager, $open"
        if $problem eq 'is not writable';
    return "The folder $place is missing. In your FTP program or your host's file manager, create it, then $open"
        if $problem eq 'is missing';
    return "$place is a file, not a folder. In your FTP program or your host's file manager, delete that file, "
         . "create a folder of that name, then $open";
}

# Why the data folder cannot take the site's files ("is missing", ...), or '' when it can. The test file
# proves it: as root, or with access lists, the permission bits alone say little.
sub data_problem {
    my ($dir) = @_;
    return 'is missing' if !-e $dir;
    return 'is not a folder' if !-d _;
    my $probe = "$dir/.write-test$$";
    sysopen(my $fh, $probe, O_WRONLY | O_CREAT | O_EXCL, 0600) or return 'is not writable';
    close $fh;
    unlink $probe;
    return '';
}

# Cleans the set-up form. Returns (\%values, \@errors).
sub validate {
    my ($title, $password, $again) = @_;
    my @errors;
    $title = '' if !defined $title;
    $title =~ s/^\s+|\s+$//g;
    $title =~ s/\s+/ /g;
    if ($title eq '') {
        push @errors, 'Please give your site a title.';
    }
    elsif (!utf8::decode(my $chars = $title)) {
        push @errors, 'The title is not valid UTF-8 text.';
    }
    elsif (length($chars) > 80) {
        push @errors, 'The title may be at most 80 characters long.';
    }
    elsif ($title =~ /[\x00-\x1f\x7f]/) {
        push @errors, 'The title may not hold control characters.';
    }
    $password = '' if !defined $password;
    if (length($password) < 8) {
        push @errors, 'The password must be at least 8 characters long.';
    }
    elsif (length($password) > 200) {
        push @errors, 'The password may be at most 200 characters long.';
    }
    elsif (!defined $again || $again ne $password) {
        push @errors, 'The two passwords do not match.';
    }
    return ({ title => $title, password => $password }, \@errors);
}

# Writes data/site.conf and then data/keys.cgi unless set-up has already been done. Returns 1 when
# written, 0 when a set-up had already been completed (even one finishing at the same moment: the lock
# makes the test and the writes one step); dies when a file cannot be written. A new secret ends every
# session of an earlier set-up.
sub configure {
    my ($app_dir, $title, $password) = @_;
    require Kestrune::Auth;
    require Kestrune::Data;
    require Kestrune::Settings;
    my $hash = Kestrune::Auth::hash_password($password);
    return Kestrune::Settings::with_site_lock($app_dir, sub {
        return 0 if is_configured($app_dir);
        Kestrune::Data::write_conf(Kestrune::Settings::site_file($app_dir), { site_title => $title, created => time },
                                   'Written by setup.cgi.');
        Kestrune::Data::write_conf(Kestrune::Settings::keys_file($app_dir),
                                   { password_hash => $hash, secret => Kestrune::Auth::random_hex(32) },
                                   'Written by setup.cgi. Delete this file to run set-up again.');
        return 1;
    });
}

1;
