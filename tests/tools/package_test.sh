#!/usr/bin/env bash
# The package as a consumer gets it: `cmake --install` of the build into a
# fresh prefix, examples/ configured against it with find_package(zmquro)
# (and against the build tree's own package), the example and the installed
# quro-query run against a quro-lab of their own, and on Linux the examples
# also built with pkg-config alone (zmquro; zmquro_explain with the README's
# line).
#
#   package_test.sh --build DIR --source DIR --lab QURO_LAB --generator GEN
#                   [--c-compiler CC] [--toolchain FILE --runner CMD]
#
# --toolchain and --runner ("|"-separated, e.g. scripts/wine-run|--prefix|DIR)
# are given for the Windows build, whose programs run under Wine.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build="" source="" lab="" generator="" cc="" toolchain="" runner=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    --lab) lab=$2; shift 2 ;;
    --generator) generator=$2; shift 2 ;;
    --c-compiler) cc=$2; shift 2 ;;
    --toolchain) toolchain=$2; shift 2 ;;
    --runner) [ -n "$2" ] && IFS='|' read -r -a runner <<<"$2"; shift 2 ;;
    *) echo "unknown argument $1"; exit 2 ;;
  esac
done
[ -d "$build" ] && [ -d "$source" ] && [ -x "$lab" ] && [ -n "$generator" ] || {
  echo "usage: package_test.sh --build DIR --source DIR --lab QURO_LAB --generator GEN ..."
  exit 2
}
# shellcheck source=testlib.sh
. "$here/testlib.sh"

prefix=$scratch/prefix
if [ -n "$toolchain" ]; then
  exe=.exe
  files=(include/zmquro.h include/zmquro_errors.h include/zmquro_explain.h bin/zmquro.dll
         lib/libzmquro.dll.a bin/zmquro_explain.dll lib/libzmquro_explain.dll.a
         bin/MORVEncode64.dll bin/quro-query.exe lib/cmake/zmquro/zmquroConfig.cmake
         lib/cmake/zmquro/zmquroConfigVersion.cmake lib/cmake/zmquro/zmquroTargets.cmake
         lib/pkgconfig/zmquro.pc lib/pkgconfig/zmquro_explain.pc)
  # The import libraries for Microsoft's linker, when this build could make
  # them (llvm-dlltool; the release packages insist on them).
  if grep -q '^ZMQURO_LLVM_DLLTOOL:FILEPATH=/' "$build/CMakeCache.txt"; then
    files+=(lib/zmquro.lib lib/zmquro.def lib/zmquro_explain.lib lib/zmquro_explain.def)
  fi
else
  exe=""
  files=(include/zmquro.h include/zmquro_errors.h include/zmquro_explain.h lib/libzmquro.so
         lib/libzmquro_explain.so lib/MORVEncode64.so
         bin/quro-query bin/quro-lab share/zmquro/default.json share/man/man1/quro-query.1.gz
         share/man/man1/quro-lab.1.gz share/doc/zmquro/LICENSE
         share/doc/zmquro/THIRD-PARTY-NOTICES.txt lib/cmake/zmquro/zmquroConfig.cmake
         lib/cmake/zmquro/zmquroConfigVersion.cmake lib/cmake/zmquro/zmquroTargets.cmake
         lib/pkgconfig/zmquro.pc lib/pkgconfig/zmquro_explain.pc)
fi

# build_project SRC DIR ARGS...: configures and builds the CMake project SRC
# into DIR with extra cmake arguments.
build_project() {
  local src=$1 dir=$2
  shift 2
  local args=(-S "$src" -B "$dir" -G "$generator" -DCMAKE_BUILD_TYPE=Release)
  [ -n "$cc" ] && [ -z "$toolchain" ] && args+=(-DCMAKE_C_COMPILER="$cc")
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  if cmake "${args[@]}" "$@" >"$dir.log" 2>&1 && cmake --build "$dir" >>"$dir.log" 2>&1; then
    return 0
  fi
  cat "$dir.log"
  return 1
}
# build_example DIR ARGS...: examples/ into DIR.
build_example() { build_project "$source/examples" "$@"; }

# ---- install ----------------------------------------------------------------
if cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  ok "cmake --install into a fresh prefix"
else
  not_ok "cmake --install into a fresh prefix" "$(cat "$scratch/install.log")"
  finish
