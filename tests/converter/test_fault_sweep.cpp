// The whole program in this process, as stl2wrl-batch runs it, over files
// whose system calls fail on demand. A clean run counts the calls of each
// kind; then every call of every kind fails in turn, with each errno below.
// Whatever fails, the run must end, give back every descriptor, keep the
// input whole and leave an output that the full one starts with; a failure
// the file layer cannot ride over is reported at a statement, with the number
// the statements give that failure, and the host exits 1.

#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "converter/conversion_run.h"
#include "platform/posix/fault_injection.h"
#include "runtime/frame/in_process_program.h"
#include "runtime/frame/message_box.h"
#include "tests/converter/host_statuses.h"
#include "tests/converter/stl_fixture.h"

namespace stl2wrl {
namespace {

// Every file the program opens in this binary goes through here.
FaultInjectingFiles& injector() {
  static FaultInjectingFiles files;
  return files;
}

}  // namespace

// In place of the platform's own (system_files.cpp, which the link then
// leaves out): the whole program opens its files through the injector.
OsFileSystem& system_files() {
  return injector();
}

namespace testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Over 64 KiB of input and of output, so that reads refill their window and
// writes hand over full buffers more than once.
constexpr int kFacets = 1500;
// A run takes milliseconds; this only turns a hang into a failure.
constexpr auto kLongestRun = 30s;

// stl2wrl-batch's exit statuses for an orderly end, and for any other.

// Lines of the conversion: its two opens, and its two reads (count, values).
constexpr int kInputOpenLine = 70;
constexpr int kOutputOpenLine = 71;
constexpr int kCountReadLine = 78;
constexpr int kValueReadLine = 113;

// The numbers statements raise: an open that fails, a transfer that fails,
// and either refused (errno's table takes EAGAIN for a lock conflict).
constexpr int kFileNotFound = 53;
constexpr int kPathFileAccessError = 75;
constexpr int kPermissionDenied = 70;
constexpr int kInputPastEndOfFile = 62;

constexpr int kErrors[] = {EIO, ENOSPC, EINTR, EAGAIN};

const char* kind_name(FileCall kind) {
  switch (kind) {
    case FileCall::open:
      return "open";
    case FileCall::read_at:
      return "read_at";
    case FileCall::write_at:
      return "write_at";
    case FileCall::size:
      return "size";
    case FileCall::truncate:
      return "truncate";
    case FileCall::lock:
      return "lock";
    case FileCall::close:
      return "close";
  }
  return "?";
}

// Ends the test binary when a run outlives its bound, naming the run: a hang
// must fail, not wait for ever.
class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::seconds limit)
      : thread_([this, what = std::move(what), limit] {
          std::unique_lock lock(mutex_);
          if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "fault sweep: %s did not end\n", what.c_str());
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;  // last: it uses the members above
};

// The descriptors this process has open, the listing's own left out.
std::set<int> open_descriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  }
  fds.erase(::dirfd(dir));
  ::closedir(dir);
  return fds;
}

struct Report {
  int number = 0;
  int line = 0;
};

struct RunEnd {
  std::vector<Report> reports;
  std::string report_text;
  int status = kStatusDone;
  std::optional<std::string> output;  // none when there is no output file
  std::string input;
  std::set<int> descriptors;  // open once the program is gone
};

