#!/usr/bin/env bash
# End-to-end tests of the command-line host: runs the built program on the example plant model
# and on small fixtures and compares exit status, standard output and standard error.
#
#   host_test.sh KORVANE SOURCE_DIR CASE
#
# CASE is one of: check, print, tree, map, errors, usage.
set -uo pipefail

korvane=$1
src=$2
case_name=$3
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
    "map --help" "map print --help"; do
    # shellcheck disable=SC2086
    succeeds $args
    grep -q '^usage: korvane' "$work/out" || fail "korvane $args gives no usage text"
  done
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed in case $case_name" >&2; exit 1; }
echo "case $case_name passed"
