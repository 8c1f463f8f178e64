#!/usr/bin/env bash
# Installs the build into a temporary prefix and moves the installed tree elsewhere (everything
# must work from wherever it lies), checks the layout, runs the installed host, and builds
# consumers with each compiler given: the guide's programs through CMake find_package and the
# guide's host and a small host through pkg-config. The guide's host loads the installed example
# plug-in from the default folder and sizes a pump of examples/plant.csl; the guide's step host
# runs the guide's own plug-in found through KORVANE_PLUGIN_PATH. Finally the guide's code blocks
# are checked against the files they show.
#
# Usage: check_install.sh BUILD_DIR SOURCE_DIR "COMPILERS" [EXTRA_FLAGS...]
# EXTRA_FLAGS are the sanitizer flags the library was built with (empty for a plain build).
set -euo pipefail
build=$1
src=$2
compilers=$3
shift 3
flags=("$@")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/staging" >/dev/null
mv "$work/staging" "$work/moved"
prefix=$work/moved
libdir=$(dirname "$(find "$prefix" -name 'libkorvane.so' | head -n 1)")
[ -n "$libdir" ] || fail "no libkorvane.so installed"

# Layout. The installed headers are exactly the public ones of src/CMakeLists.txt
# (KORVANE_PUBLIC_HEADERS, written to <build>/korvane_public_headers.txt at configure time).
listed=$build/korvane_public_headers.txt
[ -s "$listed" ] || fail "$listed is missing: configure the build first"
sort "$listed" >"$work/listed"
(cd "$prefix/include/korvane" && find . -type f -printf '%P\n' | sort) >"$work/installed"
missing=$(comm -23 "$work/listed" "$work/installed")
extra=$(comm -13 "$work/listed" "$work/installed")
[ -z "$missing" ] || fail "public headers not installed: $missing"
[ -z "$extra" ] || fail "headers installed that are not public: $extra"
[ -z "$(find "$prefix/include" -mindepth 1 -maxdepth 1 ! -name korvane)" ] ||
  fail "something besides korvane/ is installed in include/: $(ls "$prefix/include")"
for f in korvane/plugins/korvane_plant.so cmake/korvane/korvaneConfig.cmake cmake/korvane/korvaneConfigVersion.cmake \
         pkgconfig/korvane.pc; do
  [ -f "$libdir/$f" ] || fail "lib/$f is not installed"
done

# The installed host runs from the moved prefix, with nothing telling it where the library is.
if [ -x "$prefix/bin/korvane" ]; then
  env -u LD_LIBRARY_PATH "$prefix/bin/korvane" model check "$src/examples/plant.mdl" >"$work/check.out" ||
    fail "the installed bin/korvane does not run: $(cat "$work/check.out")"
  grep -q ' 26 classes' "$work/check.out" || fail "bin/korvane model check: $(cat "$work/check.out")"
fi

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion korvane)" = "$(grep -o '^Version: .*' "$libdir/pkgconfig/korvane.pc" | cut -c10-)" ] ||
  fail "pkg-config does not read korvane.pc"
[ "$(cd "$(pkg-config --variable=includedir korvane)" && pwd -P)" = "$(cd "$prefix/include" && pwd -P)" ] ||
  fail "korvane.pc does not find the moved prefix: $(pkg-config --variable=includedir korvane)"

sanitized=0
case " ${flags[*]-} " in *-fsanitize=*) sanitized=1 ;; esac

for cxx in $compilers; do
  name=$(basename "$cxx")
  cflags=("${flags[@]}")
  ldflags=()
  if [ $sanitized = 1 ] && "$cxx" --version | grep -qi clang; then
    # The library carries GCC's sanitizer runtime; a Clang consumer is built without
    # instrumentation and loads that runtime first, as the runtime requires.
    cflags=()
    ldflags=(-Wl,--no-as-needed "$(gcc -print-file-name=libasan.so)" "$(gcc -print-file-name=libubsan.so)")
  fi
  out=$work/$name
  mkdir -p "$out"

  # Each installed header compiles on its own, with nothing included before it.
  "$here/check_headers.sh" "$cxx" "$prefix/include" "$work/listed" ||
    fail "$name: an installed header does not compile on its own"

  # CMake: find_package(korvane 0.1 REQUIRED) and korvane::korvane (include folder, C++17).
  cmake -S "$src/examples/guide" -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="${cflags[*]-}" -DCMAKE_EXE_LINKER_FLAGS="${ldflags[*]-}" \
    >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; fail "$name: the guide does not configure"; }
  cmake --build "$out/cmake" >"$out/build.log" 2>&1 || { cat "$out/build.log"; fail "$name: the guide does not build"; }

  # The host finds the example plug-in in the installed folder without any setting.
  env -u KORVANE_PLUGIN_PATH "$out/cmake/host" "$src/examples/plant.mdl" "$src/examples/plant.csl" "$out/saved.csl" \
    >"$out/host.out" || { cat "$out/host.out"; fail "$name: the guide's host failed"; }
  grep -q '^Size of P-101: 2[0-9][0-9]\.[0-9]* mm$' "$out/host.out" || fail "$name: host printed $(cat "$out/host.out")"
  grep -q 'Driver.Power  *[0-9.]* kW' "$out/host.out" || fail "$name: host printed $(cat "$out/host.out")"
  grep -q '"Impeller"' "$out/saved.csl" || fail "$name: the saved case lacks what the method wrote"

  # Step mode with the guide's plug-in, found through KORVANE_PLUGIN_PATH.
  KORVANE_PLUGIN_PATH=$out/cmake "$out/cmake/step" "$src/examples/plant.mdl" "$src/examples/plant.csl" \
    >"$out/step.out" || { cat "$out/step.out"; fail "$name: the guide's step host failed"; }
  [ "$(grep -c -- '-> 2, Duty.Head: 65' "$out/step.out")" = 3 ] && grep -q '^Margin of P-101: 71.5$' "$out/step.out" ||
    fail "$name: step printed $(cat "$out/step.out")"

  # pkg-config: the guide's host and a small host of its own.
  for prog in "$src/examples/guide/host.cpp" "$here/host_item.cc"; do
    exe=$out/pc-$(basename "${prog%.*}")
    # shellcheck disable=SC2046
    "$cxx" -std=c++17 "${cflags[@]}" $(pkg-config --cflags korvane) "$prog" -o "$exe" "${ldflags[@]}" \
      $(pkg-config --libs korvane) -Wl,-rpath,"$(pkg-config --variable=libdir korvane)" ||
      fail "$name: $(basename "$prog") does not build through pkg-config"
  done
  "$out/pc-host" "$src/examples/plant.mdl" "$src/examples/plant.csl" "$out/saved-pc.csl" >"$out/pc.out" ||
    fail "$name: the guide's host built through pkg-config failed"
  cmp -s "$out/pc.out" "$out/host.out" || fail "$name: the two builds of the host printed different things"
  "$out/pc-host_item" >/dev/null || fail "$name: host_item failed"
done

# Every code block of the guide that names a file shows that file as it is.
"$here/check_guide.sh" "$src"
