#!/usr/bin/env bash
# check-sources.sh on one-file trees: each case puts FILE holding `#include "INCLUDE"` in a
# tree of its own and expects the check to pass ("ok") or to refuse with a message holding
# the expected words (./test.sh runs the check on the checkout itself).
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-sources.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failed=0
run_case() {
  local file=$1 include=$2 expected=$3
  rm -rf "${tree:?}"/* && mkdir -p "$tree/$(dirname "$file")"
  printf '#include "%s"\n' "$include" >"$tree/$file"
  local output status
  output=$("$check" "$tree" 2>&1)
  status=$?
  if [[ $expected == ok && $status -ne 0 ]] || [[ $expected != ok && ($status -eq 0 || $output != *"$expected"*) ]]; then
    echo "FAIL: $file including $include: expected '$expected', got status $status: $output"
    failed=1
  fi
}
#        file                                    include                                 expected
run_case rill_markdown/custom_views/code.cpp     orin_highlight/src/engine/compiler.h    "not a public header of orin_highlight"
run_case rill_markdown/custom_views/code.cpp     orin_highlight/orin_highlight.h         ok
run_case rill_markdown/markdown.h                orin_latex/src/parser/parse_result.h    "rill_markdown does not use orin_latex"
run_case orin_highlight/src/highlighter.cpp      orin_highlight_view/src/spans.h         "orin_highlight does not use orin_highlight_view"
run_case orin_highlight/tools/tool/main.cpp      orin_highlight_view/src/spans.h         "orin_highlight does not use orin_highlight_view"
run_case boxes/box.h                             app/app.h                               "boxes does not use app"
run_case rill_markdown/brindle/parser.cpp        rill_markdown/theme.h                   "rill_markdown/brindle does not use rill_markdown"
run_case rill_markdown/theme.cpp                 rill_markdown/brindle/entities.h        "not a public header of rill_markdown/brindle"
run_case orin_latex/src/macros/m.cpp             orin_latex/src/parser/parse_result.h    "src/parser stands above src/macros"
run_case orin_latex/src/parser/p.cpp             orin_latex/src/macros/macro_table.h     ok
run_case orin_latex/src/layout/l.cpp             orin_latex/src/layout/items.h           ok
run_case rill_markdown/tests/code_test.cpp       orin_highlight/src/grammar/grammar.h    ok
run_case rill_markdown/tests/code_test.cpp       testing/base/small_stack.h              ok
run_case rill_markdown/tests/code_test.cpp       testing/shots.h                         "rill_markdown does not use testing"
run_case rill_markdown/brindle/fuzz/f.cpp        testing/ui/looks.h                      "rill_markdown/brindle does not use testing"
run_case rill_markdown/code.cpp                  testing/base/small_stack.h              "rill_markdown does not use testing/base"
run_case testing/base/fuzz_properties.h          testing/shots.h                         "testing/base does not use testing"
run_case app/ui/tests/screen_test.cpp            testing/shots.h                         ok
run_case bench/plan_bench.cpp                    testing/base/test_support.h             ok
run_case orin_highlight/tests/grammar_test.cpp   rill_markdown/rill_markdown.h           "orin_highlight does not use rill_markdown"
run_case app/ui/files_tab.cpp                    rill_markdown/rill_markdown.h           ok
run_case app/ui/files_tab.cpp                    rill_markdown/incremental_md_view.h     "not a public header of rill_markdown"
run_case orin_latex/src/lexer/lexer.cpp          support/es_text.h                       ok
if ((failed)); then exit 1; fi
echo "check-sources cases passed"
