// The whole program in this process on arbitrary input bytes, typed and
// answered as stl2wrl-batch does. Wherever the run ends without an error
// report, its output must be the direct writer's for the same file.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "converter/conversion_run.h"
#include "fuzz/fuzz_support.h"
#include "pipeline/direct_writer.h"
#include "runtime/frame/in_process_program.h"
#include "runtime/frame/message_box.h"

namespace stl2wrl::fuzz {
namespace {

constexpr std::size_t kHeaderBytes = 80;
constexpr std::size_t kFacetsOffset = 84;
constexpr std::size_t kFacetBytes = 50;
// A stated count may run this many facets past the file's end: the program
// reads those as zeros. Beyond that a short file would only make the run
// write zeros for longer, and a fuzzer wants many short runs.
constexpr int64_t kFacetsPastTheEnd = 8;
// A run that has not ended by then hangs.
constexpr auto kLongestRun = std::chrono::seconds(20);

int32_t stated_count(const uint8_t* data, std::size_t size) {
  uint8_t bytes[4] = {};
  for (std::size_t i = 0; i < 4 && kHeaderBytes + i < size; ++i) bytes[i] = data[kHeaderBytes + i];
  int32_t count;
  std::memcpy(&count, bytes, sizeof count);
  return count;
}

// Whether the file holds every facet it states.
bool consistent(std::size_t size, int32_t count) {
  return size >= kFacetsOffset &&
         static_cast<uint64_t>(size) ==
             kFacetsOffset + kFacetBytes * static_cast<uint64_t>(static_cast<uint32_t>(count));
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
    InProcessProgram program(conversion_run, boxes, ender);
    program.start();
    program.type_conversion(input, output);
    const auto until = std::chrono::steady_clock::now() + kLongestRun;
    while (!ender.ended()) {
      check(std::chrono::steady_clock::now() < until, "the program did not end");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const bool orderly = ender.reason() == EndReason::orderly;
  return {boxes.any_shown() || !orderly, reports.str()};
}

}  // namespace
}  // namespace stl2wrl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace stl2wrl;
  using namespace stl2wrl::fuzz;
  const int32_t count = stated_count(data, size);
  const int64_t whole_facets =
      size > kFacetsOffset ? static_cast<int64_t>((size - kFacetsOffset) / kFacetBytes) : 0;
  if (count > whole_facets + kFacetsPastTheEnd) return 0;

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
  if (!end.error_reported && direct.ok) {
    check(read_bytes(program_output) == read_bytes(direct_output),
          "the program and the direct writer wrote different bytes");
  }
  return 0;
}
