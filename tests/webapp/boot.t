# A library or template that did not arrive, or arrived damaged: every script names the file to upload
# again, and never shows Perl's search path or the server's folders.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use KestruneCgi;

use lib source_dir() . '/cgi/lib';
use Kestrune::Boot;

sub replace_file {
    my ($path, $edit) = @_;
    my $text = KestruneCgi::slurp($path);
    $text = $edit->($text);
    open my $fh, '>', $path or die "$path: $!";
    print {$fh} $text;
    close $fh;
}

# Each case breaks a fresh copy, then asks the scripts listed; each must answer 500 with the sentence.
my @cases = (
    { name => 'a library missing', scripts => [qw(index.cgi post.cgi feed.cgi admin.cgi setup.cgi)],
      break => sub { unlink "$_[0]/lib/Kestrune/Html.pm" or die },
      says => qr{PROBLEM: The file kestrune/cgi/lib/Kestrune/Html\.pm is missing\. Upload it again \(in ASCII mode\)} },
    { name => 'a library another library needs', scripts => [qw(index.cgi setup.cgi)],
      break => sub { unlink "$_[0]/lib/Kestrune/Request.pm" or die },
      says => qr{The file kestrune/cgi/lib/Kestrune/Request\.pm is missing\.} },
    { name => 'a library only the administration needs', scripts => [qw(admin.cgi)],
      break => sub { unlink "$_[0]/lib/Kestrune/Throttle.pm" or die },
      says => qr{The file kestrune/cgi/lib/Kestrune/Throttle\.pm is missing\.} },
    { name => 'a library cut short', scripts => [qw(index.cgi admin.cgi)],
      break => sub { replace_file("$_[0]/lib/Kestrune/Store.pm", sub { substr($_[0], 0, length($_[0]) / 2) }) },
      says => qr{The file kestrune/cgi/lib/Kestrune/Store\.pm is damaged or incomplete\. Upload it again} },
    { name => 'a library without its last line', scripts => [qw(feed.cgi)],
      break => sub { replace_file("$_[0]/lib/Kestrune/Store.pm", sub { $_[0] =~ s/^1;\n\z//mr }) },
      says => qr{The file kestrune/cgi/lib/Kestrune/Store\.pm is damaged or incomplete\.} },
    { name => 'the loader itself missing', scripts => [qw(index.cgi setup.cgi)],
      break => sub { unlink "$_[0]/lib/Kestrune/Boot.pm" or die },
      says => qr{^Kestrune cannot start: the file kestrune/cgi/lib/Kestrune/Boot\.pm is missing or damaged\. Upload it again\.$} },
    { name => 'the page layout missing', scripts => [qw(index.cgi post.cgi setup.cgi)],
      break => sub { unlink "$_[0]/templates/layout.html" or die },
      says => qr{PROBLEM: The file kestrune/cgi/templates/layout\.html is missing or cannot be read\. Upload it again} },
    { name => 'a template of one page missing', scripts => [qw(setup.cgi)],
      break => sub { unlink "$_[0]/templates/parts/check.html" or die },
      says => qr{The file kestrune/cgi/templates/parts/check\.html is missing or cannot be read\.} },
);
for my $case (@cases) {
    subtest $case->{name} => sub {
        my $cgi = fresh_site();
        set_up_site($cgi) if !grep { $_ eq 'setup.cgi' } @{ $case->{scripts} };
        $case->{break}->($cgi);
        for my $script (@{ $case->{scripts} }) {
            my $r = run_cgi($cgi, $script);
            is($r->{status}, 500, "$script: status");
            like($r->{body}, $case->{says}, "$script: names the file and what to do");
            unlike($r->{body}, qr/\@INC|\Q$cgi\E|\/usr\/|line \d/, "$script: no search path, no server path");
            like($r->{stderr}, qr/^kestrune: /m, "$script: Perl's own message goes to the error log");
        }
    };
}

# Perl's messages as the loader meets them, and what the site's owner reads instead.
my $dir = '/srv/www/joe/public_html/guest/kestrune/cgi';
my @messages = (
    [ 'Kestrune::Store', "Can't locate Kestrune/Store.pm in \@INC (you may need to install the Kestrune::Store module) "
                         . "(\@INC contains: $dir/lib /etc/perl) at $dir/index.cgi line 15.\n",
      'The file kestrune/cgi/lib/Kestrune/Store.pm is missing.' ],
    [ 'Kestrune::Auth', "Can't locate Kestrune/Auth.pm:   $dir/lib/Kestrune/Auth.pm: Permission denied at $dir/admin.cgi line 15.\n",
      'The file kestrune/cgi/lib/Kestrune/Auth.pm cannot be read.' ],
    [ 'Kestrune::App', "Can't locate Digest/SHA.pm in \@INC (you may need to install the Digest::SHA module) "
                       . "(\@INC contains: $dir/lib) at $dir/lib/Kestrune/Auth.pm line 6.\n",
      'The Perl module Digest::SHA is not installed on this server. Ask your host to install it.' ],
    [ 'Kestrune::App', "syntax error at $dir/lib/Kestrune/Html.pm line 40, near \"}\"\nCompilation failed in require at "
                       . "$dir/lib/Kestrune/App.pm line 8.\n",
      'The file kestrune/cgi/lib/Kestrune/Html.pm is damaged or incomplete.' ],
    [ 'Kestrune::Store', "Kestrune/Store.pm did not return a true value at $dir/index.cgi line 15.\n",
      'The file kestrune/cgi/lib/Kestrune/Store.pm is damaged or incomplete.' ],
    [ 'Kestrune::Html', "Out of memory!\n", 'The file kestrune/cgi/lib/Kestrune/Html.pm cannot be loaded.' ],
);
for my $m (@messages) {
    my ($module, $error, $start) = @$m;
    my $text = Kestrune::Boot::problem($dir, $module, $error);
    is(substr($text, 0, length $start), $start, "told: $start");
    unlike($text, qr{/srv|\@INC}, '  without the server\'s paths');
}

is(Kestrune::Boot::install_name('/home/joe/public_html/guest/kestrune/cgi'), 'kestrune/cgi', 'the scripts\' folder as the owner sees it');
is(Kestrune::Boot::install_name('/home/joe/public_html/renamed/cgi/'), 'renamed/cgi', 'whatever the top folder is called');
is(Kestrune::Boot::tidy($dir, "cannot create $dir/data/x: Permission denied at $dir/lib/Kestrune/Data.pm line 9.\n"),
   "cannot create kestrune/cgi/data/x: Permission denied\n", 'paths in other messages are cut to the installation');

done_testing;
