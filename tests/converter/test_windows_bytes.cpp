// The Windows build of the headless host against this one: each case runs
// here and as stl2wrl-batch.exe under wine, on the same input, each in a
// folder of its own with the same relative names, and everything the two
// write must agree: the output files byte for byte, the status, and standard
// output and error, where the Windows C runtime writes each '\n' as "\r\n"
// (text mode, as every console program there does) and nothing else may
// differ. Skipped when wine or the Windows build is missing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/host_wait.h"
#include "tests/converter/stl_fixture.h"
#include "tests/fresh_folder.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wine's first start in a new prefix makes it, which takes tens of seconds.
constexpr auto kHostBound = 120s;

struct HostRun {
  int status = kNotFinished;
  std::string out;
  std::string err;
};

// The two hosts, each as the command that starts it.
std::vector<std::string> linux_host() { return {STL2WRL_BATCH}; }
std::vector<std::string> windows_host() { return {STL2WRL_WINE_RUN, STL2WRL_WINDOWS_BATCH}; }

// Starts `argv` in `folder`, standard output and error into files there,
// standard input from `input` (a name in the folder).
pid_t start_in(const fs::path& folder, const std::vector<std::string>& argv,
               const fs::path& input = "/dev/null") {
  const fs::path out_path = folder / ".stdout", err_path = folder / ".stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = ::open(input.c_str(), O_RDONLY);
    if (out < 0 || err < 0 || none < 0) ::_exit(121);
    ::dup2(none, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(122);
  }
  return pid;
}

// Waits for what start_in started and takes what it wrote.
HostRun finish(const fs::path& folder, pid_t pid) {
  HostRun run;
  run.status = wait_for_host(pid, kHostBound);
  run.out = read_file((folder / ".stdout").string());
  run.err = read_file((folder / ".stderr").string());
  fs::remove(folder / ".stdout");
  fs::remove(folder / ".stderr");
  return run;
}

HostRun run_in(const fs::path& folder, const std::vector<std::string>& argv,
               const fs::path& input = "/dev/null") {
  return finish(folder, start_in(folder, argv, input));
}

// Text as the Windows C runtime writes it to a file opened in text mode.
std::string with_crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string text_stl() {
  return "solid part\n"
         " facet normal 0 0 1\n"
         "  outer loop\n"
         "   vertex 0 0 0\n"
         "   vertex 1.5 -0 2e3\n"
         "   vertex -7.25 3.125e-2 1e-7\n"
         "  endloop\n"
         " endfacet\n"
         "endsolid part\n";
}

// Facets whose numbers test the number text: signs, zeros, the largest and
// smallest floats, NaN and the infinities.
std::string awkward_numbers() {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const std::vector<Facet> facets =
      facets_from({{-0.0f, 0.0f, -0.0f, 1e-38f, tiny, -tiny, 1.0f / 3, 2e7f, 16777217.0f},
                   {nan, inf, -inf, big, -big, 1e30f, 123456.789f, 0.1f, 9.999999e-5f},
                   {1, 2, 3, 1, 2, 3, 4, 5, 6}});
  return stl_bytes(3, facets);
}

// The same without the NaN and the infinities, which the output options
// refuse: their number text all the way through.
std::string awkward_finite_numbers() {
  const float big = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const std::vector<Facet> facets =
      facets_from({{-0.0f, 0.0f, -0.0f, 1e-38f, tiny, -tiny, 1.0f / 3, 2e7f, 16777217.0f},
                   {3e-39f, 1e38f, -1e-30f, big, -big, 1e30f, 123456.789f, 0.1f, 9.999999e-5f},
                   {1, 2, 3, 1, 2, 3, 4, 5, 6}});
  return stl_bytes(3, facets);
}

std::string coloured_facets() {
  std::vector<Facet> facets = facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 1, 0, 1, 1}});
  facets[0].attribute = 0x8000 | 0x7c00;  // red, "valid" bit set
  facets[1].attribute = 0x001f;           // blue
  return stl_bytes(2, facets);
}

struct Case {
  const char* label;
  std::string input;  // the bytes of in.stl
  std::vector<std::string> options;
  bool no_input = false;  // no in.stl at all
  // The files the run may write; none: the options alone, without file names.
  std::vector<std::string> outputs = {"out.wrl"};
  std::string input_name = "in.stl";  // the names typed, the first written
  std::string output_name = "out.wrl";
};

