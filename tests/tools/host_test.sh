#!/usr/bin/env bash
# End-to-end tests of the command-line host: runs the built program on the example plant model
# and on small fixtures and compares exit status, standard output and standard error.
#
#   host_test.sh KORVANE SOURCE_DIR CASE [TEST_PLUGIN]
#
# CASE is one of: check, print, tree, map, errors, usage, case-check, case-print, case-convert,
# case-query, case-graph, case-errors, trend, diagram, version, run, run-errors, step.
set -uo pipefail

korvane=$1
src=$2
case_name=$3
plugin=${4:-}
data=$src/tests/data/host
example=$src/examples/plant.mdl

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-host-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run ARGS...: runs the host, keeps status in $status, output in $work/out and $work/err.
run() {
  "$korvane" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# succeeds ARGS...: the host exits 0 and writes nothing to standard error.
succeeds() {
  run "$@"
  [ "$status" -eq 0 ] || fail "korvane $* exited $status: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "korvane $* wrote to standard error: $(cat "$work/err")"
}

# fails_with REGEX ARGS...: the host exits 1, writes nothing to standard output and exactly one
# line to standard error, which matches the extended regular expression.
fails_with() {
  local pattern=$1
  shift
  run "$@"
  [ "$status" -eq 1 ] || fail "korvane $* exited $status, not 1"
  [ ! -s "$work/out" ] || fail "korvane $* wrote to standard output on failure"
  local lines
  lines=$(wc -l <"$work/err")
  [ "$lines" -eq 1 ] || fail "korvane $* wrote $lines lines to standard error: $(cat "$work/err")"
  grep -Eq -- "$pattern" "$work/err" || fail "korvane $*: error line '$(cat "$work/err")' does not match '$pattern'"
}

# same_cases A B WHAT: the two case files hold the same values (path, text, units), whatever
# the order of their variables; the texts' own Name and Translation_Data are left aside.
case_values() {
  local q
  for q in '*:*' '*:*.*' '*:*.*.*' '*:*.*.*.*'; do
    "$korvane" case query "$1" "$q" || return 1
  done | grep -Ev '^[^ ]*:(Name|ClassName|Translation_Data)([ .[]|$)' | grep -v '(list of' | tr -s ' ' | sort
}
same_cases() {
  case_values "$1" >"$work/values_a" || fail "$3: $1 does not read"
  case_values "$2" >"$work/values_b" || fail "$3: $2 does not read"
  [ -s "$work/values_a" ] || fail "$3: no values in $1"
  cmp -s "$work/values_a" "$work/values_b" || fail "$3: the cases differ: $(diff "$work/values_a" "$work/values_b" | head -5)"
}

# same_bytes FILE EXPECTED WHAT
same_bytes() {
  cmp -s "$1" "$2" || fail "$3: output differs from $(basename "$2"): $(cmp "$1" "$2" 2>&1)"
}

case "$case_name" in
check)
  succeeds model check "$example"
  printf '%s: 26 classes, 6 phases in 3 groups, 7 map sets from %s\n' "$example" "$src/examples/plant_mdl_map.xml" \
    >"$work/expected"
  same_bytes "$work/out" "$work/expected" "model check of the example"

  # Without a map file beside it a model loads without map sets.
  succeeds model check "$data/diamond.mdl"
  printf '%s: 5 classes, 0 phases in 0 groups, 0 map sets (no map file)\n' "$data/diamond.mdl" >"$work/expected"
  same_bytes "$work/out" "$work/expected" "model check without a map file"
  ;;

print)
  # The example printed, read back and printed again gives the same bytes, CR LF line ends kept.
  succeeds model print "$example"
  cp "$work/out" "$work/first.mdl"
  head -c 9 "$work/first.mdl" | cmp -s - <(printf 'Classes\r\n') || fail "model print does not start with Classes CR LF"
  [ "$(tail -c 3 "$work/first.mdl")" = $'\r\n*' ] || fail "model print does not end with CR LF and *"
  grep -q $'^class Reboiler : extends ShellTubeExchanger\r$' "$work/first.mdl" ||
    fail "model print lost the first base of Reboiler"
  grep -q $'^\t\t,  extends UtilityStream\r$' "$work/first.mdl" || fail "model print lost the second base of Reboiler"
  grep -q $'\tSize(duty, head) type CTask "korvane_plant:PumpSize" extends base;\t# sizes from duty and head\r$' \
    "$work/first.mdl" || fail "model print lost a method's parameters, override or comment"
  succeeds model print "$work/first.mdl"
  same_bytes "$work/out" "$work/first.mdl" "model print of printed model"

  # The printed model still holds what check counts.
  cp "$src/examples/plant_mdl_map.xml" "$work/first_mdl_map.xml"
  succeeds model check "$work/first.mdl"
  grep -q ': 26 classes, 6 phases in 3 groups, 7 map sets from ' "$work/out" ||
    fail "the printed model checks differently: $(cat "$work/out")"
  ;;

