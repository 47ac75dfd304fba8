#!/usr/bin/perl
# Benchmark, run by hand: how long one administrator password check takes with the rounds Kestrune
# uses for new hashes. Usage: perl tests/webapp/password-bench.pl [runs]
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Time::HiRes qw(time);
use KestruneCgi qw(source_dir);
use lib source_dir() . '/cgi/lib';
use Kestrune::Auth;

my $runs = shift || 9;
my $hash = Kestrune::Auth::hash_password('correct horse 42');
my @times;
for (1 .. $runs) {
    my $start = time;
    Kestrune::Auth::check_password('correct horse 43', $hash);
    push @times, time - $start;
}
@times = sort { $a <=> $b } @times;
printf "PBKDF2-HMAC-SHA256, %d rounds: one check takes %.3f s (median of %d; fastest %.3f s, slowest %.3f s)\n",
       $Kestrune::Auth::ITERATIONS, $times[@times / 2], $runs, $times[0], $times[-1];
