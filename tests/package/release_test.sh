#!/usr/bin/env bash
# The release packages of scripts/package as a terminal team receives them,
# unpacked and used with nothing from the build tree:
#   - the Windows SDK zip: its contents; the DLLs' exports, imports, version
#     resources, debug links, ASLR, DEP and high-entropy flags; an address of
#     the stripped zmquro.dll read back to its source line through the debug
#     zip; each PDB matched to its binary by GUID and age; MORVEncode64.dll
#     relinked from the zip's LGPL material and used; a consumer compiled by
#     clang-cl for the MSVC target and linked by lld-link against the zip's
#     zmquro.lib, and again with the explanation against zmquro.lib and
#     zmquro_explain.lib (which does not start without zmquro_explain.dll),
#     the MinGW consumers of the zip's examples/ (CMake package from the
#     zip), and the zip's quro-query.exe, all run under Wine against a
#     quro-lab of their own;
#   - the three .deb files: lintian (no error, no warning without its
#     override), then unpacked into a scratch root (dpkg-deb -x): copyright,
#     SONAME, links, exports, the hardening of every binary (readelf, nm),
#     the man pages (man -l), pkg-config; its examples built with pkg-config
#     (zmquro, zmquro_explain) and run; its quro-query against its quro-lab;
#   - the debug tarball: gdb finds the library's debug file by build id;
#   - the .tar.gz: the same library files, man page, licence and notices.
#
#   release_test.sh --dist DIR --lab QURO_LAB [--wineprefix DIR]
#
# --wineprefix: a Wine prefix to use (and keep), default one in the scratch
# directory. Prints one line per check and "N passed, N failed".
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
dist="" lab="" wineprefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dist) dist=$2; shift 2 ;;
    --lab) lab=$2; shift 2 ;;
    --wineprefix) wineprefix=$2; shift 2 ;;
    *) echo "unknown argument $1"; exit 2 ;;
  esac
done
[ -d "$dist" ] && [ -x "$lab" ] || {
  echo "usage: release_test.sh --dist DIR --lab QURO_LAB [--wineprefix DIR]"
  exit 2
}
# shellcheck source=../tools/testlib.sh
. "$source_root/tests/tools/testlib.sh"

version=$(sed -n 's/^project(zmquro VERSION \([0-9.]*\).*/\1/p' "$source_root/CMakeLists.txt")
name=zmquro-$version-win64
objdump=x86_64-w64-mingw32-objdump
debs=(libzmquro1 libzmquro-dev zmquro-tools)
for f in "$name.zip" "$name-debug.zip" "${debs[@]/%/_${version}_amd64.deb}" \
  "zmquro-$version-linux-x86_64.tar.gz" "zmquro-$version-linux-x86_64-debug.tar.gz"; do
  [ -f "$dist/$f" ] || not_ok "dist/ holds $f"
done
[ "$failed" -eq 0 ] || finish

# ---- Wine: one persistent server for the programs below ------------------------
wineprefix=${wineprefix:-$scratch/wineprefix}
mkdir -p "$wineprefix"
wineprefix=$(cd "$wineprefix" && pwd)
stop() {
  WINEPREFIX="$wineprefix" wineserver -k >/dev/null 2>&1
  cleanup
}
trap stop EXIT
WINEPREFIX="$wineprefix" WINEDEBUG=-all wineserver -p
wine=("$source_root/scripts/wine-run" --prefix "$wineprefix")
"${wine[@]}" cmd /c exit >/dev/null 2>&1 || true

# run_wine PROGRAM ARGS...: testlib's run, under Wine.
run_wine() {
  local runner=("${wine[@]}")
  run "$@"
}

# Runs a build step quietly; on failure shows its output.
step() {
  local what=$1
  shift
  if "$@" >"$scratch/step.log" 2>&1; then
    ok "$what"
    return 0
  fi
  not_ok "$what" "$(cat "$scratch/step.log")"
  return 1
}

lab_start "$lab" "$source_root/tests/tools/lab.json"
want=$(printf '127.0.0.1:%d\n127.0.0.1:%d' "${GATEWAY[1]}" "${GATEWAY[0]}")
# The names of a .def's EXPORTS section, one a line, sorted.
def_names() { sed -n '/^EXPORTS/,$p' "$1" | sed 1d | awk '{print $1}' | sort; }
five=$(def_names "$source_root/src/zmquro.def")