tree)
  succeeds model tree "$data/diamond.mdl"
  printf 'A\n  B\n    D (also under C)\n  C\n    D (see under B)\nX\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "tree of a diamond"

  # Cyclic inheritance ends; the classes on the cycle are still shown.
  succeeds model tree "$data/cycle.mdl"
  printf 'P (bases: Q)\n  Q\n    P (cycle)\n  R\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "tree of a cycle"

  succeeds model tree --dot "$data/diamond.mdl"
  printf 'digraph inheritance {\n\trankdir=BT;\n\tnode [shape=box];\n\t"A";\n\t"B";\n\t"C";\n\t"D";\n\t"X";\n\t"B" -> "A";\n\t"C" -> "A";\n\t"D" -> "B";\n\t"D" -> "C";\n}\n' \
    >"$work/expected"
  same_bytes "$work/out" "$work/expected" "DOT graph of a diamond"

  # The example: every class appears, the deepest one five levels down.
  succeeds model tree "$example"
  for c in Unit Stream Utility Equipment RotatingEquipment Pump CentrifugalPump Reboiler UtilitySummary; do
    grep -Eq "^ *$c( |$)" "$work/out" || fail "the example's tree lacks $c"
  done
  grep -q '^          Reboiler (also under UtilityStream)$' "$work/out" || fail "the example's tree misplaces Reboiler"
  ;;

map)
  succeeds map print "$data/small_map.xml"
  same_bytes "$work/out" "$data/small_map.expected.xml" "map print"
  succeeds map print --text "$data/small_map.txt"
  same_bytes "$work/out" "$data/small_map_text.expected.xml" "map print --text"

  # What map print writes reads back to the same bytes.
  succeeds map print "$src/examples/plant_mdl_map.xml"
  cp "$work/out" "$work/first.xml"
  succeeds map print "$work/first.xml"
  same_bytes "$work/out" "$work/first.xml" "map print of printed map"
  ;;

errors)
  fails_with "^$work/missing\.mdl:0: error 101: expected a readable file; No such file or directory$" \
    model check "$work/missing.mdl"
  fails_with "^$work:0: error 101: expected a readable file; it is a folder$" model print "$work"
  : >"$work/empty.mdl"
  fails_with "^$work/empty\.mdl:1: error 309: expected \"Classes\"" model check "$work/empty.mdl"
  fails_with "^$data/blank\.mdl:[12]: error 309: expected \"Classes\"" model check "$data/blank.mdl"
  fails_with "^$data/two_bases_without_extends\.mdl:4: error 269: \"B2\": expected \"\{\"" \
    model check "$data/two_bases_without_extends.mdl"
  fails_with "^$data/undeclared_base\.mdl:2: error 320: \"Unit\": expected a declaration of class \"Unit\": it is named as a base of \"Pump\"$" \
    model print "$data/undeclared_base.mdl"
  # The tokeniser's own errors say what was expected too; a zero byte has no token to show.
  printf 'Classes class A { attributes: Comment = "open\n};\nPhases *' >"$work/open.mdl"
  fails_with "^$work/open\.mdl:1: error 280: \"\"open }; Phases \*\": expected a closing double quote of the string literal; " \
    model check "$work/open.mdl"
  printf 'Classes\nclass A\0 {\n};\nPhases *' >"$work/zero.mdl"
  fails_with "^$work/zero\.mdl:2: error 282: expected text without zero bytes; " model check "$work/zero.mdl"
  fails_with "^$data/missing_semicolon\.mdl:6: error 264: \"\}\": expected \";\"" \
    model tree "$data/missing_semicolon.mdl"
  # A model whose map file is malformed fails, naming the map file.
  fails_with "^$data/broken_map_mdl_map\.xml:5: error 103: expected a well-formed XML map file; mismatched tag$" \
    model check "$data/broken_map.mdl"
  fails_with "^$data/mismatched\.xml:5: error 103: expected a well-formed XML map file" map print "$data/mismatched.xml"
  fails_with "^$data/empty\.xml:0: error 102: expected an XML map file; the file is empty$" map print "$data/empty.xml"
  fails_with "^$data/bad_direction\.txt:2: error 250: \"2\": expected 0 or 1 as the direction of a mapping$" \
    map print --text "$data/bad_direction.txt"
  printf 'MapSet S\n"a" "b"\n"u" "v" 1\n' >"$work/split.txt"
  fails_with "^$work/split\.txt:3: error 293: \"u\": expected the units of a mapping on line 2$" map print --text "$work/split.txt"
  printf 'MapSet Feed\n' >"$work/header_only.txt"
  fails_with "^$work/header_only\.txt:1: error 215: expected a line of the MapSet Feed, but the map text has ended$" \
    map print --text "$work/header_only.txt"
  fails_with "^$work/missing\.xml:0: error 101: " map print "$work/missing.xml"

  # A map file whose references go deeper than the library follows fails, naming the file not read.
  printf 'Classes class A {\n};\nPhases *' >"$work/deep.mdl"
  printf '<Document><MapSetReference href="%s/r1.xml"/></Document>' "$work" >"$work/deep_mdl_map.xml"
  for i in $(seq 1 17); do
    printf '<Document><MapSet Name="S%d"/><MapSetReference href="%s/r%d.xml"/></Document>' "$i" "$work" "$((i + 1))" \
      >"$work/r$i.xml"
  done
  printf '<Document/>' >"$work/r18.xml"
  fails_with "^$work/r17\.xml:0: error 103: expected map file references at most 16 levels deep$" model check "$work/deep.mdl"
  fails_with "^$work/r17\.xml:0: error 103: expected map file references at most 16 levels deep$" \
    map print "$work/deep_mdl_map.xml"

  # Output that cannot be written fails too.
  if [ -w /dev/full ]; then
    "$korvane" model print "$example" >/dev/full 2>"$work/err"
    status=$?
    [ "$status" -eq 1 ] || fail "model print to a full device exited $status, not 1"
    grep -Eq '^<standard output>:0: error 104: ' "$work/err" || fail "model print to a full device: $(cat "$work/err")"
  fi
  ;;

