#!/bin/sh
# samples_check.sh HLTOK SAMPLES: each language's sample highlights without error, gets
# scoped tokens (plaintext excepted), and uses only the scope names the themes know.
hltok=$1
samples=$2
allowed=" comment comment.doc string string.escape interpolation regexp number keyword literal literal.symbol type type.builtin function variable variable.language property meta punctuation operator tag attribute heading emphasis strong link code quote addition deletion invalid "
status=0
count=0
for lang in $("$hltok" --list); do
    count=$((count + 1))
    file=$(ls "$samples/$lang".* 2>/dev/null | head -n 1)
    if [ -z "$file" ]; then echo "FAIL $lang: no sample"; status=1; continue; fi
    out=$("$hltok" --lang "$lang" "$file") || { echo "FAIL $lang: exit $?"; status=1; continue; }
    scopes=$(printf '%s\n' "$out" | awk '{ print $3 }' | tr '>' '\n' | sort -u | grep -v '^-$')
    if [ "$lang" != plaintext ] && [ -z "$scopes" ]; then echo "FAIL $lang: no scoped tokens"; status=1; fi
    for s in $scopes; do
        case "$allowed" in *" $s "*) ;; *) echo "FAIL $lang: scope $s"; status=1 ;; esac
    done
done
[ "$count" -eq 57 ] || { echo "FAIL: $count languages"; status=1; }
exit $status