# ---- the Windows SDK zip ----------------------------------------------------------
win=$scratch/win
unzip -q "$dist/$name.zip" -d "$win"
sdk=$win/$name
unzip -q "$dist/$name-debug.zip" -d "$scratch/win-debug"
debug_bin=$scratch/win-debug/$name/bin
# The binaries the zip ships; each is checked alike below.
win_bins=(zmquro.dll MORVEncode64.dll zmquro_explain.dll quro-query.exe)
missing=()
for f in bin/zmquro.dll bin/MORVEncode64.dll bin/quro-query.exe \
  bin/zmquro_explain.dll lib/libzmquro_explain.dll.a include/zmquro_explain.h \
  examples/explain.c lib/zmquro_explain.lib lib/zmquro_explain.def \
  lib/zmquro.lib lib/libzmquro.dll.a lib/zmquro.def \
  lib/cmake/zmquro/zmquroConfig.cmake lib/pkgconfig/zmquro.pc lib/pkgconfig/zmquro_explain.pc \
  include/zmquro.h include/zmquro_errors.h docs/abi.md examples/hello.c \
  examples/CMakeLists.txt README.md CHANGELOG.md LICENSE THIRD-PARTY-NOTICES.txt \
  lgpl/MORVEncode64/RELINK.txt; do
  [ -e "$sdk/$f" ] || missing+=("$f")
done
check_eq "the zip holds bin/, lib/, include/, docs/, examples/, lgpl/, README, CHANGELOG, licence, notices" "" \
  "${missing[*]:-}"
check_has "the CHANGELOG has this version" "## $version " "$(cat "$sdk/CHANGELOG.md")"

# Export names of a DLL, one a line.
export_names() {
  "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p'
}
# The count in the objdump -p line that starts with TEXT (hex, leading zeros kept).
table_count() {
  "$objdump" -p "$1" | awk -v t="$2" 'index($0, t) == 2 { print $NF; exit }'
}
check_eq "zmquro.dll exports exactly the five names of zmquro.def" "$five" \
  "$(export_names "$sdk/bin/zmquro.dll" | sort)"
check_eq "zmquro_explain.dll exports QURO_ExplainLastCall alone" "QURO_ExplainLastCall" \
  "$(export_names "$sdk/bin/zmquro_explain.dll")"
check_eq "the shipped zmquro.def names the five functions" "$five" "$(def_names "$sdk/lib/zmquro.def")"
check_eq "the shipped zmquro_explain.def names QURO_ExplainLastCall alone" "QURO_ExplainLastCall" \
  "$(def_names "$sdk/lib/zmquro_explain.def")"
check_eq "MORVEncode64.dll exports four ordinals and no name" "00000004 00000000" \
  "$(table_count "$sdk/bin/MORVEncode64.dll" "Export Address Table") $(table_count \
    "$sdk/bin/MORVEncode64.dll" "[Name Pointer/Ordinal] Table")"

