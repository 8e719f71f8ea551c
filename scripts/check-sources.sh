#!/usr/bin/env bash
# Checks the compiler cannot make: GCC 12 miscompiles `co_await` inside a condition
# (see app/core/child_process.h), so none may stand in an if, while or negation; it
# destroys a braced temporary handed to a coroutine twice, so none may stand in the
# arguments of an awaited call; and the grammars' patterns are raw strings, so no string
# literal under orin_highlight/languages/ doubles a backslash; and every include of one of
# our folders keeps to the layers and public headers of scripts/layers.txt.
# Usage: check-sources.sh [ROOT] (default: this checkout; the layer table is always this
# checkout's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "${1:-$here/..}" && pwd)
sources=("$root/app" "$root/support" "$root/boxes" "$root/orin_latex" "$root/orin_latex_view" "$root/orin_highlight"
  "$root/orin_highlight_view" "$root/rill_markdown" "$root/runner" "$root/testing")
braced='\bco_await\b[^;]*\([^;]*\b[A-Za-z_][A-Za-z0-9_:]*\s*\{'
if found=$(grep -rnE --include='*.cpp' --include='*.h' "$braced" "${sources[@]}" 2>/dev/null); then
  echo "co_await on a call with a braced temporary argument (GCC 12 destroys it twice); name it first:" >&2
  echo "$found" >&2
  exit 1
fi
pattern='(\b(if|while)\s*\(.*\bco_await\b)|(!\s*\(?\s*co_await\b)'
if found=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "${sources[@]}" 2>/dev/null); then
  echo "co_await inside a condition (GCC 12 miscompiles it); await into a variable first:" >&2
  echo "$found" >&2
  exit 1
fi
# Project and outside data shows as the characters it holds: every label is a ui::PlainLabel
# (app/ui/common/plain_label.h), message boxes are made plain, and rich text is set only
# where the line says its markup is fixed and its text escaped ("// escaped:").
# Screens whose lists are being redrawn by painted delegates still make their labels
# directly; each leaves this list once it makes none.
direct_labels='app/ui/(project/(set_card|project_screen|files_tab))\.(cpp|h):'
label_made='\bnew[[:space:]]+QLabel\b|make_(unique|shared)<QLabel>|QMessageBox::(critical|warning|information|question|about)\('
if found=$(grep -rnE --include='*.cpp' --include='*.h' "$label_made" "$root/app" 2>/dev/null |
  grep -v '/tests/' | sed "s|^$root/||" | grep -vE "^$direct_labels"); then
  echo "a label or message box that guesses rich text from its text; make it a ui::PlainLabel (or set Qt::PlainText):" >&2
  echo "$found" >&2
  exit 1
fi
if found=$(grep -rnE --include='*.cpp' --include='*.h' 'Qt::(RichText|AutoText|MarkdownText)' "$root/app" 2>/dev/null |
  grep -v '/tests/' | grep -v '// escaped:'); then
  echo "rich text set without saying that its markup is fixed and its text escaped (\"// escaped: ...\"):" >&2
  echo "$found" >&2
  exit 1
fi
grammars="$root/orin_highlight/languages"
if [[ -d "$grammars" ]]; then
  # Comments and raw strings dropped, then every ordinary string literal that escapes a backslash.
  doubled=$(find "$grammars" -name '*.cpp' -o -name '*.h' | sort | xargs -r perl -0777 -ne '
    s{//[^\n]*}{}g; s{R"([^(\s]*)\((.*?)\)\1"}{R""}gs;
    while (/(?<![A-Za-z0-9_])"((?:[^"\\\n]|\\.)*)"/g) { my $s = $1; print "$ARGV: \"$s\"\n" if $s =~ /\\\\/ }')
  if [[ -n "$doubled" ]]; then
    echo "grammar patterns with a doubled backslash; write them as raw strings R\"(...)\":" >&2
    echo "$doubled" >&2
    exit 1
  fi
