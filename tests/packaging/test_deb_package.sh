#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch root
# and checks what a user gets: the installed programs behave as the build's
# own, the manual pages, menu entry and icon are in place, the dependencies
# cover every library the programs load, and lintian finds no error.
#
# usage: test_deb_package.sh CPACK BUILD_DIR BUILD_BATCH BUILD_WINDOW
# Exit status 77 (a skip) when a tool it needs is missing.
set -uo pipefail

cpack=$1 build=$2 build_batch=$3 build_window=$4

for tool in "$cpack" dpkg-deb dpkg-shlibdeps dpkg-query lintian desktop-file-validate \
            gzip man readelf ldconfig perl timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (tools/bootstrap installs it)"
    exit 77
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/stl2wrl-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- the package -------------------------------------------------------------
# cpack stages and writes under the scratch folder, never the source tree.
if ! (cd "$scratch" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out"); then
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$scratch"/out/*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  echo "FAIL: expected one .deb, found: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == stl2wrl ]] || fail "Package is '$(field Package)'"
[[ $(field Section) == graphics ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "Maintainer is '$(field Maintainer)'"
[[ -n $(field Description) ]] || fail "no Description"
version=$(field Version)
depends=$(field Depends)
echo "Depends: $depends"

root=$scratch/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }

# --- files in place ----------------------------------------------------------
while read -r kind path; do
  if [[ ! -f $root/$path ]]; then
    fail "$path is missing"
  elif [[ $kind == program && ! -x $root/$path ]]; then
    fail "$path is not executable"
  elif [[ $kind == gz ]] && ! gzip -t "$root/$path"; then
    fail "$path is not gzip data"
  elif [[ ! -s $root/$path ]]; then
    fail "$path is empty"
  fi
done <<'EOF'
program usr/bin/stl2wrl
program usr/bin/stl2wrl-batch
gz      usr/share/man/man1/stl2wrl.1.gz
gz      usr/share/man/man1/stl2wrl-batch.1.gz
file    usr/share/applications/stl2wrl.desktop
file    usr/share/icons/hicolor/scalable/apps/stl2wrl.svg
file    usr/share/doc/stl2wrl/copyright
gz      usr/share/doc/stl2wrl/changelog.Debian.gz
EOF

installed_version=$("$root/usr/bin/stl2wrl-batch" --version)
[[ $installed_version == "stl2wrl-batch ${version%-*}" ]] ||
  fail "stl2wrl-batch --version says '$installed_version'; the package is $version"
changelog=$root/usr/share/doc/stl2wrl/changelog.Debian.gz
[[ $(zcat "$changelog" 2>/dev/null | head -n 1) == "stl2wrl ($version) "* ]] ||
  fail "the newest changelog entry is not version $version"

# --- dependencies: every library the programs load has its package in Depends.
for program in stl2wrl stl2wrl-batch; do
  while read -r soname; do
    path=$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64|64bit/ { print $NF; exit }')
    [[ -n $path ]] || path=$(ldconfig -p | awk -v s="$soname" '$1 == s { print $NF; exit }')
    if [[ -z $path ]]; then
      fail "$program needs $soname, which this system does not have"
      continue
    fi
    owner=$( (dpkg -S "$path" || dpkg -S "$(readlink -f "$path")") 2>/dev/null | head -n 1)
    owner=${owner%%:*}
    if [[ -z $owner ]]; then
      fail "no package owns $path ($soname, needed by $program)"
    elif [[ " ${depends//[,|]/ } " != *" $owner "* ]]; then
      fail "$program needs $soname from $owner, which Depends does not name"
    fi
  done < <(readelf -d "$root/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done

# --- the installed headless program converts as the build's own does ---------
# Two facets with fractions, negatives and large and small magnitudes.
perl -e 'print pack("A80 l<", "stl2wrl package test", 2),
               pack("f<12 S<", 0, 0, 1,  0, 0, 0,  1.5, 0, 0,  0, -2.25, 0.1,  0),
               pack("f<12 S<", 0, 0, 1,  1000, 0.5, -3,  7, 8, 9,  1e-3, 2e5, -0.75,  0)' \
  >"$scratch/two_facets.stl"

run_batch() {  # program, folder, arguments...: status, stdout, stderr and output in the folder
  local program=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  cp "$scratch/two_facets.stl" "$dir/"
  (cd "$dir" && timeout 120 "$program" "$@" >stdout 2>stderr; echo $? >status)
}

# name | expected status | arguments (the output is always out.wrl)
while IFS='|' read -r name expected args; do
  read -r -a argv <<<"$args"
  run_batch "$build_batch" "$scratch/run/build/$name" "${argv[@]}"
  run_batch "$root/usr/bin/stl2wrl-batch" "$scratch/run/installed/$name" "${argv[@]}"
  for side in build installed; do
    status=$(cat "$scratch/run/$side/$name/status")
    [[ $status == "$expected" ]] || fail "$name: the $side program's status is $status, not $expected"
  done
  [[ $(head -c 15 "$scratch/run/build/$name/out.wrl" 2>/dev/null) == "#VRML V2.0 utf8" ]] ||
    fail "$name: the build's program wrote no VRML"
  for result in out.wrl stdout stderr; do
    cmp "$scratch/run/build/$name/$result" "$scratch/run/installed/$name/$result" ||
      fail "$name: the installed program's $result differs from the build's"
  done
done <<'EOF'
converts|0|two_facets.stl out.wrl
error report|1|--continue --screen missing.stl out.wrl
EOF
# The facets were read, not just a header written: the last point of the second.
grep -qF $' .001  200000 -.75 ,\r' "$scratch/run/installed/converts/out.wrl" ||
  fail "converts: the second facet's last point is not in the output"
grep -q 'File not found' "$scratch/run/installed/error report/stderr" ||
  fail "error report: no report on standard error"

# The window program with no display loads its libraries and ends with 1.
status=$(env -u DISPLAY timeout 60 "$root/usr/bin/stl2wrl" >/dev/null 2>&1; echo $?)
build_status=$(env -u DISPLAY timeout 60 "$build_window" >/dev/null 2>&1; echo $?)
[[ $status == 1 && $build_status == 1 ]] ||
  fail "stl2wrl without a display ends with $status (the build's with $build_status), not 1"

# --- manual pages ------------------------------------------------------------
for program in stl2wrl stl2wrl-batch; do
  page=$root/usr/share/man/man1/$program.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$program.1 has roff warnings: $warnings"
  name_line=$(zcat "$page" | sed -n '/^\.SH NAME/{n;p;q}')
  [[ $name_line == "$program \\- "* ]] || fail "$program.1 does not name $program: $name_line"
done
# Every option and exit status the batch program's usage text lists is in its page.
batch_page=$(zcat "$root/usr/share/man/man1/stl2wrl-batch.1.gz")
usage=$("$root/usr/bin/stl2wrl-batch" --help)
options=$(grep -oE '^ +--?[a-z-]+' <<<"$usage" | tr -d ' ')
[[ -n $options ]] || fail "no options found in the usage text"
for option in $options; do
  grep -qF -- "${option//-/\\-}" <<<"$batch_page" || fail "stl2wrl-batch.1 does not document $option"
done
# ...and the page lists no option the program has not got ("--" ends the options).
page_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /{/^\.TP/{n;p}}' <<<"$batch_page" |
               sed -n 's/^\.BI\? \(\\-[^ ]*\).*/\1/p' | sed 's/\\-/-/g')
[[ -n $page_options ]] || fail "no options found in stl2wrl-batch.1"
for option in $page_options; do
  [[ $option == -- ]] && continue
  grep -qE -- "^ +$option( |$)" <<<"$usage" || fail "stl2wrl-batch.1 documents $option, which the program lacks"
done
statuses=$(grep -E '^Exit status:' <<<"$usage" | grep -oE '[0-9]+')
[[ -n $statuses ]] || fail "no exit statuses found in the usage text"
for status in $statuses; do
  grep -qx "\.B $status" <<<"$batch_page" || fail "stl2wrl-batch.1 does not list exit status $status"
done

# --- menu entry --------------------------------------------------------------
desktop=$root/usr/share/applications/stl2wrl.desktop
desktop-file-validate "$desktop" || fail "stl2wrl.desktop is not valid"
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_name=$(entry Exec | cut -d' ' -f1)
[[ -n $exec_name && -x $root/usr/bin/$exec_name ]] || fail "Exec=$(entry Exec) is not an installed program"
[[ -f $root/usr/share/icons/hicolor/scalable/apps/$(entry Icon).svg ]] ||
  fail "Icon=$(entry Icon) has no installed scalable icon"
[[ $(entry Terminal) == false ]] || fail "Terminal is '$(entry Terminal)', not false"

# --- lintian -----------------------------------------------------------------
lintian_output=$(lintian "$deb" 2>&1)
echo "lintian:"
echo "${lintian_output:-(nothing)}"
if grep -q '^E:' <<<"$lintian_output"; then
  fail "lintian reports errors"
fi

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package checks passed"