# The value after NAME in a version resource (its texts are UTF-16).
field() { printf '%s\n' "$resource" | grep -A1 -x "$1" | sed -n 2p; }
for f in "${win_bins[@]}"; do
  bin=$sdk/bin/$f
  imports=$("$objdump" -p "$bin" | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')
  if printf '%s' "$imports" | grep -qiE 'lib[a-z0-9_-]*\.dll|gcc|stdc\+\+|pthread|gcrypt|gpg'; then
    not_ok "$f imports only system DLLs" "imports: $imports"
  else
    ok "$f imports only system DLLs ($imports)"
  fi
  resource=$(strings -el "$bin")
  check_eq "$f: FileVersion, ProductVersion, ProductName, OriginalFilename" \
    "$version $version zmquro $f" \
    "$(field FileVersion) $(field ProductVersion) $(field ProductName) $(field OriginalFilename)"
  [ -n "$(field FileDescription)" ] || not_ok "$f: a FileDescription"
  sections=$("$objdump" -h "$bin" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
  check_eq "$f is stripped and links its debug file" ".gnu_debuglink" \
    "$(printf '%s\n' "$sections" | grep -E '^\.(debug|gnu_debuglink)' | tr '\n' ' ' | sed 's/ $//')"
  # The link: the debug file's name, NUL-padded, then its CRC.
  x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink="$scratch/link" "$bin" "$scratch/copy"
  link=$(tr '\0' '\n' <"$scratch/link" | head -n 1)
  check_eq "$f: the link names $f.debug, which the debug zip holds" "$f.debug yes" \
    "$link $([ -f "$debug_bin/$link" ] && echo yes || echo no)"
done
check_eq "the zip's binaries are smaller than 2 MB each" "" \
  "$(find "$sdk/bin" -type f -size +2M -printf '%f ')"

# The debug zip joins the SDK; an exported function's address in the stripped
# DLL reads back to its source line through the debug file.
check_eq "the debug zip holds the SDK's folder with bin/*.debug and bin/*.pdb alone" \
  "MORVEncode64.dll.debug MORVEncode64.pdb quro-query.exe.debug quro-query.pdb zmquro.dll.debug zmquro.pdb zmquro_explain.dll.debug zmquro_explain.pdb" \
  "$(cd "$scratch/win-debug" && find . -type f | sed "s|^\./$name/bin/||" | sort | tr '\n' ' ' |
    sed 's/ $//')"
unzip -q -o "$dist/$name-debug.zip" -d "$win"
dbg=$sdk/bin/zmquro.dll.debug
if [ -f "$dbg" ]; then
  base=$("$objdump" -p "$sdk/bin/zmquro.dll" | awk '$1 == "ImageBase" { print $2 }')
  index=$(export_names "$sdk/bin/zmquro.dll" | grep -nx QURO_GetSwitchList | cut -d: -f1)
  rva=$("$objdump" -p "$sdk/bin/zmquro.dll" |
    awk -v i=$((index - 1)) '$0 ~ /Export RVA/ && $0 ~ "\\[ *" i "\\] \\+base" { print $(NF-2) }')
  address=$(printf '%x' $((0x$base + 0x$rva)))
  check_eq "the debug file has QURO_GetSwitchList where the stripped DLL exports it" "$address" \
    "$(x86_64-w64-mingw32-nm "$dbg" | awk '$3 == "QURO_GetSwitchList" { sub(/^0+/, "", $1); print $1 }')"
  check_has "that address reads back to its source line" "src/api/exports.cpp:" \
    "$(x86_64-w64-mingw32-addr2line -e "$dbg" "0x$address")"
else
  not_ok "the debug zip holds bin/zmquro.dll.debug"
fi

# Each PDB is the one its binary names: the CodeView record's file name, GUID
# and age are the PDB's own (its GUID printed with the first three fields
# little-endian), and it has the binary's public symbols.
pdb_id() {
  llvm-pdbutil dump -summary "$1" | awk '$1 == "GUID:" { g = $2 } $1 == "Age:" { a = $2 }
    END { gsub(/[{}-]/, "", g); print g, a }'
}
binary_pdb_id() {
  llvm-readobj --coff-debug-directory "$1" | awk '/PDBGUID:/ { sub(/.*\(/, ""); sub(/\).*/, "");
      n = split($0, b, " "); g = b[4] b[3] b[2] b[1] b[6] b[5] b[8] b[7]
      for (i = 9; i <= n; i++) g = g b[i] }
    /PDBAge:/ { a = $2 } /PDBFileName:/ { f = $2 } END { print f, g, a }'
}
for f in "${win_bins[@]}"; do
  pdb=${f%.*}.pdb
  check_eq "$f names $pdb by GUID and age, and the debug zip's $pdb is that one" \
    "$(binary_pdb_id "$sdk/bin/$f")" "$pdb $(pdb_id "$debug_bin/$pdb" 2>&1)"
done
check_has "zmquro.pdb has the public symbol QURO_GetSwitchList" "\`QURO_GetSwitchList\`" \
  "$(llvm-pdbutil dump -publics "$debug_bin/zmquro.pdb" 2>&1)"
check_eq "the stack protector adds only ADVAPI32.dll (its guard's random value) to the imports" \
  "ADVAPI32.dll KERNEL32.dll msvcrt.dll WS2_32.dll MORVEncode64.dll|ADVAPI32.dll KERNEL32.dll msvcrt.dll zmquro_explain.dll" \
  "$(for f in zmquro.dll quro-query.exe; do "$objdump" -p "$sdk/bin/$f" | sed -n 's/^\tDLL Name: //p' |
    tr '\n' ' ' | sed 's/ $//'; printf '|'; done | sed 's/|$//')"
