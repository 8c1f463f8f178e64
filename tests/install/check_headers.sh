#!/usr/bin/env bash
# Compiles each installed header on its own (a translation unit holding only its #include), with the
# warnings the project builds with turned into errors: a public header must bring everything it
# needs and nothing of the library's machinery, which is not installed.
#
# Usage: check_headers.sh CXX INCLUDE_DIR HEADER_LIST
set -uo pipefail
cxx=$1
include=$2
list=$3

# one HEADER: compiles it alone; prints why not and fails when it does not compile.
one() {
  local out
  if ! out=$(echo "#include <korvane/$1>" |
             "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$include" -x c++ - 2>&1); then
    echo "check_headers: <korvane/$1> does not compile on its own with $(basename "$cxx"):" >&2
    echo "$out" | head -n 20 >&2
    return 1
  fi
}
export -f one
export cxx include
xargs -P "$(nproc)" -I{} bash -c 'one "$@"' _ {} <"$list"
