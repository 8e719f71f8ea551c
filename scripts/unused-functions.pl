#!/usr/bin/perl
# Prints the functions of ours that nothing calls: a name declared or defined in the given
# folders whose every appearance is a declaration or a definition of it. Overloads share a
# name, so a name used anywhere counts as used. Exits 1 when it printed any.
# Usage: unused-functions.pl ROOT FOLDER...
use strict;
use warnings;
use File::Find;
my ($root, @dirs) = @ARGV;
# Names called from outside our code: interfaces of gtest, C++ coroutines, nlohmann's SAX
# reader and the Windows entry point.
my %outside = map { $_ => 1 } qw(PrintTo SetUpTestSuite TearDownTestSuite await_ready await_resume
    await_suspend end_array end_object parse_error wWinMain);
my @all;
find({ no_chdir => 1, wanted => sub { push @all, $_ if -f && /\.(cpp|h|mm)$/ } }, grep { -d } map { "$root/$_" } @dirs);
my (%count, %decls, %where);
my $head = qr/^\s*(?:template\s*<[^>]*>\s*)?(?:(?:static|virtual|inline|explicit|constexpr|\[\[nodiscard\]\])\s+)*/;
for my $file (sort @all) {
    open(my $in, '<', $file) or die "$file: $!\n";
    local $/;
    my $text = <$in>;
    $text =~ s{R"([^(\s]*)\((.*?)\)\1"}{R""}gs;
    $text =~ s{//[^\n]*}{}g;
    $text =~ s{/\*.*?\*/}{}gs;
    $text =~ s{"(?:[^"\\\n]|\\.)*"}{""}g;
    $count{$1}++ while $text =~ /\b([A-Za-z_]\w*)\b/g;
    (my $rel = $file) =~ s{^\Q$root\E/}{};
    my $n = 0;
    for my $line (split /\n/, $text) {
        ++$n;
        next if $line =~ /\b(override|final|Q_INVOKABLE|Q_EMIT|emit|operator|friend|typedef|using|return|throw|else|new|co_return|co_await|define)\b/;
        next if $line =~ /=\s*(0|default|delete)\s*;/;
        # In a function body a line that ends a call is a statement: a local object made.
        next if $file =~ /\.(cpp|mm)$/ && $line =~ /^\s{4,}\S.*\);\s*$/;
        next unless $line =~ /$head[\w:<>,\*&\s]*?[\w>\*&]\s+[\*&]*(?:\w+::)*([A-Za-z_]\w*)\s*\(/;
        my $name = $1;
        next if $outside{$name} || $name =~ /^(Q_\w+|if|while|for|switch|sizeof|decltype|alignas|static_assert|main|TEST\w*|BENCHMARK\w*)$/;
        $decls{$name}++;
        $where{$name} //= "$rel:$n";
    }
}
my @unused = sort grep { $count{$_} <= $decls{$_} } keys %decls;
print "$where{$_}: $_\n" for @unused;
exit(@unused ? 1 : 0);