fi
missing=()
for f in "${files[@]}"; do [ -e "$prefix/$f" ] || missing+=("$f"); done
check_eq "the installed tree holds headers, libraries, tools and package files" "" \
  "${missing[*]:-}"
if [ -z "$toolchain" ]; then
  check_has "man -l opens the installed quro-lab.1.gz" "QURO-LAB(1)" \
    "$(MANWIDTH=80 man -l "$prefix/share/man/man1/quro-lab.1.gz" 2>&1 | head -n 1)"
fi

lab_start "$lab" "$here/lab.json"
want=$(printf '127.0.0.1:%d\n127.0.0.1:%d' "${GATEWAY[1]}" "${GATEWAY[0]}")

# ---- find_package(zmquro) from the installed tree -----------------------------
# A cross build searches packages only below its root path, so the package is
# named by its directory there.
if [ -n "$toolchain" ]; then
  where=(-Dzmquro_DIR="$prefix/lib/cmake/zmquro")
else
  where=(-DCMAKE_PREFIX_PATH="$prefix")
fi
if build_example "$scratch/hello" "${where[@]}"; then
  ok "examples/ builds against the installed package"
  run "$scratch/hello/hello$exe" 127.0.0.1 "${PORTAL[0]}" 801
  check_eq "hello: exit status" 0 "$rc"
  check_eq "hello prints the gateways" "$want" "$out"
  run "$scratch/hello/hello$exe" 127.0.0.1 "${PORTAL[1]}" 801
  check_eq "hello with a refusing portal: exit status" 1 "$rc"
  check_has "hello with a refusing portal: the code" "error 0x100F" "$err"
  run "$scratch/hello/explain$exe" 127.0.0.1 "${PORTAL[1]}" 801
  check_eq "explain with a refusing portal: exit status" 1 "$rc"
  check_has "explain with a refusing portal: the code and its cause" \
    "explain: error 0x100F, caused by 0x100E" "$err"
  check_has "explain with a refusing portal: where and which step" \
    "explain: where: portal 127.0.0.1:${PORTAL[1]}; step: connection" "$err"
  check_has "explain with a refusing portal: why" "connection refused" "$err"
else
  not_ok "examples/ builds against the installed package"
fi

# ---- the README's CMake lines, with the explanation ----------------------------
# Its cmake blocks (find_package and the targets) make a program of
# examples/explain.c; on Windows it gets the DLLs the README says to ship.
readme_app=$scratch/readme-app
mkdir -p "$readme_app"
cp "$source/examples/explain.c" "$readme_app/app.c"
{
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(readme_app LANGUAGES C)\n'
  printf 'add_executable(app app.c)\n'
  awk '/^```cmake$/{f=1; next} f && /^```$/{f=0} f' "$source/README.md"
} >"$readme_app/CMakeLists.txt"
check_has "the README names the explanation library's CMake target" \
  "zmquro::zmquro_explain" "$(cat "$readme_app/CMakeLists.txt")"
if build_project "$readme_app" "$scratch/readme-app-build" "${where[@]}"; then
  ok "the README's CMake lines build a program with the explanation"
  if [ -n "$toolchain" ]; then
    for f in zmquro.dll MORVEncode64.dll zmquro_explain.dll; do
      cp "$prefix/bin/$f" "$scratch/readme-app-build/"
    done
  fi
  run "$scratch/readme-app-build/app$exe" 127.0.0.1 "${PORTAL[1]}" 801
  check_eq "the README's program explains a refusing portal" \
    "1 explain: error 0x100F, caused by 0x100E" "$rc $(printf '%s\n' "$err" | head -n 1)"
else
  not_ok "the README's CMake lines build a program with the explanation"
fi

# ---- the installed quro-query ---------------------------------------------------
run "$prefix/bin/quro-query$exe" --portal "127.0.0.1:${PORTAL[0]}" --customer 801 --json
check_eq "installed quro-query: exit status" 0 "$rc"
check_has "installed quro-query finds the installed library" "\"port\": ${GATEWAY[1]}" "$out"

# ---- find_package(zmquro) from the build tree ---------------------------------
if build_example "$scratch/hello-build-tree" -Dzmquro_DIR="$build"; then
  ok "examples/ builds against the build tree's package"
  run "$scratch/hello-build-tree/hello$exe" 127.0.0.1 "${PORTAL[0]}" 801
  check_eq "hello from the build tree's package prints the gateways" "$want" "$out"
