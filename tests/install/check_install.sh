#!/usr/bin/env sh
# Installs the build into a temporary prefix, compiles a small host against the installed headers
# and library, and runs it.  Usage: check_install.sh BUILD_DIR CXX [EXTRA_FLAGS...]
set -eu
build=$1
cxx=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(ls -d "$prefix"/lib*/ | head -n 1)
"$cxx" -std=c++17 "$@" -I"$prefix/include" "$here/host_item.cc" -o "$prefix/host" \
  -L"$libdir" -lkorvane -Wl,-rpath,"$libdir"
"$prefix/host"
