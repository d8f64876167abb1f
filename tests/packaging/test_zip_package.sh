#!/usr/bin/env bash
# The Windows .zip made from a build-win folder, unpacked into a scratch
# folder: it holds the programs, the README and the licence, and the batch
# program from it converts a small STL under wine to the very bytes the Linux
# build writes for it.
#
#   test_zip_package.sh CPACK BUILD_DIR EXPECTED.wrl PROGRAM.exe...
set -euo pipefail
cpack=$1 build=$2 expected=$3
shift 3
programs=("$@")

work=$(mktemp -d "${TMPDIR:-/tmp}/stl2wrl-zip-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

(cd "$build" && "$cpack" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; exit 1; }
zips=("$work"/out/*.zip)
[[ ${#zips[@]} == 1 && -f ${zips[0]} ]] || { echo "FAIL: cpack made no single .zip" >&2; exit 1; }
mkdir "$work/root"
(cd "$work/root" && cmake -E tar xf "${zips[0]}")
folders=("$work"/root/*)
[[ ${#folders[@]} == 1 && -d ${folders[0]} ]] || { echo "FAIL: the .zip holds no single folder" >&2; exit 1; }
root=${folders[0]}
echo "unpacked: $(cd "$root" && ls | tr '\n' ' ')"

for file in "${programs[@]}" README.md LICENSE; do
  [[ -f $root/$file ]] || fail "$file is not in the package"
done

# Two facets with exact, asymmetric corners: each point line shows them.
perl -e 'print pack("a80 V", "zip package test", 2);
         print pack("f< f< f< f< f< f< f< f< f< f< f< f< v", 0,0,1, 0,0,0, 2.5,0,0, 0,1,-3, 0);
         print pack("f< f< f< f< f< f< f< f< f< f< f< f< v", 0,0,1, 1,1,1, -0.5,4,0, 7,0,1e-3, 0);' \
  >"$work/in.stl"
batch=$root/stl2wrl-batch.exe
if [[ -f $batch ]]; then
  (cd "$work" && wine "$batch" in.stl out.wrl >"$work/stdout" 2>"$work/stderr") ||
    { cat "$work/stderr" >&2; fail "stl2wrl-batch.exe ended with status $?"; }
  cmp -s "$work/out.wrl" "$expected" || fail "stl2wrl-batch.exe wrote other bytes than the Linux build"
fi

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the package holds ${#programs[@]} program(s), the README and the licence; its batch program converts as on Linux"