usage)
  fails_with '^korvane: error 100: expected a command' 
  fails_with '^korvane: error 100: "frobnicate": expected a command' frobnicate
  fails_with '^korvane: error 100: "--dot": expected no option' model check --dot "$example"
  fails_with '^korvane: error 100: "--text": expected the option --dot' model tree --text "$example"
  fails_with '^korvane: error 100: expected a FILE argument' map print --text
  fails_with '^korvane: error 100: "b.mdl": expected one FILE argument only' model print a.mdl b.mdl
  fails_with '^korvane: error 100: "show": expected a sub-command of map' map show x.xml
  for args in "--help" "model --help" "model check --help" "model print --help" "model tree --help" \
    "map --help" "map print --help" "case --help" "case check --help" "case print --help" "case convert --help" \
    "case query --help" "case graph --help" "run --help" "trend --help" "diagram --help"; do
    # shellcheck disable=SC2086
    succeeds $args
    grep -q '^usage: korvane' "$work/out" || fail "korvane $args gives no usage text"
  done
  ;;

case-check)
  succeeds case check "$data/small.csl"
  printf '%s: 3 items, 2 classes, 9 variables, 2 relations\n' "$data/small.csl" >"$work/expected"
  same_bytes "$work/out" "$work/expected" "case check"
  # With the model the case gains the summary items its classes ask for.
  succeeds case check --model "$example" "$data/small.csl"
  grep -q ': 6 items (3 made by the model), 5 classes, 15 variables, 2 relations$' "$work/out" ||
    fail "case check with the model: $(cat "$work/out")"
  # Every format the name asks for, and --format for a name that says nothing.
  for ext in xml xml.gz kcase txt; do
    succeeds case convert "$data/small.csl" "$work/small.$ext"
    succeeds case check "$work/small.$ext"
    grep -q ': 3 items, 2 classes, ' "$work/out" || fail "case check of .$ext: $(cat "$work/out")"
  done
  cp "$work/small.kcase" "$work/small.bin"
  succeeds case check --format kcase "$work/small.bin"
  # The ending names the format in letters of either case, and so does the --format word.
  cp "$work/small.xml" "$work/upper.XML"
  succeeds case check "$work/upper.XML"
  grep -q ': 3 items, 2 classes, ' "$work/out" || fail "case check of .XML: $(cat "$work/out")"
  succeeds case check --format KCASE "$work/small.bin"
  # A byte order mark and the closing END line are no garbage; text after END on its line is not read.
  printf '\357\273\277Item "A" Class B { V "x" { S D 1 } }\nEND CASE --- ignored\n\n' >"$work/bom.csl"
  succeeds case check "$work/bom.csl"
  ;;

case-print)
  succeeds case print "$data/small.csl"
  [ "$(head -n 1 "$work/out")" = "BEGIN CASE ----------------------------------------------" ] ||
    fail "case print does not start with the BEGIN line"
  grep -q '^  S D 1200.000000 Units "kg/h"$' "$work/out" || fail "case print lost a value with units"
  # What print writes reads back into the same case.
  cp "$work/out" "$work/printed.csl"
  same_cases "$data/small.csl" "$work/printed.csl" "case print read back"
  succeeds case print --to xml "$data/small.csl"
  grep -q '^   <Relation RelType="Outlets" Target="P1"/>$' "$work/out" || fail "case print --to xml lost a relation"
  grep -q '^   <Value Name="Flow" Type="D" Val="1200" Units="kg/h" />$' "$work/out" || fail "case print --to xml lost a value"
  succeeds case print --to reduced-xml "$data/small.csl"
  grep -q '^ <Value Name="Flow" Type="D" Val="1200.000000" Units="kg/h"/>$' "$work/out" ||
    fail "case print --to reduced-xml: $(head -8 "$work/out")"
  ;;

