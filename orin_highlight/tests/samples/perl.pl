#!/usr/bin/perl
use strict;
use warnings;

# Greets people.
my @names = qw(alice bob (carol));
my %ages = (alice => 30, bob => 0x1F);

sub greet {
    my ($name) = @_;
    return "Hello, $name!\n";
}

for my $n (@names) {
    print greet($n) if $n =~ m/^a/i;
    (my $copy = $n) =~ s/a/A/g;
}
print qq{done: ${\ scalar @names}\n}, 'single';
