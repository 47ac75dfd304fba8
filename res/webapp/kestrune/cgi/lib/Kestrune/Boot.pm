# Loading the libraries a script needs. They are separate uploads, so one may be missing, cut short or
# damaged on the way: the visitor then gets a page naming the file to upload again, and the
# web server's error log gets Perl's own message, which lists the server's folders.
package Kestrune::Boot;

use strict;
use warnings;

my $AGAIN = 'Upload it again (in ASCII mode), or run the Kestrune installer again.';

# The scripts' folder as the site's owner sees it from the installation's top folder: "kestrune/cgi".
sub install_name {
    my ($dir) = @_;
    my @parts = grep { $_ ne '' && $_ ne '.' } split m{/}, defined $dir ? $dir : '';
    return @parts >= 2 ? "$parts[-2]/$parts[-1]" : @parts ? $parts[0] : 'cgi';
}

# Why $module could not be loaded, told for the site's owner, from Perl's message $error.
sub problem {
    my ($dir, $module, $error) = @_;
    my $base = install_name($dir);
    $error = '' if !defined $error;
    if ($error =~ /^Can't locate (\S+?\.pm)(:| in \@INC)/) {
        my ($file, $how) = ($1, $2);
        (my $name = $file) =~ s{/}{::}g;
        $name =~ s/\.pm\z//;
        return "The Perl module $name is not installed on this server. Ask your host to install it."
            if $file !~ m{^Kestrune/};
        return $how eq ':' ? "The file $base/lib/$file cannot be read. $AGAIN"
                           : "The file $base/lib/$file is missing. $AGAIN";
    }
    if ($error =~ m{(?:^| at (?:\S*/)?lib/)(Kestrune/[A-Za-z0-9_/]+\.pm)(?: line \d+| did not return a true value)}) {
        return "The file $base/lib/$1 is damaged or incomplete. $AGAIN";
    }
    (my $file = "$module.pm") =~ s{::}{/}g;
    return $module =~ /^Kestrune::/ ? "The file $base/lib/$file cannot be loaded. $AGAIN"
                                    : "The Perl module $module cannot be loaded on this server. Ask your host about it.";
}

# Loads the modules, or answers the request with the problem and ends the script.
sub load {
    my ($dir, @modules) = @_;
    for my $module (@modules) {
        (my $file = "$module.pm") =~ s{::}{/}g;
        next if eval { require $file; 1 };
        my $error = $@;
        fail(problem($dir, $module, $error), $error);
    }
    return 1;
}

# A page of its own, made without the templates, which may be what is missing.
sub fail {
    my ($text, $error) = @_;
    if (defined $error) {
        $error =~ s/\s+\z//;
        print STDERR "kestrune: $error\n";
    }
    for ($text) { s/&/&amp;/g; s/</&lt;/g; s/>/&gt;/g; }
    binmode STDOUT;
    print "Status: 500 Internal Server Error\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n\r\n";
    print qq{<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>Kestrune cannot start</title>},
          qq{</head>\n<body><h1>Kestrune cannot start</h1>\n<p class="problem">PROBLEM: $text</p>\n</body></html>\n}
        if ($ENV{REQUEST_METHOD} || 'GET') ne 'HEAD';
    exit 0;
}

# Perl's message without the server's paths: the scripts' folder as install_name gives it, no "at ... line".
sub tidy {
    my ($dir, $text) = @_;
    my $base = install_name($dir);
    $text =~ s/\Q$dir\E/$base/g if defined $dir && $dir ne '';
    $text =~ s/ at \S+ line \d+\.?//g;
    return $text;
}

1;