case-convert)
  # Each conversion reads back into the same case, and converts back again.
  for ext in xml xml.gz kcase txt; do
    succeeds case convert "$data/small.csl" "$work/small.$ext"
    [ ! -s "$work/out" ] || fail "case convert wrote to standard output"
    same_cases "$data/small.csl" "$work/small.$ext" "conversion to .$ext"
    succeeds case convert "$work/small.$ext" "$work/back_$ext.csl"
    same_cases "$data/small.csl" "$work/back_$ext.csl" "conversion from .$ext"
  done
  [ "$(head -c 2 "$work/small.xml.gz" | od -An -tx1 | tr -d ' ')" = 1f8b ] || fail ".xml.gz is not gzip"
  # A failed conversion leaves the old file as it was and nothing beside it.
  printf 'old\n' >"$work/keep.xml"
  fails_with "^$data/garbage_after_items\.csl:10: error 274: " case convert "$data/garbage_after_items.csl" "$work/keep.xml"
  [ "$(cat "$work/keep.xml")" = old ] || fail "a failed conversion changed its output file"
  mkdir "$work/ro" && chmod 555 "$work/ro"
  if [ ! -w "$work/ro" ]; then
    fails_with "^$work/ro/x\.csl:0: error 104: expected a file that can be written" case convert "$data/small.csl" "$work/ro/x.csl"
  fi
  [ -z "$(ls -A "$work/ro")" ] || fail "a failed write left files behind: $(ls -A "$work/ro")"
  [ "$(ls "$work" | grep -c korvane-)" -eq 0 ] || fail "a conversion left a temporary file"
  [ "$(ls -A "$work" | grep -c '\.tmp')" -eq 0 ] || fail "a conversion left a temporary file: $(ls -A "$work")"
  # A replaced file keeps its permissions; a symbolic link stays a link and its file is replaced.
  printf 'old\n' >"$work/mode.csl" && chmod 640 "$work/mode.csl"
  succeeds case convert "$data/small.csl" "$work/mode.csl"
  [ "$(stat -c %a "$work/mode.csl")" = 640 ] || fail "the replaced file's mode is $(stat -c %a "$work/mode.csl"), not 640"
  same_cases "$data/small.csl" "$work/mode.csl" "conversion over an existing file"
  printf 'old\n' >"$work/real.xml" && ln -s real.xml "$work/link.xml"
  succeeds case convert "$data/small.csl" "$work/link.xml"
  [ -L "$work/link.xml" ] || fail "writing through a symbolic link replaced the link"
  same_cases "$data/small.csl" "$work/real.xml" "conversion through a symbolic link"
  ;;

case-query)
  succeeds case query "$data/small.csl" '*:Flow'
  printf 'Feed:Flow  1200  kg/h\nOut:Flow   1200  kg/h\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "query *:Flow"
  succeeds case query "$data/small.csl" 'Out:Comp.?'
  printf 'Out:Comp.x  0.25\nOut:Comp.y  0.75\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "query Out:Comp.?"
  succeeds case query "$data/small.csl" 'P1:Outlets'
  printf 'P1:Outlets  (list of 1)\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "query of a list"
  succeeds case query "$data/small.csl" 'Nothing:*'
  [ ! -s "$work/out" ] || fail "a query that reaches nothing printed: $(cat "$work/out")"
  ;;

case-graph)
  succeeds case graph "$data/small.csl"
  printf 'Feed (ProcessStream)\n  -> P1\nP1 (CentrifugalPump)\n  -> Out\nOut (ProcessStream)\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "case graph"
  succeeds case graph --dot "$data/small.csl"
  printf 'digraph flowsheet {\n\trankdir=LR;\n\tnode [shape=box];\n\t"Feed" [label="Feed\\nProcessStream"];\n\t"P1" [label="P1\\nCentrifugalPump"];\n\t"Out" [label="Out\\nProcessStream"];\n\t"Feed" -> "P1";\n\t"P1" -> "Out";\n}\n' \
    >"$work/expected"
  same_bytes "$work/out" "$work/expected" "case graph --dot"
  # --svg hands the DOT text to the program dot: a stand-in shows what it was given; without
  # dot on PATH the command says so.
  mkdir "$work/bin"
  printf '#!/bin/sh\n[ "$1" = -Tsvg ] && [ "$3" = -o ] || exit 2\n{ echo "<svg>"; cat "$2"; echo "</svg>"; } >"$4"\n' >"$work/bin/dot"
  chmod +x "$work/bin/dot"
  PATH="$work/bin:$PATH" succeeds case graph --svg "$data/small.csl"
  grep -q '^<svg>$' "$work/out" && grep -q '"Feed" -> "P1";' "$work/out" || fail "case graph --svg: $(cat "$work/out")"
  mkdir "$work/nodot"
  for tool in grep wc cat; do ln -s "$(command -v $tool)" "$work/nodot/$tool"; done
  PATH="$work/nodot" fails_with '^korvane:0: error 109: expected the Graphviz program dot on PATH for --svg; ' \
    case graph --svg "$data/small.csl"
  if command -v dot >/dev/null; then
    succeeds case graph --svg "$data/small.csl"
    grep -q '<svg' "$work/out" || fail "dot wrote no SVG"
  fi
  ;;