check_eq "the DLLs and the tool keep ASLR, DEP and high-entropy addresses" "" \
  "$(for f in "${win_bins[@]}"; do
    c=$("$objdump" -p "$sdk/bin/$f" | sed -n '/^DllCharacteristics/,/^SizeOf/p')
    for w in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
      printf '%s' "$c" | grep -q "$w" || printf '%s ' "$f:$w"
    done
  done)"

# ---- the LGPL relinking material -------------------------------------------------
kit=$scratch/relink
cp -r "$sdk/lgpl/MORVEncode64" "$kit"
relink=$(sed -n '/^  x86_64-w64-mingw32-g++-posix/,/^$/p' "$kit/RELINK.txt" | tr -d '\\\n' |
  sed "s|PATH/TO/|/usr/x86_64-w64-mingw32/lib/|g")
if step "RELINK.txt's command links the kit with the system's libgcrypt" \
  bash -c "cd '$kit' && $relink"; then
  check_eq "the relinked MORVEncode64.dll exports four ordinals and no name" "00000004 00000000" \
    "$(table_count "$kit/MORVEncode64.dll" "Export Address Table") $(table_count \
      "$kit/MORVEncode64.dll" "[Name Pointer/Ordinal] Table")"
  cp "$sdk/bin/zmquro.dll" "$sdk/bin/zmquro_explain.dll" "$sdk/bin/quro-query.exe" "$kit/"
  run_wine "$kit/quro-query.exe" --portal "127.0.0.1:${PORTAL[0]}" --customer 801 --json
  check_has "quro-query.exe answers through the relinked MORVEncode64.dll" \
    "\"port\": ${GATEWAY[1]}" "$out"
fi

# ---- a consumer built with Microsoft's toolchain conventions --------------------
msvc=$scratch/msvc
mkdir -p "$msvc"
# msvc_compile NAME [CL-OPTIONS...]: msvc_hello.c into NAME.obj, against the
# zip's include/.
msvc_compile() {
  local name=$1
  shift
  clang-cl-14 --target=x86_64-pc-windows-msvc /nologo /c /O1 /GS- /Zl /W4 /WX "$@" \
    "-I$sdk/include" "-Fo$msvc/$name.obj" -- "$here/msvc_hello.c"
}
# msvc_link NAME LIB...: NAME.obj with the import libraries into NAME.exe.
msvc_link() {
  local name=$1
  shift
  lld-link /nologo /subsystem:console /nodefaultlib /entry:mainCRTStartup "$msvc/$name.obj" \
    "$@" "$msvc/kernel32.lib" "/out:$msvc/$name.exe"
}
# The names NAME.exe imports from DLL, sorted, on one line.
msvc_imports() {
  "$objdump" -p "$msvc/$1.exe" | sed -n "/DLL Name: $2/,/^\$/s/^.*\(QURO_[A-Za-z]*\)\$/\1/p" |
    sort | tr '\n' ' ' | sed 's/ $//'
}
if step "clang-cl compiles a consumer against the zip's include/ for the MSVC target" \
  msvc_compile msvc_hello &&
  step "llvm-dlltool makes kernel32.lib" \
    llvm-dlltool -m i386:x86-64 -d "$here/kernel32.def" -l "$msvc/kernel32.lib" &&
  step "lld-link links it against the zip's zmquro.lib" \
    msvc_link msvc_hello "$sdk/lib/zmquro.lib"; then
  check_eq "the consumer imports zmquro.dll by name" \
    "QURO_ExitInstance QURO_GetSwitchList QURO_InitInstance" "$(msvc_imports msvc_hello zmquro.dll)"
  cp "$sdk/bin/zmquro.dll" "$sdk/bin/MORVEncode64.dll" "$msvc/"
  run_wine "$msvc/msvc_hello.exe" 127.0.0.1 "${PORTAL[0]}" 801
  check_status "the MSVC-style consumer: exit status" 0
  check_eq "the MSVC-style consumer prints the gateways under Wine" "$want" "$out"
  run_wine "$msvc/msvc_hello.exe" 127.0.0.1 "${PORTAL[1]}" 801
  check_eq "the MSVC-style consumer with a refusing portal: the code" \
    "1 msvc_hello: error 0x100F" "$rc $err"

  # The same program with the explanation: zmquro_explain.lib beside
  # zmquro.lib, and zmquro_explain.dll beside the program.
  if step "clang-cl compiles the consumer with the explanation (zmquro_explain.h)" \
    msvc_compile msvc_explain /DMSVC_HELLO_EXPLAIN &&
    step "lld-link links it against the zip's zmquro.lib and zmquro_explain.lib" \
      msvc_link msvc_explain "$sdk/lib/zmquro.lib" "$sdk/lib/zmquro_explain.lib"; then
    check_eq "the explaining consumer imports QURO_ExplainLastCall from zmquro_explain.dll" \
      "QURO_ExplainLastCall" "$(msvc_imports msvc_explain zmquro_explain.dll)"
    run_wine "$msvc/msvc_explain.exe" 127.0.0.1 "${PORTAL[0]}" 801
    check_eq "without zmquro_explain.dll beside it, the explaining consumer does not start" \
      "no-start" "$([ "$rc" -ne 0 ] && [ "$rc" -ne 1 ] && [ -z "$out" ] && echo no-start ||
        echo "status $rc, output $out")"
    cp "$sdk/bin/zmquro_explain.dll" "$msvc/"
    run_wine "$msvc/msvc_explain.exe" 127.0.0.1 "${PORTAL[0]}" 801
    check_eq "with the three DLLs it starts and prints the gateways under Wine" "0 $want" "$rc $out"
    run_wine "$msvc/msvc_explain.exe" 127.0.0.1 "${PORTAL[1]}" 801
    check_eq "the explaining consumer with a refusing portal: the code, its cause, peer and step" \
      "1|msvc_hello: error 0x100F|msvc_hello: caused by 0x100E|msvc_hello: where: portal 127.0.0.1:${PORTAL[1]}; step: connection" \
      "$rc|$(printf '%s\n' "$err" | head -n 3 | tr '\n' '|' | sed 's/|$//')"
    check_has "... and why, in QURO_ExplainLastCall's sentence" "connection refused" "$err"
  fi
