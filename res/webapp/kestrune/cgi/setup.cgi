#!/usr/bin/perl
# Kestrune's set-up page: checks the hosting account, then records the site's title and administrator password.
use strict;
use warnings;
use FindBin ();
use lib "$FindBin::Bin/lib";
# The libraries load through Kestrune::Boot, which names a missing or damaged one on a page of its own.
BEGIN {
    if (!eval { require Kestrune::Boot; 1 }) {
        print STDERR "kestrune: $@";
        my ($base) = $FindBin::Bin =~ m{([^/]+/[^/]+)/*\z};
        print "Status: 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n",
              'Kestrune cannot start: the file ', $base || 'cgi', '/lib/Kestrune/Boot.pm is missing or damaged. ',
              "Upload it again.\n";
        exit 0;
    }
    Kestrune::Boot::load($FindBin::Bin, qw(Kestrune::App Kestrune::Setup));
}

my $dir = $FindBin::Bin;

Kestrune::App::run($dir, sub {
    my ($req, $settings) = @_;
    my %page = (title => 'Kestrune set-up', site => 'Kestrune', no_store => 1);
    my $data = Kestrune::Boot::install_name($dir) . '/data';

    if (Kestrune::Setup::is_configured($dir)) {
        Kestrune::Html::respond(%page, status => $req->is_post ? 409 : 200,
                                body => Kestrune::Html::render('setup_locked.html', { data => $data }));
        return;
    }
    if ($req->method ne 'GET' && $req->method ne 'HEAD' && !$req->is_post) {
        Kestrune::Html::respond(%page, status => 405, headers => ['Allow: GET, HEAD, POST'],
                                body => '<p class="problem">This page only answers GET and POST requests.</p>');
        return;
    }

    my @checks = Kestrune::Setup::checks(app_dir => $dir);
    my $ready = !grep { !$_->{ok} } @checks;
    my ($values, $errors) = ({ title => '' }, []);
    if ($req->is_post) {
        ($values, $errors) = Kestrune::Setup::validate(map { $req->param($_) } qw(title password password2));
        push @$errors, 'Set-up cannot finish until every check is OK.' if !$ready;
        if (!@$errors) {
            if (Kestrune::Setup::configure($dir, $values->{title}, $values->{password})) {
                Kestrune::Html::respond(%page, title => 'Set-up complete', site => $values->{title},
                                        body => Kestrune::Html::render('setup_done.html',
                                                                       { title => $values->{title}, data => $data }));
            }
            else {
                Kestrune::Html::respond(%page, status => 409,
                                        body => Kestrune::Html::render('setup_locked.html', { data => $data }));
            }
            return;
        }
    }

    my $rows = join '', map {
        Kestrune::Html::render('parts/check.html', {
            class  => $_->{ok} ? 'ok' : 'problem',
            icon   => $_->{ok} ? 'ok.gif' : 'problem.gif',
            status => $_->{ok} ? 'OK' : 'PROBLEM',
            name   => $_->{name},
            detail => $_->{detail},
        })
    } @checks;
    my $form = !@$errors ? '' : Kestrune::Html::render('parts/errors.html', {
        items => join('', map { '<li>' . Kestrune::Html::escape($_) . '</li>' } @$errors),
    });
    $form .= $ready ? Kestrune::Html::render('parts/setup_form.html', { title => $values->{title} })
                    : '<p class="problem">Correct the problems marked above, then reload this page.</p>';
    Kestrune::Html::respond(%page, status => @$errors ? 400 : 200,
                            body => Kestrune::Html::render('setup.html', { checks => $rows, form => $form }));
}, show_errors => 1);