case-errors)
  "$korvane" case convert "$data/small.csl" "$work/small.kcase" || fail "conversion to .kcase failed"
  fails_with "^$work/missing\.csl:0: error 101: expected a readable file; No such file or directory$" case check "$work/missing.csl"
  fails_with "^$data/garbage_after_items\.csl:10: error 274: \"Itme\": expected \"Item\" or a closing line starting with \"END\" after the last item$" \
    case check "$data/garbage_after_items.csl"
  printf 'Item "A" Class B { }\nEND CASE\nmore\n' >"$work/after_end.csl"
  fails_with "^$work/after_end\.csl:3: error 274: \"more\": expected nothing but white space after the closing \"END\" line$" case check "$work/after_end.csl"
  # The reader takes END as the closing word wherever it stands after the last item.
  printf 'Item "A" Class B { } END\n' >"$work/end_inline.csl"
  "$korvane" case check "$work/end_inline.csl" >/dev/null || fail "END after the last item on its line was refused"
  # A case in a format other than its name says.
  fails_with "^$data/small\.csl:1: error 103: expected a well-formed XML case document; " case check --format xml "$data/small.csl"
  cp "$work/small.kcase" "$work/longer.kcase" && printf 'x' >>"$work/longer.kcase"
  fails_with "^$work/longer\.kcase:0: error 107: expected the end of the file after the case record; 1 byte follows it$" \
    case check "$work/longer.kcase"
  cp "$data/small.csl" "$work/text.kcase"
  fails_with "^$work/text\.kcase:0: error 402: expected a whole case byte stream \(\.kcase\) record; " case check "$work/text.kcase"
  cp "$data/small_map.xml" "$work/map.csl"
  fails_with "^$work/map\.csl:1: error 274: \"<\": " case check "$work/map.csl"
  fails_with "^$work/case\.dat:0: error 106: expected a case file name ending in " case check "$work/case.dat"
  # A pipe is refused before anything could wait on it.
  mkfifo "$work/pipe.csl"
  fails_with "^$work/pipe\.csl:0: error 101: expected a readable file; it is not a regular file \(a pipe, a socket or a device\)$" \
    case check "$work/pipe.csl"
  printf 'Item "A" Type B { }\n' >"$work/syntax.csl"
  fails_with "^$work/syntax\.csl:1: error 250: \"Type\": expected \"Class\" after the name of item \"A\"$" case check "$work/syntax.csl"
  printf 'Item "A" Class B {\n V "x" { S D 1 }\n' >"$work/cut.csl"
  fails_with "^$work/cut\.csl:2: error 214: expected \"\}\" or \"end\" to close the block of item \"A\"" case check "$work/cut.csl"
  fails_with "^$data/small\.csl:0: error 310: \"a\.\.b\": expected a query path such as " case query "$data/small.csl" 'a..b'
  fails_with '^korvane: error 100: "yaml": expected a case format after --format' case check --format yaml "$data/small.csl"
  fails_with '^korvane: error 100: "json": expected a form after --to' case print --to json "$data/small.csl"
  fails_with '^korvane: error 100: expected the arguments IN and OUT' case convert "$data/small.csl"
  fails_with '^korvane: error 100: "--svg": expected either --dot or --svg' case graph --dot --svg "$data/small.csl"
  fails_with '^korvane: error 100: "--model": expected a value after --model' case check "$data/small.csl" --model
  ;;

trend)
  succeeds trend Feed:Flow "$data/small.csl" "$data/small_high.csl"
  printf 'key         value  units\nsmall       1200   kg/h\nsmall_high  1500   kg/h\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "trend table"
  succeeds trend --csv --scenario "$data/small.scenario" Feed:T
  printf 'key,value,units\nbase,350,K\nhigh,365,K\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "trend --csv --scenario"
  # A case the path does not reach keeps its row; formats mix.
  succeeds case convert "$data/small.csl" "$work/third.xml"
  printf 'Item "X" Class B { }\n' >"$work/other.csl"
  succeeds trend --csv P1:Head "$work/third.xml" "$work/other.csl"
  printf 'key,value,units\nthird,35,m\nother,,\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "trend with a case the path does not reach"
  printf 'base %s\nbroken\n' "$data/small.csl" >"$work/bad.scenario"
  fails_with "^$work/bad\.scenario:2: error 111: \"broken\": expected a line \"KEY FILE\"" trend --scenario "$work/bad.scenario" Feed:T
  fails_with "^$data/small\.csl:0: error 111: \"small\": expected each scenario key once" trend Feed:T "$data/small.csl" "$data/small.csl"
  fails_with '^korvane:0: error 310: "Feed::T": expected a path such as ' trend Feed::T "$data/small.csl"
  fails_with "^$data/garbage_after_items\.csl:10: error 274: " trend Feed:T "$data/small.csl" "$data/garbage_after_items.csl"
  fails_with '^korvane: error 100: expected CASE arguments or --scenario FILE' trend Feed:T
  ;;