// A relative name of 300 characters and more: past the 260 that Windows'
// plain file names reach. The program's prompts take 255 characters, so
// only the direct conversion is given it.
const std::string kLongFolder = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" +
                                std::string(60, 'f') + "/" + std::string(60, 'g') + "/" +
                                std::string(60, 'h');

// Names in letters that no Western ANSI code page holds ("part", "output").
const std::string kCyrillicInput = "деталь.stl";
const std::string kCyrillicOutput = "вывод.wrl";

std::vector<Case> cases() {
  const std::string shared = stl_bytes(2, facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                       {0, 0, 0, 1, 0, 0, 0, 1, 0}}));
  return {
      {"empty file", "", {}},
      {"one facet", stl_bytes(1, one_facet()), {}},
      {"awkward numbers", awkward_numbers(), {}},
      {"count beyond the file", stl_bytes(50, one_facet()), {}},
      {"count beyond the file, continued", stl_bytes(50, one_facet()), {"--continue"}},
      {"no facets", stl_bytes(0, {}), {}},
      {"many facets", distinct_facets_mesh(2000), {}},
      {"text STL, not asked for", text_stl(), {}},
      {"text STL", text_stl(), {"--text-stl"}},
      {"screen", stl_bytes(1, one_facet()), {"--screen"}},
      {"frame", stl_bytes(1, one_facet()), {"--frame", "screen.ppm"}, false,
       {"out.wrl", "screen.ppm"}},
      {"scale", awkward_finite_numbers(), {"--scale", "2.5"}},
      {"kicad", awkward_finite_numbers(), {"--kicad"}},
      {"placement for KiCad", distinct_facets_mesh(200),
       {"--units", "m", "--up", "+y", "--center", "--ground", "--kicad", "--translate", "1,-2,3",
        "--crease", "1", "--viewpoint"}},
      {"a NaN, direct", awkward_numbers(), {"--scale", "2.5"}},
      {"color", stl_bytes(1, one_facet()), {"--color", "0.1,0.25,1"}},
      {"facet colours", coloured_facets(), {"--facet-colors"}},
      {"weld", shared, {"--weld"}},
      {"exact", awkward_finite_numbers(), {"--exact"}},
      {"exact and weld, text", text_stl(), {"--exact", "--weld", "--text-stl"}},
      {"count beyond the file, direct", stl_bytes(50, one_facet()), {"--exact"}},
      {"negative count", stl_bytes(INT32_MIN, one_facet()), {}},
      {"binary with a header that starts like text", stl_bytes(1, one_facet(), "solid ascii"), {}},
      {"numbers in E notation",
       stl_bytes(2, facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                 {-0.5f, 0.1f, 12.5f, 1e7f, 12345678, 0.00001f, 3.4e38f, -0.0f,
                                  0.5f}})),
       {}},
      {"names with commas and spaces",
       stl_bytes(1, one_facet()),
       {},
       false,
       {" out,put.wrl"},
       "my,model 1.stl",
       " out,put.wrl"},
      {"output in a folder that is not there",
       stl_bytes(1, one_facet()),
       {},
       false,
       {"no-such-folder/out.wrl"},
       "in.stl",
       "no-such-folder/out.wrl"},
      {"names outside the ANSI code page",
       stl_bytes(1, one_facet()),
       {},
       false,
       {kCyrillicOutput},
       kCyrillicInput,
       kCyrillicOutput},
      {"names outside the ANSI code page, direct",
       shared,
       {"--weld"},
       false,
       {kCyrillicOutput},
       kCyrillicInput,
       kCyrillicOutput},
      {"a path past 260 characters, direct",
       shared,
       {"--weld"},
       false,
       {kLongFolder + "/out.wrl"},
       kLongFolder + "/in.stl",
       kLongFolder + "/out.wrl"},
      {"no input file", "", {}, true},
      {"no input file, direct", "", {"--weld"}, true},
      {"usage error", "", {"--scale", "-1"}, true, {}},
      {"unknown option", "", {"--what"}, true, {}},
      {"version", "", {"--version"}, true, {}},
      {"help", "", {"--help"}, true, {}},
  };
}

class WindowsBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(STL2WRL_WINDOWS_BATCH))
      GTEST_SKIP() << "no Windows build at " << STL2WRL_WINDOWS_BATCH
                   << " (bash tools/test_windows makes it)";
    if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "no wine";
    // The prefix tools/test_windows keeps, unless the caller chose one.
    const char* home = std::getenv("HOME");
    const char* chosen = std::getenv("STL2WRL_WINEPREFIX");
    const std::string prefix =
        chosen ? chosen : std::string(home ? home : "/tmp") + "/.cache/stl2wrl-wine";
    ::setenv("WINEPREFIX", prefix.c_str(), 0);
    ::setenv("WINEARCH", "win64", 0);
    ::setenv("WINEDEBUG", "-all", 1);
    root_ = fresh_folder("stl2wrl-windows-bytes-");
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // A folder holding the case's input, for one of the two hosts.
  fs::path folder_for(const Case& c, const std::string& host) {
    const fs::path folder = root_ / host;
    fs::remove_all(folder);
    fs::create_directory(folder);
    fs::create_directories((folder / c.input_name).parent_path());
    if (!c.no_input) write_file((folder / c.input_name).string(), c.input);
    return folder;
  }

  fs::path root_;
};

TEST_F(WindowsBytes, EveryCaseWritesTheSameAsTheLinuxHost) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> arguments = c.options;
    if (!c.outputs.empty()) arguments.insert(arguments.end(), {c.input_name, c.output_name});

    const fs::path here = folder_for(c, "linux");
    std::vector<std::string> linux_argv = linux_host();
    linux_argv.insert(linux_argv.end(), arguments.begin(), arguments.end());
    const HostRun linux_run = run_in(here, linux_argv);

    const fs::path there = folder_for(c, "windows");
    std::vector<std::string> windows_argv = windows_host();
    windows_argv.insert(windows_argv.end(), arguments.begin(), arguments.end());
    const HostRun windows_run = run_in(there, windows_argv);

    ASSERT_NE(linux_run.status, kNotFinished);
    ASSERT_NE(windows_run.status, kNotFinished);
    EXPECT_EQ(windows_run.status, linux_run.status);
    EXPECT_EQ(windows_run.out, with_crlf(linux_run.out));
    EXPECT_EQ(windows_run.err, with_crlf(linux_run.err));
    for (const std::string& name : c.outputs) {
      SCOPED_TRACE(name);
      EXPECT_EQ(fs::exists(there / name), fs::exists(here / name));
      EXPECT_EQ(read_file((there / name).string()), read_file((here / name).string()));
    }
  }
}

// The name wine gives a folder of this system: its Unix path on drive Z:.
std::string windows_name(const fs::path& folder) {
  std::string name = "Z:" + folder.string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Letters that the ANSI code page cannot hold, in the program's own path, in
// the names and in the temporary folder: the conversions of --out-dir reach
// their files as on Linux.
TEST_F(WindowsBytes, ManyFilesWithNamesOutsideTheCodePage) {
  const std::string input = stl_bytes(1, one_facet());
  const fs::path here = root_ / "linux";
  fs::create_directory(here);
  write_file((here / "in.stl").string(), input);
  ASSERT_EQ(run_in(here, {STL2WRL_BATCH, "in.stl", "out.wrl"}).status, 0);
  const std::string expected = read_file((here / "out.wrl").string());

  const fs::path cyrillic = root_ / "модели";  // "models"
  const fs::path plain = root_ / "plain";
  const fs::path temporary = root_ / "временные";  // "temporary"
  for (const fs::path& folder : {cyrillic, plain, temporary}) {
    fs::create_directory(folder);
    fs::copy_file(STL2WRL_WINDOWS_BATCH, folder / "stl2wrl-batch.exe");
    write_file((folder / "in.stl").string(), input);
  }
  write_file((cyrillic / kCyrillicInput).string(), input);
  const std::string program = (cyrillic / "stl2wrl-batch.exe").string();
  // cmd sets the temporary folder: wine takes it from the prefix otherwise.
  const std::string temp = windows_name(temporary);
  struct Run {
    const char* label;
    fs::path folder;
    std::vector<std::string> argv;
    std::string output;
  };
  const Run runs[] = {
      {"the program in the folder",
       cyrillic,
       {STL2WRL_WINE_RUN, program, "-j", "1", "--out-dir", "out", "in.stl"},
       "out/in.wrl"},
      {"the names",
       cyrillic,
       {STL2WRL_WINE_RUN, program, "-j", "1", "--out-dir", "выход", kCyrillicInput},
       "выход/деталь.wrl"},
      {"the temporary folder",
       plain,
       {STL2WRL_WINE_RUN, "cmd", "/c",
        "set TEMP=" + temp + "&& set TMP=" + temp +
            "&& stl2wrl-batch.exe -j 1 --out-dir out in.stl"},
       "out/in.wrl"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.label);
    const HostRun result = run_in(run.folder, run.argv);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file((run.folder / run.output).string()), expected);
  }
}

