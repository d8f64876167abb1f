#!/usr/bin/env bash
# tools/check_layers on small planted trees: a clean tree passes, even with
# the things that look like a fault and are none (comments, strings, member
# calls, a file's own functions, the platform's own calls and links); each
# planted fault fails it with its own complaint.
#
# usage: test_check_layers.sh CHECK_LAYERS
set -uo pipefail

check_layers=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/stl2wrl-layers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

plant() {  # root, path, text
  mkdir -p "$(dirname "$1/$2")"
  printf '%s\n' "$3" >"$1/$2"
}

# A tree that keeps every rule, with a look-alike of each fault in it.
clean="$scratch/clean"
plant "$clean" runtime/values/text.h '#pragma once
// Names that read like calls in a comment: fork() and kill(pid, 9).
struct Text {
  bool write(int count);  // a declaration, not a call
};'
plant "$clean" runtime/values/text.cpp '#include "runtime/values/text.h"
/* open(name, 0) in a block comment */
bool Text::write(int count) { return count > 0; }
bool twice(Text& text, Text* other) {
  const char* shown = "read(fd) and close(fd)";
  return text.write(1) && other->write(2) && shown != nullptr;
}'
plant "$clean" runtime/files/own.cpp '#include "runtime/values/text.h"
namespace {
int read(int n) { return n; }  // this file'"'"'s own read
}
int both() { return read(1) + read(2); }'
plant "$clean" hosts/host_os.h '#pragma once'
plant "$clean" platform/posix/calls.cpp '#include <unistd.h>
#include <windows.h>
#include "hosts/host_os.h"
#include "runtime/values/text.h"
int start() { return fork() + ::getpid(); }'
plant "$clean" tests/helper.h '#pragma once'
plant "$clean" tests/platform/test_window.cpp '#include <Windows.h>'
plant "$clean" CMakeLists.txt 'add_library(os_layer INTERFACE)
target_link_libraries(os_layer INTERFACE platform_posix)'
plant "$clean" platform/posix/CMakeLists.txt 'target_link_libraries(platform_posix PUBLIC pthread)'
plant "$clean" tests/platform/CMakeLists.txt 'target_link_libraries(window_tool PRIVATE X11::X11)'
plant "$clean" hosts/CMakeLists.txt '# Not platform_posix by name: the layer the top chooses.
target_link_libraries(host PRIVATE host_os_layer rt_window Threads::Threads)'

out=$(bash "$check_layers" "$clean" 2>&1)
[[ $? == 0 ]] || fail "the clean tree fails: $out"

# Each fault: the file planted in a copy of the clean tree, and the words the
# complaint must hold.
faults=(
  "platform/posix/more.cpp|#include \"hosts/progress_line.h\"|platform/posix may not depend on it"
  "runtime/console/up.cpp|#include \"runtime/frame/runtime.h\"|runtime/console may not depend on it"
  "runtime/frame/stop.cpp|void stop(int pid) { kill(pid, 15); }|runtime/frame/stop.cpp:1: kill: a call of the system"
  "converter/open.cpp|int f() {
  return ::open(\"a\", 0);
}|converter/open.cpp:2: open: a call of the system"
  "pipeline/sig.cpp|void on(void (*h)(int)) { std::signal(2, h); }|pipeline/sig.cpp:1: signal: a call of the system"
  "hosts/clock.cpp|void now(long* t, void* tm) { if (t) localtime_r(t, tm); }|hosts/clock.cpp:1: localtime_r: a call of the system"
  "hosts/win.cpp|void w() { CreateProcessA(0, 0); }|hosts/win.cpp:1: CreateProcessA: a call of the system"
  "hosts/win.h|#  include <Windows.h>|hosts/win.h includes windows.h"
  "tests/test_win.cpp|#include \"windows.h\"|tests/test_win.cpp includes windows.h"
  "runtime/values/sys.h|#include <sys/stat.h>|includes a system header outside platform/"
  "bench/bench_x.cpp|#include \"tests/helper.h\"|bench/bench_x.cpp includes tests/helper.h"
  "tools/tool.cpp|#include \"tests/helper.h\"|tools/tool.cpp includes tests/helper.h"
  "fuzz/fuzz_x.cpp|#include \"tests/helper.h\"|fuzz/fuzz_x.cpp includes tests/helper.h"
  "fuzz/CMakeLists.txt|set(libs rt_files platform_posix)|fuzz/CMakeLists.txt names a platform library: platform_posix"
  "tests/CMakeLists.txt|target_link_libraries(t PRIVATE pthread)|tests/CMakeLists.txt names a platform library: pthread"
  "hosts/CMakeLists.txt|target_link_libraries(host PRIVATE SDL2::SDL2)|hosts/CMakeLists.txt names a platform library: SDL2::SDL2"
  "converter/CMakeLists.txt|target_link_libraries(c PRIVATE -lX11)|converter/CMakeLists.txt names a platform library: -lX11"
)
for fault in "${faults[@]}"; do
  IFS='|' read -r -d '' path text expected <<<"$fault"
  expected=${expected%$'\n'}
  tree="$scratch/tree"
  rm -rf "$tree"
  cp -r "$clean" "$tree"
  plant "$tree" "$path" "$text"
  out=$(bash "$check_layers" "$tree" 2>&1)
  status=$?
  [[ $status == 1 ]] || fail "$path: status $status, not 1: $out"
  [[ $out == *"$expected"* ]] || fail "$path: no \"$expected\" in: $out"
  [[ $out == *"check_layers: 1 place(s) against the layers"* ]] || fail "$path: not one complaint: $out"
done

((failures == 0)) || exit 1
echo "PASS: the clean tree passes and ${#faults[@]} planted faults are caught"