diagram)
  succeeds diagram "$src/tests/data/blockdiag/flow.bd"
  grep -q '^  Sheet    Worksheet             "sheet ""A"".xls"$' "$work/out" || fail "diagram lost a block type: $(head -5 "$work/out")"
  grep -q '^diagram Main: case diagram, start Feed$' "$work/out" || fail "diagram lost the main diagram's start"
  grep -q '^  Decide  Worksheet  "sheet ""A"".xls"  yes -> Pump, no -> Done$' "$work/out" || fail "diagram lost outlets"
  grep -q '^  walk: Feed, Decide, Pump, Done$' "$work/out" || fail "diagram walk of Main"
  grep -q '^  B  BlockDiagramFromFile  "..\\sub\\check.bd"  back -> A, out -> Gone (missing)$' "$work/out" ||
    fail "diagram lost a missing outlet target"
  succeeds diagram --dot "$src/tests/data/blockdiag/flow.bd"
  [ "$(grep -c '^digraph ' "$work/out")" -eq 2 ] || fail "diagram --dot: not one graph per diagram"
  grep -qxF $'\t"Feed" [label="Feed\\nScript: calc.scr", style=bold];' "$work/out" || fail "diagram --dot start block"
  grep -qxF $'\t"Decide" -> "Pump" [label="yes"];' "$work/out" || fail "diagram --dot outlet label"
  # --svg draws every diagram in one picture through dot (a stand-in here).
  mkdir "$work/bin"
  printf '#!/bin/sh\n{ echo "<svg>"; cat "$2"; echo "</svg>"; } >"$4"\n' >"$work/bin/dot"
  chmod +x "$work/bin/dot"
  PATH="$work/bin:$PATH" succeeds diagram --svg "$src/tests/data/blockdiag/flow.bd"
  grep -q '^digraph diagrams {$' "$work/out" && grep -q 'subgraph "cluster_1"' "$work/out" &&
    grep -qF '"Main/Decide" -> "Main/Pump" [label="yes"];' "$work/out" || fail "diagram --svg: $(cat "$work/out")"
  fails_with "^$data/bad\.bd:5: error 264: \"Block\": expected \";\" after the outlets in block \"A\"$" diagram "$data/bad.bd"
  printf 'BlockDiagram Main { Type Case; Block A Type Nope Outlets { }; };\n' >"$work/undeclared.bd"
  fails_with "^$work/undeclared\.bd:1: error 302: \"Nope\": expected a block type that the file declares" diagram "$work/undeclared.bd"
  fails_with "^$work/none\.bd:0: error 101: " diagram "$work/none.bd"
  ;;

version)
  succeeds --version
  grep -Eq '^korvane [0-9]+\.[0-9]+\.[0-9]+$' "$work/out" || fail "--version: $(cat "$work/out")"
  # Progress never reaches a pipe: a large case read through pipes leaves standard error empty.
  {
    echo 'BEGIN CASE'
    for i in $(seq 1 3000); do printf 'Item "S%d" Class Stream\n{\n V "Flow"\n {\n  S D %d.5 Units "kg/h"\n }\n}\n' "$i" "$i"; done
  } >"$work/large.csl"
  succeeds case check "$work/large.csl"
  grep -q ': 3000 items, 1 class, 3000 variables, 0 relations$' "$work/out" || fail "large case: $(cat "$work/out")"
  ;;

run)
  runs=(run --model "$data/run.mdl" --case "$data/run.csl" --plugin "$plugin")
  # Unit::Scale, then Pump::Scale which extends it: both changes, the last task's result.
  succeeds "${runs[@]}" P1 Scale factor=3 --save "$work/saved.csl"
  printf 'P1 Pump::Scale: succeeded\nresult: 90 m\nchanged: 3 values\n  P1:Flow  100     ->  300     kg/h\n  P1:Head  30      ->  90      m\n  P1:Note  <none>  ->  scaled\n' \
    >"$work/expected"
  same_bytes "$work/out" "$work/expected" "run P1 Scale"
  # The saved case holds the new values; the call's parameters are gone from the item again.
  succeeds case query "$work/saved.csl" 'P1:*'
  grep -q '^P1:Flow  *300  *kg/h$' "$work/out" || fail "the saved case lacks the new Flow: $(cat "$work/out")"
  ! grep -Eq '^P1:(factor|ParameterList) ' "$work/out" || fail "the saved case kept the call's parameters"
  # A method that invokes another method on another item: every change of the nested run too.
  succeeds "${runs[@]}" Feed Chain
  grep -q '^  Feed:Chained  <none>  ->  yes$' "$work/out" && grep -q '^  P1:Flow       100     ->  200     kg/h$' "$work/out" ||
    fail "run Feed Chain: $(cat "$work/out")"
  # The plug-in is also found through KORVANE_PLUGIN_PATH; a parameter with a fraction is a double,
  # one that is no number a string (which the method cannot read as its factor: it takes its 2).
  mkdir "$work/plugins" && cp "$plugin" "$work/plugins/"
  KORVANE_PLUGIN_PATH="$work/plugins" succeeds run --model "$data/run.mdl" --case "$data/run.csl" Feed Scale factor=1.5
  grep -q '^  Feed:Flow  100  ->  150  kg/h$' "$work/out" || fail "run with a double parameter: $(cat "$work/out")"
  KORVANE_PLUGIN_PATH="$work/plugins" succeeds run --model "$data/run.mdl" --case "$data/run.csl" Feed Scale factor=x2
  grep -q '^  Feed:Flow  100  ->  200  kg/h$' "$work/out" || fail "run with a string parameter: $(cat "$work/out")"
  ;;