fi

# ---- the MinGW consumer: examples/ of the zip, with the zip's CMake package --------
mingw=$scratch/hello-mingw
if step "the zip's examples/ builds with MinGW against the zip's CMake package" \
  cmake -S "$sdk/examples" -B "$mingw" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$source_root/cmake/mingw-w64-x86_64.cmake" \
  -Dzmquro_DIR="$sdk/lib/cmake/zmquro" &&
  step "... and links" cmake --build "$mingw"; then
  check_eq "the MinGW consumer uses the zip's DLL" \
    "$(md5sum <"$sdk/bin/zmquro.dll")" "$(md5sum <"$mingw/zmquro.dll")"
  run_wine "$mingw/hello.exe" 127.0.0.1 "${PORTAL[0]}" 801
  check_status "the MinGW consumer: exit status" 0
  check_eq "the MinGW consumer prints the gateways under Wine" "$want" "$out"
  run_wine "$mingw/explain.exe" 127.0.0.1 "${PORTAL[1]}" 801
  check_eq "the MinGW explain.exe (zmquro::zmquro_explain) with a refusing portal: code and cause" \
    "1 explain: error 0x100F, caused by 0x100E" "$rc $(printf '%s\n' "$err" | head -n 1)"
fi

# ---- the zip's quro-query.exe ---------------------------------------------------
run_wine "$sdk/bin/quro-query.exe" --version
check_eq "quro-query.exe --version" "0 quro-query (zmquro) $version" "$rc $out"
run_wine "$sdk/bin/quro-query.exe" --portal "127.0.0.1:${PORTAL[0]}" --customer 801 --json
check_has "quro-query.exe finds the zip's DLL beside it" "\"port\": ${GATEWAY[1]}" "$out"

# ---- the .deb, unpacked into a scratch root ----------------------------------------
root=$scratch/root
for d in "${debs[@]}"; do dpkg-deb -x "$dist/${d}_${version}_amd64.deb" "$root"; done
usr=$root/usr
# The binaries the .deb files ship; each is checked alike below.
linux_bins=("$usr/lib/libzmquro.so.$version" "$usr/lib/MORVEncode64.so"
  "$usr/lib/libzmquro_explain.so.$version" "$usr/bin/quro-query" "$usr/bin/quro-lab")
deb_files=()
for d in "${debs[@]}"; do deb_files+=("$dist/${d}_${version}_amd64.deb"); done
lintian=$(lintian --tag-display-limit 0 "${deb_files[@]}" 2>&1)
check_eq "lintian: no error, every warning fixed or overridden" "" \
  "$(printf '%s\n' "$lintian" | grep -E '^[EW]: ' || true)"
