#!/usr/bin/env bash
# docs/guide.md shows files of the project in code blocks, each announced by a line
# "<!-- file: PATH -->". Checks that each such block is the file, byte for byte, and that the
# guide shows every file of examples/guide/.  Usage: check_guide.sh SOURCE_DIR
set -euo pipefail
src=$1
guide=$src/docs/guide.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v out="$work" '
  /^<!-- file: .* -->$/ { name = $3; gsub("/", "__", name); next }
  /^```/ { if (inblock) { inblock = 0; name = "" } else if (name != "") { inblock = 1; printf "" > (out "/" name) } ; next }
  inblock { print >> (out "/" name) }
' "$guide"
shown=0
for f in "$work"/*; do
  [ -e "$f" ] || continue
  path=$(basename "$f" | sed 's#__#/#g')
  cmp -s "$f" "$src/$path" || { diff "$src/$path" "$f" | head -20; echo "docs/guide.md: the block of $path is not the file" >&2; exit 1; }
  shown=$((shown + 1))
done
for f in "$src"/examples/guide/*; do
  name=examples/guide/$(basename "$f")
  grep -q "^<!-- file: $name -->$" "$guide" || { echo "docs/guide.md does not show $name" >&2; exit 1; }
done
[ $shown -gt 0 ] || { echo "docs/guide.md shows no file" >&2; exit 1; }