run-errors)
  runs=(run --model "$data/run.mdl" --case "$data/run.csl" --plugin "$plugin")
  # A method that fails: the outcome on standard output, the task's reason in the error line,
  # nothing saved.
  run "${runs[@]}" Feed Broken --save "$work/never.csl"
  [ "$status" -eq 1 ] || fail "a failing method exited $status"
  printf 'Feed Stream::Broken: failed\nresult: (none)\nchanged: nothing\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "run of a failing method"
  [ "$(cat "$work/err")" = "$data/run.csl:0: error 2000: \"Feed\": expected Stream::Broken to succeed; Error executing Feed::Broken -> Broken: no design basis for Feed" ] ||
    fail "failing method: $(cat "$work/err")"
  [ ! -e "$work/never.csl" ] || fail "a failed run saved the case"
  # A specification whose task does not load: the dispatch's number (306) and its text.
  printf 'Classes\nclass Unit\n{\n\tmethods:\n\t\tGone type CTask "NoSuchFunction";\n};\nclass Stream : extends Unit\n{\n};\nclass Pump : extends Unit\n{\n};\nPhases *\n' >"$work/gone.mdl"
  run run --model "$work/gone.mdl" --case "$data/run.csl" --plugin "$plugin" P1 Gone
  [ "$status" -eq 1 ] || fail "a method that does not load exited $status"
  [ "$(cat "$work/err")" = "$data/run.csl:0: error 306: \"P1\": expected Pump::Gone to succeed; Error loading NoSuchFunction, which implements Unit::Gone" ] ||
    fail "method that does not load: $(cat "$work/err")"
  fails_with "^$data/run\.mdl:0: error 306: \"Size\": expected a method of class \"Pump\" or of its ancestors$" "${runs[@]}" P1 Size
  fails_with "^$data/run\.csl:0: error 320: \"P9\": expected an item of the case; it holds 2 items$" "${runs[@]}" P9 Scale
  fails_with '^korvane: error 100: "factor": expected a parameter NAME=VALUE' "${runs[@]}" P1 Scale factor
  fails_with '^korvane: error 100: "=3": expected a parameter NAME=VALUE' "${runs[@]}" P1 Scale =3
  fails_with '^korvane: error 100: expected --case C' run --model "$data/run.mdl" P1 Scale
  fails_with "^$work/none\.so:0: error 108: expected a plug-in library that loads; " \
    run --model "$data/run.mdl" --case "$data/run.csl" --plugin "$work/none.so" P1 Scale
  printf 'not a library' >"$work/fake.so"
  fails_with "^$work/fake\.so:0: error 108: expected a plug-in library that loads; " \
    run --model "$data/run.mdl" --case "$data/run.csl" --plugin "$work/fake.so" P1 Scale
  mkdir "$work/badplugins" && cp "$work/fake.so" "$work/badplugins/"
  KORVANE_PLUGIN_PATH="$work/badplugins" fails_with '^KORVANE_PLUGIN_PATH:0: error 108: expected plug-in folders whose libraries load; ' \
    run --model "$data/run.mdl" --case "$data/run.csl" P1 Scale
  fails_with "^$data/garbage_after_items\.csl:10: error 274: " "${runs[@]/$data\/run.csl/$data/garbage_after_items.csl}" A Scale
  fails_with "^$work/x\.dat:0: error 106: " "${runs[@]}" P1 Scale --save "$work/x.dat"
  ;;

step)
  runs=(run --model "$data/run.mdl" --case "$data/run.csl" --plugin "$plugin" --step)
  # A fixed command script through a pipe: inspection at a pause, stepping into the nested run,
  # watches before and after a step, and the end of the input going on to the end.
  printf 'stack\nqueue\nvars\nwatch Flow\nw P1:Flow\ni\nbt\nws\ns\nws\nfrob\n' >"$work/commands"
  "$korvane" "${runs[@]}" Feed Chain <"$work/commands" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 0 ] || fail "stepped run exited $status: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "stepped run wrote to standard error: $(cat "$work/err")"
  cat >"$work/expected" <<'TRANSCRIPT'
stepping Feed Stream::Chain (help lists the commands)
paused before CTask(Chain) in Feed Unit::Chain (1 queued)
  at Feed Unit::Chain
  at korvane run
> stack
  Feed Unit::Chain
  korvane run
> queue
  CTask(Chain)
> vars
variables of Feed:
  Flow        100  kg/h
  Outlets[0]  P1
> watch Flow
watching Flow
> w P1:Flow
watching P1:Flow
> i
paused before CTask(Scale) in P1 Unit::Scale (1 queued)
  at P1 Unit::Scale
  at Feed Unit::Chain
  at korvane run
> bt
  P1 Unit::Scale
  Feed Unit::Chain
  korvane run
> ws
  Flow: 100 kg/h
  P1:Flow: 100 kg/h
> s
paused before CTask(ScaleHead) in P1 Pump::Scale (1 queued)
  at P1 Pump::Scale
  at Feed Unit::Chain
  at korvane run
> ws
  Flow: 100 kg/h
  P1:Flow: 200 kg/h
> frob
unknown command "frob"; help lists the commands
(end of input: continue)
finished: succeeded
Feed Stream::Chain: succeeded
result: (none)
changed: 4 values
  Feed:Chained  <none>  ->  yes
  P1:Flow       100     ->  200     kg/h
  P1:Head       30      ->  60      m
  P1:Note       <none>  ->  scaled