fi
# Includes across layers: each unit's own files, the public headers of the units it uses, and
# for test code any header of those units.
if ! perl - "$here/layers.txt" "$root" <<'PERL'
use strict;
use warnings;
use File::Find;
my ($table, $root) = @ARGV;
my (%uses, %public, %order, %apart, %allow, $unit);
open(my $in, '<', $table) or die "$table: $!\n";
while (<$in>) {
    s/#.*//;
    my ($word, @args) = split;
    next unless defined $word;
    if ($word eq 'unit') { $unit = $args[0]; $uses{$unit} //= {}; $public{$unit} //= []; $order{$unit} //= []; next; }
    die "$table:$.: '$word' before any unit\n" unless defined $unit;
    if ($word eq 'uses') { $uses{$unit}{$_} = 1 for @args; }
    elsif ($word eq 'public') { push @{$public{$unit}}, map { my $g = quotemeta; $g =~ s/\\\*/[^\/]*/g; qr/^$g$/ } @args; }
    elsif ($word eq 'order') { push @{$order{$unit}}, @args; }
    elsif ($word eq 'apart') { push @{$apart{$unit}}, @args; }
    elsif ($word eq 'allow') { my $from = shift @args; $allow{$unit}{$from}{$_} = 1 for @args; }
    else { die "$table:$.: unknown word '$word'\n"; }
}
sub family {
    my ($u, $rel) = @_;
    for my $dir (@{$apart{$u} // []}) { return $dir if index($rel, "$dir/") == 0; }
    return undef;
}
my @units = sort { length($b) <=> length($a) } keys %uses;
sub unit_of { my ($path) = @_; for my $u (@units) { return $u if index($path, "$u/") == 0; } return undef; }
sub rank {
    my ($u, $rel) = @_;
    my $i = 0;
    for my $dir (@{$order{$u}}) { return $i if index($rel, "$dir/") == 0; ++$i; }
    return undef;
}
my @files;
find({ no_chdir => 1, wanted => sub { push @files, $_ if -f && /\.(cpp|h)$/ } },
     grep { -d } map { "$root/$_" } grep { !m{/} } @units);
my @faults;
for my $file (sort @files) {
    (my $path = $file) =~ s{^\Q$root\E/}{};
    my $from = unit_of($path) // next;
    my $test = $from eq 'bench' || $path =~ m{(^|/)(tests|testing|fuzz)/};
    open(my $src, '<', $file) or die "$file: $!\n";
    while (my $line = <$src>) {
        next unless $line =~ /^\s*#\s*include\s*"([^"]+)"/;
        my $target = $1;
        my $to = unit_of($target) // next;
        my $where = "$path:$.: $target";
        if ($to eq $from) {
            my ($a, $b) = (rank($from, substr($path, length($from) + 1)), rank($to, substr($target, length($to) + 1)));
            push @faults, "$where: $order{$from}[$b] stands above $order{$from}[$a] in $from" if defined $a && defined $b && $b > $a;
            my ($fa, $fb) = (family($from, substr($path, length($from) + 1)), family($from, substr($target, length($to) + 1)));
            push @faults, "$where: $from/$fa does not use $from/$fb"
                if defined $fa && defined $fb && $fa ne $fb && !$allow{$from}{$fa}{$fb};
        } elsif (!$uses{$from}{$to} && !($test && ($to eq 'testing/base' || ($to eq 'testing' && ($from eq 'app' || $uses{$from}{app}))))) {
            push @faults, "$where: $from does not use $to";
        } elsif (!$test && !grep { substr($target, length($to) + 1) =~ $_ } @{$public{$to}}) {
            push @faults, "$where: not a public header of $to";
        }
    }
}
print STDERR "$_\n" for @faults;
exit(@faults ? 1 : 0);
PERL
then
  echo "includes outside the layers or public headers of scripts/layers.txt (see the lines above)" >&2
  exit 1
fi
# Code nobody calls: every function of ours is called from somewhere, tests and tools included.
if ! unused=$(perl "$here/unused-functions.pl" "$root" app support boxes orin_latex orin_latex_view orin_highlight \
    orin_highlight_view rill_markdown runner testing bench); then
  echo "functions that nothing calls; use them or remove them:" >&2
  echo "$unused" >&2
  exit 1
fi