// On Windows a backslash separates folders: a message shows it as typed.
TEST_F(WindowsBytes, AMessageShowsABackslashAsItIs) {
  const fs::path folder = root_ / "backslash";
  fs::create_directory(folder);
  const std::vector<std::vector<std::string>> argument_lists = {
      {"--weld", "sub\\missing.stl", "out.wrl"},
      {"-j", "1", "--out-dir", "out", "sub\\missing.stl"},
  };
  for (const std::vector<std::string>& arguments : argument_lists) {
    SCOPED_TRACE(arguments[0]);
    std::vector<std::string> argv = windows_host();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const HostRun run = run_in(folder, argv);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("sub\\missing.stl: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("\\\\"), std::string::npos) << run.err;
  }
}

// "-" as the input and the output: the standard streams carry the bytes of
// the Linux host's file, binary as a file is; nothing is added to the
// output as the C runtime's text mode would.
TEST_F(WindowsBytes, TheStandardStreamsCarryTheBytesOfAFile) {
  Case c{"streams", awkward_finite_numbers(), {}};
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--weld"}}) {
    SCOPED_TRACE(options.empty() ? "the program's run" : "direct");
    const fs::path here = folder_for(c, "linux");
    std::vector<std::string> linux_argv = linux_host();
    linux_argv.insert(linux_argv.end(), options.begin(), options.end());
    linux_argv.insert(linux_argv.end(), {"in.stl", "out.wrl"});
    ASSERT_EQ(run_in(here, linux_argv).status, 0);
    const std::string file = read_file((here / "out.wrl").string());

    const fs::path there = folder_for(c, "windows");
    std::vector<std::string> windows_argv = windows_host();
    windows_argv.insert(windows_argv.end(), options.begin(), options.end());
    windows_argv.insert(windows_argv.end(), {"-", "-"});
    const HostRun streamed = run_in(there, windows_argv, "in.stl");
    EXPECT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(streamed.out, file);
    EXPECT_FALSE(fs::exists(there / "-"));
  }
}

// A stop while the output waits for its reader: Ctrl+C on Windows (which
// wine makes of SIGINT) ends the run as SIGINT does on Linux, with 130.
TEST_F(WindowsBytes, AnInterruptEndsTheRunAsOnLinux) {
  Case c{"stopped", distinct_facets_mesh(4000), {}};
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--exact"}}) {
    SCOPED_TRACE(options.empty() ? "the program's run" : "direct");
    std::map<std::string, int> statuses;
    for (std::vector<std::string> argv : {linux_host(), windows_host()}) {
      SCOPED_TRACE(argv[0]);
      const fs::path folder = folder_for(c, "stop");
      const fs::path fifo = folder / "out.wrl";
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
      argv.insert(argv.end(), options.begin(), options.end());
      argv.insert(argv.end(), {"in.stl", "out.wrl"});
      const pid_t pid = start_in(folder, argv);
      // The reader's end, opened once the writer has opened its own: by
      // then the host has started and watches for stops. It is not read
      // until the stop, so the writer fills the pipe and waits.
      int reader = -1;
      const auto until = std::chrono::steady_clock::now() + kHostBound;
      while (reader < 0 && std::chrono::steady_clock::now() < until) {
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader >= 0) {
          char byte = 0;
          while (::read(reader, &byte, 1) != 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        }
      }
      ASSERT_GE(reader, 0);
      ::kill(pid, SIGINT);
      const HostRun run = finish(folder, pid);
      ::close(reader);
      statuses[argv[0]] = run.status;
    }
    EXPECT_EQ(statuses[STL2WRL_BATCH], 130);
    EXPECT_EQ(statuses[STL2WRL_WINE_RUN], 130);
  }
}

}  // namespace
}  // namespace stl2wrl::testing