check_eq "each package's copyright names zmquro's licence (machine-readable)" "" \
  "$(for d in "${debs[@]}"; do
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
      "$usr/share/doc/$d/copyright" && grep -q '^License: Expat' "$usr/share/doc/$d/copyright" ||
      printf '%s ' "$d"
  done)"
# Hardening: full RELRO, the stack protector and fortified calls in every
# binary, position-independent executables.
check_eq "every Linux binary: BIND_NOW, GNU_RELRO, __stack_chk_fail, *_chk calls; PIE tools" "" \
  "$(for f in "${linux_bins[@]}"; do
    readelf -d "$f" | grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' || printf '%s ' "${f##*/}:now"
    readelf -lW "$f" | grep -q GNU_RELRO || printf '%s ' "${f##*/}:relro"
    nm -D "$f" | grep -q ' U __stack_chk_fail' || printf '%s ' "${f##*/}:stack-protector"
    nm -D "$f" | grep -qE ' U __[a-z_]+_chk(@|$)' || printf '%s ' "${f##*/}:fortify"
  done
  for f in quro-query quro-lab; do
    readelf -h "$usr/bin/$f" | grep -q 'Position-Independent' || printf '%s ' "$f:pie"
  done)"
for f in quro-query quro-lab; do
  check_has "man -l opens the .deb's $f.1.gz" "$(printf '%s' "$f" | tr a-z A-Z)(1)" \
    "$(MANWIDTH=80 man -l "$usr/share/man/man1/$f.1.gz" 2>&1 | head -n 1)"
done
# The debug tarball: a file per binary where gdb looks for its build id.
debug_root=$scratch/debug
mkdir -p "$debug_root"
tar -xzf "$dist/zmquro-$version-linux-x86_64-debug.tar.gz" -C "$debug_root" --strip-components=1
id=$(readelf -n "$usr/lib/libzmquro.so.$version" | sed -n 's/^ *Build ID: //p')
check_eq "the debug tarball has libzmquro.so.1's debug file under its build id" yes \
  "$([ -f "$debug_root/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] && echo yes || echo no)"
# (-iex: the directory must be set before gdb reads the library.)
check_has "gdb finds it by build id and reads QURO_GetSwitchList's source file and line" \
  "File ./src/api/exports.cpp:" \
  "$(gdb -nx -batch -iex "set debug-file-directory $debug_root/lib/debug" \
    -ex 'info functions QURO_GetSwitchList' "$usr/lib/libzmquro.so.$version" 2>&1)"
check_eq "the .deb: libzmquro.so -> libzmquro.so.1 -> libzmquro.so.$version" \
  "libzmquro.so.1 libzmquro.so.$version" \
  "$(readlink "$usr/lib/libzmquro.so") $(readlink "$usr/lib/libzmquro.so.1")"
check_eq "the .deb: SONAME libzmquro.so.1" "libzmquro.so.1" \
  "$(readelf -d "$usr/lib/libzmquro.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
check_eq "the .deb: libzmquro.so.1 exports exactly the five functions" "$five" \
  "$(nm -D --defined-only "$usr/lib/libzmquro.so.1" | awk '{print $3}' | sort)"
check_eq "the .deb: libzmquro_explain.so.1 exports QURO_ExplainLastCall alone" \
  "QURO_ExplainLastCall" \
  "$(nm -D --defined-only "$usr/lib/libzmquro_explain.so.1" 2>&1 | awk '{print $3}')"
check_eq "the .deb's binaries are stripped" "" \
  "$(for f in "${linux_bins[@]}"; do
    readelf -S "$f" | grep -qE '\.symtab|\.debug_' && printf '%s ' "${f##*/}"
  done)"
check_eq "the .deb: headers, CMake package, docs, quro-lab and its scenario" "" \
  "$(for f in include/zmquro.h include/zmquro_errors.h include/zmquro_explain.h \
    lib/cmake/zmquro/zmquroConfig.cmake share/doc/libzmquro-dev/examples/explain.c \
    lib/pkgconfig/zmquro_explain.pc lib/libzmquro_explain.so \
    share/doc/libzmquro-dev/CHANGELOG.md share/doc/libzmquro-dev/examples/hello.c bin/quro-lab \
    share/zmquro/default.json; do
    [ -e "$usr/$f" ] || printf '%s ' "$f"
  done)"
