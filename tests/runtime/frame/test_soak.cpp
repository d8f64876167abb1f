// Many whole conversions in one process, each on a fresh runtime with its own
// threads, as the fuzzers and a long-lived embedding run them: memory must
// come back after each, so resident memory stays where it settled.

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "converter/conversion_run.h"
#include "runtime/frame/in_process_program.h"
#include "tests/converter/stl_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

// The sanitizers run each conversion many times slower, and ASan keeps freed
// memory in quarantine on purpose, so under them the runs are fewer and only
// the leak check at exit judges them; the normal build does them all and
// holds resident memory to where it was after the first hundred.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kConversions = 300;
constexpr bool kMeasureResident = false;
#else
constexpr int kConversions = 10'000;
constexpr bool kMeasureResident = true;
#endif
constexpr int kSettled = 100;         // conversions before the first measure
// Conversions that run side by side: each spends most of its time waiting for
// its own threads to meet, so a few at once keep the test short.
constexpr int kSideBySide = 4;
constexpr double kResidentSlack = 0.05;
constexpr int kMostFacets = 24;
constexpr int kKeptInMalloc = 256 << 20;  // far above what a few runtimes take       // small files: the runtime's lifetime is what is soaked

// Resident pages of this process, from the second field of /proc/self/statm,
// once malloc has given every free page back: what stays is what is held.
long resident_pages() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident;
}

// A valid binary STL of a few facets with random coordinates.
std::vector<Facet> random_facets(std::mt19937& random) {
  std::uniform_int_distribution<int> count(1, kMostFacets);
  std::uniform_real_distribution<float> coordinate(-1000, 1000);
  std::vector<Facet> facets(std::size_t(count(random)));
  for (Facet& f : facets)
    for (auto& vertex : f.vertices)
      for (float& c : vertex) c = coordinate(random);
  return facets;
}

// The lines of the point list: one for each vertex of each facet.
std::size_t point_lines(const std::string& vrml) {
  const std::string start = "point [\r\n";
  const std::size_t first = vrml.find(start);
  const std::size_t end = vrml.find("\r\n]\r\n", first);
  if (first == std::string::npos || end == std::string::npos) return 0;
  const std::string points = vrml.substr(first + start.size(), end - first - start.size());
  return points.empty() ? 0 : std::size_t(std::count(points.begin(), points.end(), '\n')) + 1;
}

// One conversion typed as the headless host types it; false when it did not
// end in order without a report.
bool convert(const std::string& input, const std::string& output) {
  ScriptedMessageBoxes boxes;
  RecordingEnder ender;
  {
    InProcessProgram program(conversion_run, boxes, ender);
    program.start();
    program.type_conversion(input, output);
    while (!ender.ended()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ender.reason() == EndReason::orderly && boxes.shown().empty();
}

// One lane of conversions in a folder of its own; the first failure stops it.
struct Lane {
  fs::path folder;
  std::mt19937 random;
  std::string failure;

  void convert_one(const std::string& ending) {
    const std::string input = (folder / "in.stl").string();
    const std::string output = (folder / "out.wrl").string();
    const std::vector<Facet> facets = random_facets(random);
    write_file(input, stl_bytes(int32_t(facets.size()), facets));
    if (!convert(input, output)) {
      failure = "an error report or an end out of order";
      return;
    }
    const std::string written = read_file(output);
    if (!written.ends_with(ending)) failure = "the scene is not closed";
    if (point_lines(written) != 3 * facets.size()) failure = "points are missing";
  }
};

TEST(Soak, ManyConversionsOnFreshRuntimesGiveTheirMemoryBack) {
  // glibc gives a freed runtime's pages back to the system and the next one
  // faults them in afresh, which on a virtual machine costs more than the
  // conversion itself. Kept inside malloc they are reused; memory that is
  // never given back still shows as growth.
  mallopt(M_MMAP_THRESHOLD, kKeptInMalloc);
  mallopt(M_TRIM_THRESHOLD, kKeptInMalloc);
  // One arena for every thread, so that the pages a conversion frees are the
  // ones the next reuses, whichever of the lanes' threads takes them.
  mallopt(M_ARENA_MAX, 1);
  std::string pattern = fs::temp_directory_path() / "stl2wrl-soak-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const std::string empty = vrml_text({}, {});
  const std::string ending = empty.substr(empty.rfind("  }\r\n"));  // the scene's closing lines

  std::vector<Lane> lanes;
  for (int i = 0; i < kSideBySide; ++i) {
    lanes.push_back({root / std::to_string(i), std::mt19937(20261214 + i), {}});
    fs::create_directory(lanes.back().folder);
  }
  long settled = 0;
  for (int done = 0; done < kConversions; done += kSideBySide) {
    std::vector<std::thread> running;
    for (Lane& lane : lanes) running.emplace_back([&] { lane.convert_one(ending); });
    for (std::thread& t : running) t.join();
    for (const Lane& lane : lanes) ASSERT_EQ(lane.failure, "") << "after " << done << " conversions";
    if (done < kSettled && done + kSideBySide >= kSettled) settled = resident_pages();
  }
  const long last = resident_pages();
  fs::remove_all(root);
  RecordProperty("resident_pages_after_100", std::to_string(settled));
  RecordProperty("resident_pages_after_last", std::to_string(last));
  std::cout << "resident pages after " << kSettled << " conversions: " << settled << ", after "
            << kConversions << ": " << last << "\n";
  if (kMeasureResident) {
    EXPECT_LE(double(last), double(settled) * (1 + kResidentSlack));
  }
}

}  // namespace
}  // namespace stl2wrl::testing
