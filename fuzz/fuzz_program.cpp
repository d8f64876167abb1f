// The whole program in this process on arbitrary input bytes, typed and
// answered as stl2wrl-batch does. Wherever the run ends without an error
// report, its output must be the direct writer's for the same file but for
// the two faces the program repeats (the direct writer writes each once). The
// direct writer then runs again over an existing output, in place, with
// options taken from the input: it must never touch the input, must leave
// the output as it was when it refuses, and with options that keep the
// program's bytes must still write them.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "converter/conversion_run.h"
#include "formats/stl_layout.h"
#include "fuzz/fuzz_support.h"
#include "pipeline/direct_writer.h"
#include "reference/repeated_faces.h"
#include "runtime/frame/in_process_program.h"
#include "runtime/frame/kept_threads.h"
#include "runtime/frame/message_box.h"
#include "runtime/values/allocation.h"

namespace stl2wrl::fuzz {
namespace {

using stl::kCountOffset;
using stl::kHeaderBytes;
// A stated count may run this many facets past the file's end: the program
// reads those as zeros. Beyond that a short file would only make the run
// write zeros for longer, and a fuzzer wants many short runs.
constexpr int64_t kFacetsPastTheEnd = 8;
// A run that has not ended by then hangs.
constexpr auto kLongestRun = std::chrono::seconds(20);
// Where the options of the in-place run come from: the header's last byte,
// which no reader gives a meaning to.
constexpr std::size_t kOptionsByte = kHeaderBytes - 1;
// What stands in the output before the in-place run: longer than many
// outputs, so that a file not cut would show it.
const std::string kOldOutput(3000, 'o');
// Every input starts a fresh program, whose stores take their large blocks
// from those the last one gave back, and whose threads are the last one's,
// idle again once it was joined.
const BlockReuse kBlockReuse;
KeptThreads g_threads;

int32_t stated_count(const uint8_t* data, std::size_t size) {
  uint8_t bytes[4] = {};
  for (std::size_t i = 0; i < 4 && kCountOffset + i < size; ++i) bytes[i] = data[kCountOffset + i];
  int32_t count;
  std::memcpy(&count, bytes, sizeof count);
  return count;
}

// Whether the file holds every facet it states, and nothing more.
bool consistent(std::size_t size, int32_t count) {
  return stl::holds_exactly(static_cast<int64_t>(size), count);
}

struct RunEnd {
  bool error_reported;
  std::string reports;
};

RunEnd run_program(const std::string& input, const std::string& output) {
  std::ostringstream reports;
  HeadlessMessageBoxes boxes(reports, false);  // every report answered No, as the batch host does
  RecordingEnder ender;
  {
    InProcessProgram program(conversion_run, boxes, ender, system_files(), g_threads.starter());
    program.start();
    program.type_conversion(input, output);
    check(ender.wait_for_end(kLongestRun), "the program did not end");
  }
  const bool orderly = ender.reason() == EndReason::orderly;
  return {boxes.any_shown() || !orderly, reports.str()};
}

struct InPlaceRun {
  pipeline::WriteOptions options;
  bool keeps_program_bytes = true;
};

InPlaceRun options_from(const uint8_t* data, std::size_t size) {
  enum Bit : uint8_t { kWeld = 1, kScale = 2, kColour = 4, kFacetColours = 8, kDetect = 16 };
  const uint8_t bits = size > kOptionsByte ? data[kOptionsByte] : 0;
  InPlaceRun run;
  pipeline::WriteOptions& options = run.options;
  options.weld = (bits & kWeld) != 0;
  if (bits & kScale) options.scale = 0.3937008f;
  if (bits & kColour) options.diffuse = pipeline::Rgb{0.25f, 0.5f, 1};
  options.facet_colors = (bits & kFacetColours) != 0;
  if (bits & kDetect) options.form = pipeline::StlForm::detect;
  // Text detection keeps the bytes of every file it does not read as text.
  run.keeps_program_bytes = (bits & (kWeld | kScale | kColour | kFacetColours)) == 0;
  return run;
}

}  // namespace
}  // namespace stl2wrl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace stl2wrl;
  using namespace stl2wrl::fuzz;
  const int32_t count = stated_count(data, size);
  if (count > stl::whole_facets(static_cast<int64_t>(size)) + kFacetsPastTheEnd) return 0;

  const std::string folder = scratch_folder();
  const std::string input = folder + "/in.stl";
  const std::string program_output = folder + "/program.wrl";
  const std::string direct_output = folder + "/direct.wrl";
  write_bytes(input, data, size);
  std::filesystem::remove(program_output);
  std::filesystem::remove(direct_output);

  const RunEnd end = run_program(input, program_output);
  const pipeline::WriteResult direct = pipeline::write_vrml(input, direct_output);
  if (consistent(size, count)) {
    check(!end.error_reported, "a consistent file gave an error report: " + end.reports);
    check(direct.ok, "the direct writer refused a consistent file: " + direct.error);
  }
  if (!end.error_reported) {
    check(direct.ok, "the direct writer refused a file the program converted: " + direct.error);
    check(stl2wrl::testing::without_repeated_faces(read_bytes(program_output)) ==
              read_bytes(direct_output),
          "the program and the direct writer wrote different bytes");
  }

  const std::string in_place = folder + "/in_place.wrl";
  write_bytes(in_place, reinterpret_cast<const uint8_t*>(kOldOutput.data()), kOldOutput.size());
  const InPlaceRun run = options_from(data, size);
  const pipeline::WriteResult again = pipeline::write_vrml(input, in_place, run.options);
  const std::string input_now = read_bytes(input);
  check(input_now == std::string(reinterpret_cast<const char*>(data), size),
        "the direct writer changed its input");
  if (!again.ok) {
    check(read_bytes(in_place) == kOldOutput, "a refusal touched the output: " + again.error);
  } else if (run.keeps_program_bytes && direct.ok &&
             !(run.options.form == pipeline::StlForm::detect &&
               pipeline::looks_like_text_stl(input))) {
    check(read_bytes(in_place) == read_bytes(direct_output),
          "writing over an existing output gave other bytes than a fresh one");
  }
  return 0;
}