else
  not_ok "examples/ builds against the build tree's package"
fi

# ---- pkg-config -------------------------------------------------------------
if [ -z "$toolchain" ] && command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  flags=$(pkg-config --cflags --libs zmquro)
  check_eq "pkg-config knows the version" \
    "$(sed -n 's/^project(zmquro VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")" \
    "$(pkg-config --modversion zmquro)"
  # shellcheck disable=SC2086
  if "${cc:-cc}" -std=c99 -Wall -Wextra -pedantic -o "$scratch/hello-pc" \
      "$source/examples/hello.c" $flags 2>"$scratch/pc.log"; then
    ok "hello.c builds with the pkg-config flags ($flags)"
    # No LD_LIBRARY_PATH: the flags' run path finds the library.
    out=$(cd "$(mktemp -d "$scratch/run.XXXXXX")" &&
      env -u LD_LIBRARY_PATH "$scratch/hello-pc" 127.0.0.1 "${PORTAL[0]}" 801)
    check_eq "hello built with pkg-config starts and prints the gateways" "$want" "$out"
  else
    not_ok "hello.c builds with the pkg-config flags ($flags)" "$(cat "$scratch/pc.log")"
  fi
  # The explanation library by the README's link line.
  line='cc app.c $(pkg-config --cflags --libs zmquro_explain)'
  check_has "the README links the explanation library with pkg-config" "$line" \
    "$(cat "$source/README.md")"
  check_eq "pkg-config knows zmquro_explain, of the same version" "$(pkg-config --modversion zmquro)" \
    "$(pkg-config --modversion zmquro_explain 2>&1)"
  # Its own directories, not only the ones zmquro's module brings along.
  check_eq "zmquro_explain.pc names the installed header and library" "yes yes" \
    "$([ -f "$(pkg-config --variable=includedir zmquro_explain)/zmquro_explain.h" ] && echo yes) $(
      [ -e "$(pkg-config --variable=libdir zmquro_explain)/libzmquro_explain.so" ] && echo yes)"
  flags=$(pkg-config --cflags --libs zmquro_explain)
  # shellcheck disable=SC2086
  if "${cc:-cc}" -std=c99 -Wall -Wextra -pedantic -o "$scratch/explain-pc" \
      "$source/examples/explain.c" $flags 2>"$scratch/pc.log"; then
    ok "explain.c builds with the README's line ($flags)"
    run env -u LD_LIBRARY_PATH "$scratch/explain-pc" 127.0.0.1 "${PORTAL[1]}" 801
    check_eq "explain built with pkg-config starts by its run path and explains a refusing portal" \
      "1 explain: error 0x100F, caused by 0x100E" "$rc $(printf '%s\n' "$err" | head -n 1)"
  else
    not_ok "explain.c builds with the README's line ($flags)" "$(cat "$scratch/pc.log")"
  fi
  # The README's example (it talks to the demo's fixed portal, so it is only
  # built here).
  awk '/^```c$/{f=1; next} f && /^```$/{exit} f' "$source/README.md" >"$scratch/readme.c"
  # shellcheck disable=SC2086
  if "${cc:-cc}" -std=c99 -Wall -Wextra -pedantic -Werror -o "$scratch/readme" \
      "$scratch/readme.c" $flags 2>"$scratch/readme.log"; then
    ok "the README's C example builds against the installed package"
  else
    not_ok "the README's C example builds against the installed package" \
      "$(cat "$scratch/readme.c" "$scratch/readme.log")"
  fi
fi

# ---- a missing encoding library, in the loader's own words --------------------
# Last: it takes the encoding library out of the installed tree.
if [ -n "$toolchain" ]; then
  rm -f "$prefix/bin/MORVEncode64.dll"
  # Windows names no missing dependency: the system's text and number.
  missing_says="error 126"
else
  rm -f "$prefix/lib/MORVEncode64.so"
  missing_says="MORVEncode64.so"
fi
run "$prefix/bin/quro-query$exe" --portal "127.0.0.1:${PORTAL[0]}" --customer 801
check_eq "without the encoding library: exit status 3" 3 "$rc"
check_has "without the encoding library: the loader's reason" "$missing_says" "$err"
finish
