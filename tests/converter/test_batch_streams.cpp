// "-" as the headless host's input and output, through the real program:
// piped in and out, the bytes are the file run's on the program's path and
// the direct one, whether the input is kept in memory or in a file; an
// appending output keeps what it held; a stop on a pipe ends as on a file;
// and the guards and the usage rules that "-" meets.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/host_statuses.h"
#include "tests/converter/host_wait.h"
#include "tests/converter/stl_fixture.h"
#include "tests/fresh_folder.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds that only catch a hang: big files under a sanitizer take seconds.
constexpr auto kRunLimit = 120s;
// More than the host keeps of an input in memory (1 MiB): the rest goes to
// a temporary file.
constexpr int kFacetsBeyondMemory = 30'000;
// A run of a second or more, long enough to stop part way.
constexpr int kFacetsToStop = 300'000;

// A host gone before it read all its input must fail the feeder's write,
// not end the test program.
const auto kWritesWithoutReaderFail = std::signal(SIGPIPE, SIG_IGN);

struct HostRun {
  int status = kNotFinished;
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string bytes;
  char piece[1 << 16];
  for (ssize_t n; (n = ::read(fd, piece, sizeof piece)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes.append(piece, std::size_t(n));
  }
  return bytes;
}

void write_all(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the host has gone
    at += std::size_t(n);
  }
}

struct Pipe {
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    close(read_end);
    close(write_end);
  }
  static void close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int read_end;
  int write_end;
};

// A text STL file of `count` distinct facets, in about 130 bytes each.
std::string text_mesh(int count) {
  std::string text = "solid streamed\n";
  for (int i = 0; i < count; ++i) {
    const std::string x = std::to_string(i % 997), y = std::to_string(i / 997);
    text += "facet normal 0 0 1\n outer loop\n";
    text += "  vertex " + x + " " + y + " 0\n";
    text += "  vertex " + x + ".5 " + y + " 0.25\n";
    text += "  vertex " + x + " " + y + ".5 1\n";
    text += " endloop\nendfacet\n";
  }
  return text + "endsolid streamed\n";
}

