#!/usr/bin/env bash
# The Windows .zip made from a build-win folder, unpacked into a scratch
# folder: it holds the programs, each with its icon, version information and
# manifest, the users' README, the MIT licence and the licences of what the
# programs carry from others, and the batch program from it converts a small
# STL under wine to the very bytes the Linux build writes for it.
#
#   test_zip_package.sh CPACK OBJDUMP VERSION BUILD_DIR EXPECTED.wrl PROGRAM.exe...
set -euo pipefail
cpack=$1 objdump=$2 version=$3 build=$4 expected=$5
shift 5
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

for file in "${programs[@]}" README.txt LICENSE.txt \
  licences/LGPL-2.1.txt licences/vga-glyphs.txt licences/mingw-w64-runtime.txt licences/zlib.txt; do
  [[ -f $root/$file ]] || fail "$file is not in the package"
done
[[ -e $root/README.md ]] && fail "the developers' README is in the package"

# Each text is the one it is named for: holds() fails unless FILE has TEXT.
holds() {
  [[ -f $root/$1 ]] && grep -qF -- "$2" "$root/$1" || fail "$1 does not hold \"$2\""
}
holds README.txt stl2wrl.exe
holds README.txt stl2wrl-batch.exe
holds README.txt "--out-dir"
holds LICENSE.txt "MIT License"
holds licences/LGPL-2.1.txt "GNU LESSER GENERAL PUBLIC LICENSE"
holds licences/LGPL-2.1.txt "Version 2.1, February 1999"
holds licences/vga-glyphs.txt "The LGPL VGABios developers Team"
holds licences/vga-glyphs.txt "LGPL-2.1"
holds licences/mingw-w64-runtime.txt "mingw-w64-libraries/winpthreads"
holds licences/mingw-w64-runtime.txt "mingw-w64-crt"
holds licences/zlib.txt "Jean-loup Gailly and Mark Adler"

# The resources, by their types in the resource directory: 3 an icon, 0xe
# the group that names it, 0x10 the version information, 0x18 the manifest.
# Whether FILE holds TEXT in UTF-16, as version information keeps its texts.
has_utf16() {
  perl -0777 -e 'my $text = join("", map { $_ . "\0" } split(//, $ARGV[1]));
                 local $/; open(my $f, "<:raw", $ARGV[0]) or exit 2;
                 exit(index(<$f>, $text) < 0 ? 1 : 0)' "$1" "$2"
}
for program in "${programs[@]}"; do
  exe=$root/$program
  [[ -f $exe ]] || continue
  types=$("$objdump" -p "$exe" | sed -n '/The .rsrc Resource Directory/,$p' |
    grep -E '^[0-9a-f]{3}   Entry: ID: ' | awk '{print $4}' | tr -d ',' | tr '\n' ' ')
  for type in 0x000003 0x00000e 0x000010 0x000018; do
    [[ " $types " == *" $type "* ]] || fail "$program has no resource of type $type (has: $types)"
  done
  has_utf16 "$exe" "$version" || fail "$program does not give its version $version"
  has_utf16 "$exe" "Tavrinock Software" || fail "$program does not name its maker"
  grep -qaF "longPathAware" "$exe" || fail "$program does not declare long paths"
done
if [[ -f $root/stl2wrl.exe ]]; then
  grep -qaF "PerMonitorV2" "$root/stl2wrl.exe" || fail "stl2wrl.exe does not declare DPI awareness"
fi

# Two facets with exact, asymmetric corners: each point line shows them.
perl -e 'print pack("a80 V", "zip package test", 2);
         print pack("f< f< f< f< f< f< f< f< f< f< f< f< v", 0,0,1, 0,0,0, 2.5,0,0, 0,1,-3, 0);
         print pack("f< f< f< f< f< f< f< f< f< f< f< f< v", 0,0,1, 1,1,1, -0.5,4,0, 7,0,1e-3, 0);' \
  >"$work/in.stl"
batch=$root/stl2wrl-batch.exe
wine_run=$(cd "$(dirname "$0")/../../tools" && pwd)/wine_run
if [[ -f $batch ]]; then
  (cd "$work" && "$wine_run" "$batch" in.stl out.wrl >"$work/stdout" 2>"$work/stderr") ||
    { cat "$work/stderr" >&2; fail "stl2wrl-batch.exe ended with status $?"; }
  cmp -s "$work/out.wrl" "$expected" || fail "stl2wrl-batch.exe wrote other bytes than the Linux build"
fi

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the package holds ${#programs[@]} program(s) with their resources, the README and the licences; its batch program converts as on Linux"