check_has "libzmquro1 depends on libgcrypt" "libgcrypt20" \
  "$(dpkg-deb -f "$dist/libzmquro1_${version}_amd64.deb" Depends)"

export PKG_CONFIG_PATH=$usr/lib/pkgconfig
# deb_example MODULE NAME: the .deb's MODULE.pc has this version, and its
# examples/NAME.c builds with MODULE's flags into $scratch/NAME-deb.
deb_example() {
  local flags
  check_eq "pkg-config: the .deb's $1.pc has this version" "$version" \
    "$(pkg-config --modversion "$1" 2>&1)"
  flags=$(pkg-config --cflags --libs "$1")
  # shellcheck disable=SC2086
  step "the .deb's $2.c builds with the pkg-config flags of $1 ($flags)" \
    cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$scratch/$2-deb" \
    "$usr/share/doc/libzmquro-dev/examples/$2.c" $flags
}
if deb_example zmquro hello; then
  run env LD_LIBRARY_PATH="$usr/lib" "$scratch/hello-deb" 127.0.0.1 "${PORTAL[0]}" 801
  check_eq "the .deb's example prints the gateways" "$want" "$out"
fi
if deb_example zmquro_explain explain; then
  run env -u LD_LIBRARY_PATH "$scratch/explain-deb" 127.0.0.1 "${PORTAL[1]}" 801
  check_eq "the .deb's explain.c starts by its run path and explains a refusing portal" \
    "1 explain: error 0x100F, caused by 0x100E" "$rc $(printf '%s\n' "$err" | head -n 1)"
fi
run "$usr/bin/quro-query" --version
check_eq "the .deb's quro-query --version" "0 quro-query (zmquro) $version" "$rc $out"
run env -u LD_LIBRARY_PATH "$usr/bin/quro-query" --portal "127.0.0.1:${PORTAL[0]}" --customer 801 --json
check_has "the .deb's quro-query finds libzmquro.so.1 through its run path" \
  "\"port\": ${GATEWAY[1]}" "$out"

# The .deb's quro-lab on a scenario of ephemeral ports; the .deb's quro-query
# pastes the address it announces.
"$usr/bin/quro-lab" --config "$source_root/tests/tools/lab.json" >"$scratch/deb-lab.out" 2>&1 &
deb_lab=$!
for _ in $(seq 1 50); do
  grep -q '^portal 2 ' "$scratch/deb-lab.out" && break
  sleep 0.1
done
deb_portal=$(awk '$1 == "portal" && $2 == 0 { print $3 }' "$scratch/deb-lab.out")
deb_portal6=$(awk '$1 == "portal" && $2 == 2 { print $3 }' "$scratch/deb-lab.out")
run "$usr/bin/quro-query" --portal "$deb_portal" --customer 801
check_eq "the .deb's quro-lab serves the .deb's quro-query" 0 "$rc"
check_has "the .deb's quro-lab announces an IPv6 listener in brackets" "[::1]:" "$deb_portal6"
run "$usr/bin/quro-query" --portal "$deb_portal6" --customer 801
check_eq "the announced IPv6 address pastes into --portal" 0 "$rc"
kill "$deb_lab" 2>/dev/null
wait "$deb_lab" 2>/dev/null

# ---- the .tar.gz -------------------------------------------------------------------
top=zmquro-$version-linux-x86_64
check_eq "the .tar.gz holds the libraries, their links and pkg-config modules, the headers and the tools" "" \
  "$(listing=$(tar tzf "$dist/$top.tar.gz")
    for f in lib/libzmquro.so lib/libzmquro.so.1 "lib/libzmquro.so.$version" lib/MORVEncode64.so \
      lib/libzmquro_explain.so lib/libzmquro_explain.so.1 "lib/libzmquro_explain.so.$version" \
      include/zmquro.h include/zmquro_explain.h lib/pkgconfig/zmquro.pc \
      lib/pkgconfig/zmquro_explain.pc bin/quro-query bin/quro-lab \
      share/zmquro/default.json share/man/man1/quro-query.1.gz share/doc/zmquro/LICENSE \
      share/doc/zmquro/THIRD-PARTY-NOTICES.txt; do
      printf '%s\n' "$listing" | grep -qx "$top/$f" || printf '%s ' "$f"
    done)"
finish