class BatchStreams : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fresh_folder("stl2wrl-streams-"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Starts the host in the test folder on the given descriptors. Every
  // other descriptor of the test closes at the exec.
  pid_t start(const std::vector<std::string>& args, int in, int out, int err) const {
    std::vector<std::string> argv{STL2WRL_BATCH};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(121);
      std::vector<char*> pointers;
      for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
      pointers.push_back(nullptr);
      ::execv(pointers[0], pointers.data());
      ::_exit(122);
    }
    return pid;
  }

  // Runs the host with `input` written into a pipe as its standard input,
  // while its standard output and error are read from pipes.
  HostRun piped(const std::vector<std::string>& args, const std::string& input) const {
    Pipe in, out, err;
    const pid_t pid = start(args, in.read_end, out.write_end, err.write_end);
    Pipe::close(in.read_end);
    Pipe::close(out.write_end);
    Pipe::close(err.write_end);
    HostRun run;
    std::thread feeder([&] {
      write_all(in.write_end, input);
      Pipe::close(in.write_end);
    });
    std::thread outs([&] { run.out = read_all(out.read_end); });
    std::thread errs([&] { run.err = read_all(err.read_end); });
    run.status = wait_for_host(pid, kRunLimit);
    feeder.join();
    outs.join();
    errs.join();
    return run;
  }

  // Runs the host with its standard streams on files of the test folder:
  // `input` as it is, output made afresh unless `output_flags` say more.
  HostRun with_files(const std::vector<std::string>& args, const std::string& input = "/dev/null",
                 const std::string& output = ".stdout", int output_flags = O_TRUNC) const {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(path(output).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | output_flags,
                           0644);
    const int err = ::open(path(".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    HostRun run;
    if (in < 0 || out < 0 || err < 0) return run;
    const pid_t pid = start(args, in, out, err);
    ::close(in);
    ::close(out);
    ::close(err);
    run.status = wait_for_host(pid, kRunLimit);
    run.out = read_file(path(output));
    run.err = read_file(path(".stderr"));
    return run;
  }

  fs::path dir_;
};

TEST_F(BatchStreams, PipedInAndOutGiveTheFileRunsBytes) {
  struct Case {
    const char* label;
    std::string stl;
    std::vector<std::string> options;
    int status = 0;
  };
  const Case cases[] = {
      {"the program's run, kept in memory", distinct_facets_mesh(2000), {}},
      {"the program's run, kept in a file", distinct_facets_mesh(kFacetsBeyondMemory), {}},
      {"welded, a pass more, kept in a file", distinct_facets_mesh(kFacetsBeyondMemory),
       {"--weld"}},
      {"text read in two halves at once", text_mesh(12'000), {"--text-stl", "--exact"}},
      {"a count beyond the file", stl_bytes(50, one_facet()), {}, kStatusErrorReported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(path("in.stl"), c.stl);
    std::vector<std::string> files = c.options, streams = c.options;
    files.insert(files.end(), {"in.stl", "file.wrl"});
    streams.insert(streams.end(), {"-", "-"});
    const HostRun by_name = with_files(files);
    const HostRun by_stream = piped(streams, c.stl);
    EXPECT_EQ(by_name.status, c.status);
    EXPECT_EQ(by_stream.status, c.status);
    EXPECT_EQ(by_stream.out, read_file(path("file.wrl")));
    EXPECT_EQ(by_stream.err, by_name.err);
  }
}

// The shell's ">>": whatever the log held stays, and the output follows it.
TEST_F(BatchStreams, AnAppendingOutputKeepsWhatItHeld) {
  write_file(path("in.stl"), distinct_facets_mesh(2000));
  const std::string before = "what the log held\n";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--weld"}}) {
    SCOPED_TRACE(options.empty() ? "the program's run" : "direct");
    std::vector<std::string> files = options, streams = options;
    files.insert(files.end(), {"in.stl", "file.wrl"});
    streams.insert(streams.end(), {"in.stl", "-"});
    ASSERT_EQ(with_files(files).status, 0);
    write_file(path("log"), before);
    const HostRun appended = with_files(streams, "/dev/null", "log", O_APPEND);
    EXPECT_EQ(appended.status, 0) << appended.err;
    EXPECT_EQ(appended.out, before + read_file(path("file.wrl")));
  }
}

// A stop while the output goes into a pipe leaves a whole-line prefix of the
// full output there and ends with 128 + the signal; a stop while the input
// is still coming in leaves the named output as it was.
TEST_F(BatchStreams, AStopOnAPipeEndsAsOnAFile) {
  const std::string stl = distinct_facets_mesh(kFacetsToStop);
  write_file(path("in.stl"), stl);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--weld"}}) {
    SCOPED_TRACE(options.empty() ? "the program's run" : "direct");
    std::vector<std::string> files = options, streams = options;
    files.insert(files.end(), {"in.stl", "full.wrl"});
    streams.insert(streams.end(), {"in.stl", "-"});
    ASSERT_EQ(with_files(files).status, 0);
    const std::string full = read_file(path("full.wrl"));

    Pipe out;
    const int none = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = start(streams, none, out.write_end, none);
    ::close(none);
    Pipe::close(out.write_end);
    // Some output shows the run has begun writing; the stop comes then.
    std::string cut;
    char piece[4096];
    const ssize_t first = ::read(out.read_end, piece, sizeof piece);
    ASSERT_GT(first, 0);
    cut.append(piece, std::size_t(first));
    ::kill(pid, SIGTERM);
    cut += read_all(out.read_end);
    EXPECT_EQ(wait_for_host(pid, kRunLimit), kSignalStatusBase + SIGTERM);
    EXPECT_LT(cut.size(), full.size()) << "the run ended before the signal";
    EXPECT_EQ(cut, full.substr(0, cut.size()));
    EXPECT_TRUE(cut.ends_with("\r\n"));

    write_file(path("kept.wrl"), "kept");
    streams = options;
    streams.insert(streams.end(), {"-", "kept.wrl"});
    Pipe in;
    const int err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t waiting = start(streams, in.read_end, err, err);
    ::close(err);
    Pipe::close(in.read_end);
    write_all(in.write_end, stl.substr(0, stl.size() / 2));  // and no end yet
    ::kill(waiting, SIGTERM);
    EXPECT_EQ(wait_for_host(waiting, kRunLimit), kSignalStatusBase + SIGTERM);
    EXPECT_EQ(read_file(path("kept.wrl")), "kept");
  }
}

// The guards go by the file each name reaches, "-" included, and "-" has no
// place among many files or beside the screen; a file named "-" is "./-".
TEST_F(BatchStreams, DashMeetsTheGuardsAndTheUsageRules) {
  const std::string one = stl_bytes(1, one_facet());
  write_file(path("in.stl"), one);
  ASSERT_EQ(with_files({"in.stl", "file.wrl"}).status, 0);
  const std::string converted = read_file(path("file.wrl"));

  // The frame would follow the output into the same stream; a pipe, which
  // nothing would cut, is refused as a file is.
  const HostRun frame = piped({"--frame", "-", "in.stl", "-"}, "");
  EXPECT_EQ(frame.status, kStatusErrorReported);
  EXPECT_NE(frame.err.find("cannot write -"), std::string::npos) << frame.err;
  EXPECT_EQ(frame.out, converted);

  // The input read from standard input is the file it comes from.
  for (const char* option : {"", "--weld"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args{"-", "in.stl"};
    if (*option != '\0') args.insert(args.begin(), option);
    const HostRun same = with_files(args, path("in.stl"));
    EXPECT_EQ(same.status, kStatusErrorReported);
    EXPECT_EQ(read_file(path("in.stl")), one);
  }

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--out-dir", "many", "-"},
        std::vector<std::string>{"--out-dir", "-", "in.stl"},
        std::vector<std::string>{"--screen", "in.stl", "-"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const HostRun refused = with_files(args);
    EXPECT_EQ(refused.status, kStatusUsage);
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(fs::exists(path("many")));
  }

  write_file(path("-"), one);
  EXPECT_EQ(with_files({"./-", "named.wrl"}).status, 0);
  EXPECT_EQ(read_file(path("named.wrl")), converted);
}

// After a failed binary reading the hint looks at the very bytes that came
// in, which the stream no longer holds.
TEST_F(BatchStreams, TheTextHintReadsTheKeptInput) {
  const std::string text = text_mesh(3);
  const HostRun run = piped({"-", "-"}, text);
  EXPECT_EQ(run.status, kStatusErrorReported);
  EXPECT_NE(run.err.find("stl2wrl-batch: - looks like a text STL file; --text-stl reads it"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace stl2wrl::testing