// "Unhandled Error #N: Line:L / message / Continue?", one a line.
std::vector<Report> parse_reports(const std::string& text) {
  std::vector<Report> reports;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Report r;
    if (std::sscanf(line.c_str(), "Unhandled Error #%d: Line:%d", &r.number, &r.line) == 2) {
      reports.push_back(r);
    } else {
      reports.push_back({-1, -1});  // anything else is a report the sweep does not expect
    }
  }
  return reports;
}

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/stl2wrl-sweep-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::vector<Facet> facets(kFacets);
    for (int i = 0; i < kFacets; ++i) {
      const float x = float(i % 37) * 0.5f, y = float(i / 37) * 0.25f;
      facets[std::size_t(i)].vertices = {{{x, y, 0}, {x + 1, y, 0.5f}, {x, y + 1, -1}}};
    }
    input_ = stl_bytes(kFacets, facets);
    write_file(input_path(), input_);
  }
  void TearDown() override {
    injector().clear();
    fs::remove_all(dir_);
  }
  std::string input_path() const { return (dir_ / "in.stl").string(); }
  std::string output_path() const { return (dir_ / "out.wrl").string(); }

  // One conversion from a fresh start, typed and answered as stl2wrl-batch
  // does (every report answered No), with the fault injected, if any.
  RunEnd run(const std::optional<Fault>& fault, const std::optional<std::string>& old_output,
             const std::string& what) {
    fs::remove(output_path());
    if (old_output) write_file(output_path(), *old_output);
    injector().reset_calls();
    if (fault) {
      injector().inject(*fault);
    } else {
      injector().clear();
    }
    std::ostringstream reports;
    HeadlessMessageBoxes boxes(reports, false);
    RecordingEnder ender;
    {
      Watchdog watchdog(what, kLongestRun);
      InProcessProgram program(conversion_run, boxes, ender);
      program.start();
      program.type_conversion(input_path(), output_path());
      while (!ender.ended()) std::this_thread::sleep_for(1ms);
    }
    injector().clear();
    RunEnd end;
    end.report_text = reports.str();
    end.reports = parse_reports(end.report_text);
    // How stl2wrl-batch's ender turns an end into its exit status.
    if (ender.reason() != EndReason::orderly) {
      end.status = kStatusFatal;
    } else {
      end.status = boxes.any_shown() ? kStatusErrorReported : kStatusDone;
    }
    if (fs::exists(output_path())) end.output = read_file(output_path());
    end.input = read_file(input_path());
    end.descriptors = open_descriptors();
    return end;
  }

  // Fails every call of every kind that a clean run makes, one run each.
  void sweep(const std::optional<std::string>& old_output) {
    const std::set<int> descriptors = open_descriptors();
    const RunEnd clean = run(std::nullopt, old_output, "the clean run");
    ASSERT_EQ(clean.status, kStatusDone) << clean.report_text;
    ASSERT_TRUE(clean.output.has_value());
    const std::string& full = *clean.output;
    ASSERT_GT(full.size(), std::size_t{64} << 10);
    int counts[std::size(kEveryFileCall)] = {};
    for (const FileCall kind : kEveryFileCall) counts[std::size_t(kind)] = injector().calls(kind);
    ASSERT_GT(counts[std::size_t(FileCall::read_at)], 1);
    ASSERT_GT(counts[std::size_t(FileCall::write_at)], 1);
    ASSERT_EQ(counts[std::size_t(FileCall::truncate)], old_output ? 1 : 0);
    EXPECT_EQ(clean.descriptors, descriptors);
    std::cout << "fault sweep: a clean run makes";
    for (const FileCall kind : kEveryFileCall) {
      std::cout << ' ' << counts[std::size_t(kind)] << ' ' << kind_name(kind);
    }
    std::cout << '\n';

    for (const FileCall kind : kEveryFileCall) {
      for (int index = 0; index < counts[std::size_t(kind)]; ++index) {
        for (const int error : kErrors) {
          const std::string what = std::string(kind_name(kind)) + " call " + std::to_string(index) +
                                   " failing with " + std::strerror(error);
          SCOPED_TRACE(what);
          const RunEnd end = run(Fault{kind, error, index, 1}, old_output, what);
          const bool fired = injector().failed() == 1;
          // A buffer handed over early by the timed flush can change how many
          // writes a run makes, though never below one; every other kind's
          // calls are the same in every run.
          if (kind != FileCall::write_at || index == 0) {
            EXPECT_TRUE(fired);
          }
          check(end, kind, error, fired, full, old_output);
          EXPECT_EQ(end.descriptors, descriptors);
          EXPECT_TRUE(end.input == input_) << "the input changed";
        }
      }
    }
    EXPECT_GT(reported_reads_, 0);  // a window that cannot be filled fails its read
  }

  void check(const RunEnd& end, FileCall kind, int error, bool fired, const std::string& full,
             const std::optional<std::string>& old_output) {
    const bool as_if_clean = end.status == kStatusDone && end.reports.empty() && end.output == full;
    if (!fired || error == EINTR || rides_over(kind)) {
      EXPECT_TRUE(as_if_clean) << end.report_text;
      return;
    }
    // A read fills its window up to the file's end; a failure after the
    // bytes a statement asked for have come costs that statement nothing.
    if (kind == FileCall::read_at && as_if_clean) return;
    EXPECT_EQ(end.status, kStatusErrorReported);
    ASSERT_EQ(end.reports.size(), 1u) << end.report_text;
    const Report& report = end.reports[0];
    reported_reads_ += kind == FileCall::read_at ? 1 : 0;
    switch (kind) {
      case FileCall::open:
        EXPECT_EQ(report.number, opening_number(error)) << end.report_text;
        EXPECT_TRUE(report.line == kInputOpenLine || report.line == kOutputOpenLine)
            << end.report_text;
        break;
      case FileCall::truncate:
        EXPECT_EQ(report.number, opening_number(error)) << end.report_text;
        EXPECT_EQ(report.line, kOutputOpenLine) << end.report_text;
        break;
      case FileCall::size:  // asked by the opens, and by the count's check
        if (report.line == kCountReadLine) {
          EXPECT_EQ(report.number, transfer_number(error)) << end.report_text;
        } else {
          EXPECT_EQ(report.number, opening_number(error)) << end.report_text;
          EXPECT_TRUE(report.line == kInputOpenLine || report.line == kOutputOpenLine)
              << end.report_text;
        }
        break;
      case FileCall::read_at:
        EXPECT_EQ(report.number, transfer_number(error)) << end.report_text;
        EXPECT_TRUE(report.line == kCountReadLine || report.line == kValueReadLine)
            << end.report_text;
        break;
      default:  // a write surfaces at the statement whose hand-over it was
        EXPECT_EQ(report.number, transfer_number(error)) << end.report_text;
        EXPECT_GT(report.line, kOutputOpenLine) << end.report_text;
        break;
    }
    // Until the output is opened and cut it is as it was; after, it holds
    // what was handed over before the failure.
    if (report.line <= kOutputOpenLine) {
      EXPECT_TRUE(end.output == old_output || end.output == std::string())
          << (end.output ? *end.output : "(none)");
    } else {
      ASSERT_TRUE(end.output.has_value());
      EXPECT_TRUE(full.starts_with(*end.output)) << end.output->size() << " bytes";
    }
  }

  // Share marks are advice between openings, so a file whose marks cannot
  // be made opens without them; a close has nothing left to lose, since
  // every write was handed over before it.
  static bool rides_over(FileCall kind) {
    return kind == FileCall::lock || kind == FileCall::close;
  }

  // EAGAIN is a lock or lease conflict in the errno table, so a refusal.
  static int opening_number(int error) {
    return error == EAGAIN ? kPermissionDenied : kFileNotFound;
  }
  static int transfer_number(int error) {
    return error == EAGAIN ? kPermissionDenied : kPathFileAccessError;
  }

  fs::path dir_;
  std::string input_;
  int reported_reads_ = 0;
};

TEST_F(FaultSweep, EveryCallFailsInTurnIntoANewOutput) {
  sweep(std::nullopt);
}

// An older output adds the cut to the calls, and must outlive every failure
// that comes before it.
TEST_F(FaultSweep, EveryCallFailsInTurnOverAnOlderOutput) {
  sweep(std::string("an older conversion\r\n"));
}

}  // namespace
}  // namespace testing
}  // namespace stl2wrl