TRANSCRIPT
  same_bytes "$work/out" "$work/expected" "debugger transcript"

  # step (not into) runs the nested method through without pausing in it.
  printf 's\n' | "$korvane" "${runs[@]}" Feed Chain >"$work/out" 2>"$work/err"
  [ "$(grep -c '^paused before' "$work/out")" -eq 1 ] || fail "step paused inside the nested run: $(cat "$work/out")"
  grep -q '^Feed Stream::Chain: succeeded$' "$work/out" || fail "step: $(cat "$work/out")"

  # abort breaks the run off inside the nested run: the outcome is shown, nothing is saved, exit 1.
  printf 'into\nabort\n' | "$korvane" "${runs[@]}" Feed Chain --save "$work/aborted.csl" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] || fail "an aborted run exited $status"
  grep -q '^aborted$' "$work/out" && grep -q '^Feed Stream::Chain: aborted$' "$work/out" || fail "abort: $(cat "$work/out")"
  grep -q '^  Feed:Chained  <none>  ->  no$' "$work/out" || fail "abort: the broken-off nested run: $(cat "$work/out")"
  grep -q 'error 110: "Feed": expected Stream::Chain to succeed; the run was aborted$' "$work/err" || fail "abort: $(cat "$work/err")"
  [ ! -e "$work/aborted.csl" ] || fail "an aborted run saved the case"

  # continue runs to the end; a failure is reported as without stepping.
  printf 'c\n' | "$korvane" "${runs[@]}" Feed Broken >"$work/out" 2>"$work/err"
  grep -q '^finished: failed$' "$work/out" && grep -q 'error 2000: "Feed": expected Stream::Broken to succeed; ' "$work/err" ||
    fail "continue into a failure: $(cat "$work/out" "$work/err")"
  ;;

examples)
  # The demo's commands on the examples: the plant model and case, the example plug-in (found in
  # the build's plug-in folder beside the library), the scenario and the block diagram.
  plant=$src/examples/plant.csl
  succeeds case check --model "$example" "$plant"
  grep -q ': 22 items (4 made by the model), 12 classes, ' "$work/out" || fail "plant case: $(cat "$work/out")"
  for c in plant_b plant_c; do
    succeeds case check "$src/examples/$c.csl"
    grep -q ': 18 items, 8 classes, ' "$work/out" || fail "$c: $(cat "$work/out")"
  done
  succeeds run --model "$example" --case "$plant" --save "$work/sized.csl" P-101 Size
  grep -q '^P-101 CentrifugalPump::Size: succeeded$' "$work/out" && grep -q '^  P-101:Driver.Power  *<none>  ->  [0-9.]*  *kW$' "$work/out" ||
    fail "run P-101 Size: $(cat "$work/out")"
  succeeds trend --csv --scenario "$src/examples/plant.scenario" F1:Flow
  printf 'key,value,units\ndesign,12000,kg/h\nplus12,13500,kg/h\nplus25,15000,kg/h\n' >"$work/expected"
  same_bytes "$work/out" "$work/expected" "trend across the example scenario"
  succeeds trend P-101:Driver.Power "$work/sized.csl" "$plant"
  grep -Eq '^sized +[0-9.]+ +kW$' "$work/out" && grep -q '^plant  *<no value>$' "$work/out" || fail "trend of the sized pump: $(cat "$work/out")"
  succeeds case graph --dot "$plant"
  [ "$(grep -c ' -> ' "$work/out")" -ge 18 ] || fail "the plant's flow sheet has too few links"
  succeeds diagram "$src/examples/plant.bd"
  grep -q '^diagram Main: case diagram, start Validate$' "$work/out" || fail "plant.bd: $(head -20 "$work/out")"
  # A failing method of the example plug-in: its own reason reaches the error line.
  run run --model "$example" --case "$plant" D-100 HoldUp minutes=600
  [ "$status" -eq 1 ] && grep -q 'error 2000: "D-100": expected Drum::HoldUp to succeed; Error executing D-100::HoldUp -> korvane_plant:DrumHoldUp: Drum::HoldUp on D-100: the hold-up of ' "$work/err" ||
    fail "failing example method: $(cat "$work/err")"
  # A method written in Python, when the build has the Python task type: its script is found
  # beside the model whatever the working folder (the interpreter is never finalised, so its own
  # allocations are not leaks).
  if [ -e "$(dirname "$korvane")/../lib/korvane/plugins/korvane_python.so" ]; then
    (cd "$work" && LSAN_OPTIONS=suppressions=$src/tests/python/lsan.supp:print_suppressions=0 \
      "$korvane" run --model "$example" --case "$plant" P-101 NPSH suctionPressure=1.9 vapourPressure=1.1) \
      >"$work/out" 2>"$work/err"
    grep -q '^P-101 CentrifugalPump::NPSH: succeeded$' "$work/out" && grep -q '^  P-101:NPSH.Available ' "$work/out" ||
      fail "run P-101 NPSH (Python): $(cat "$work/out" "$work/err")"
  fi
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed in case $case_name" >&2; exit 1; }
echo "case $case_name passed"
