// The headless host with many files (--out-dir), through the real
// executable: what it refuses before any conversion starts, how a stop
// signal ends the run, children that never outlive it, and names shown
// safely on a terminal; and the usage errors that quote an argument.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/host_wait.h"
#include "tests/converter/stl_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only a hang reaches these; big files under a sanitizer take a while.
constexpr auto kPatience = 60s;
// Conversions that run for a second or more, long enough to be stopped.
constexpr int kBigFacets = 2'000'000;

class ManyFilesTest : public ::testing::Test {
 protected:
  // One big input for every stop test: made once, linked under each name.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/stl2wrl-many-big-XXXXXX";
    big_dir_ = new fs::path(::mkdtemp(pattern));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*big_dir_);
    delete big_dir_;
  }
  static std::string big_input() {
    const std::string big = (*big_dir_ / "big.stl").string();
    if (!fs::exists(big)) write_file(big, distinct_facets_mesh(kBigFacets));
    return big;
  }

  void SetUp() override {
    char pattern[] = "/tmp/stl2wrl-many-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Starts the host in the test folder, its standard error into a file there.
  pid_t start(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(STL2WRL_BATCH)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(STL2WRL_BATCH, argv.data());
      ::_exit(121);
    }
    return pid;
  }
  // The exit status, kEndedBySignal, or kNotFinished when it would not end.
  static int finish(pid_t pid) { return wait_for_host(pid, kPatience); }
  struct Result {
    int status;
    std::string err;
  };
  Result run(const std::vector<std::string>& args) {
    const int status = finish(start(args));
    return {status, read_file(path(".stderr"))};
  }
  // Waits until each of `names` in the test folder has some bytes.
  bool wait_for_output(const std::vector<std::string>& names) const {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    for (const std::string& name : names) {
      std::error_code error;
      while (!(fs::exists(path(name)) && fs::file_size(path(name), error) > 0)) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
      }
    }
    return true;
  }
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
  static fs::path* big_dir_;
};

fs::path* ManyFilesTest::big_dir_ = nullptr;

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // pid (command) state ppid ...: the command may hold spaces and parentheses.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// Each case: the files made, the arguments, the lines expected and the
// files that must keep their bytes. Every refusal comes before the first
// conversion, so a file it protects is never touched.
TEST_F(ManyFilesTest, AnOutputThatIsAnInputIsRefusedBeforeAnyConversion) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    std::vector<std::string> converted;
  };
  const std::string mesh = stl_bytes(1, one_facet());
  const std::string kept = "an input, not an output\n";
  fs::create_directories(path("D"));
  fs::create_directories(path("in"));
  write_file(path("D/x.stl"), mesh);
  write_file(path("D/x.wrl"), kept);
  write_file(path("in/y.stl"), mesh);
  fs::create_symlink(path("in/y.stl"), path("D/y.wrl"));
  write_file(path("in/a.stl"), mesh);
  write_file(path("in/b.stl"), mesh);
  fs::create_hard_link(path("in/b.stl"), path("D/a.wrl"));
  write_file(path("in/p.stl"), mesh);
  write_file(path("in/q.stl"), mesh);
  write_file(path("D/p.wrl"), kept);
  fs::create_hard_link(path("D/p.wrl"), path("D/q.wrl"));
  const std::string before_y = read_file(path("in/y.stl"));

  const Case cases[] = {
      {"the output of one input is the next input, and that one's output is itself",
       {"--out-dir", "D", "D/x.stl", "D/x.wrl"},
       {"D/x.stl: D/x.wrl is the input D/x.wrl; not converted",
        "D/x.wrl: D/x.wrl is this input; not converted"},
       {}},
      {"the output is a symbolic link to its input",
       {"--out-dir", "D", "in/y.stl"},
       {"in/y.stl: D/y.wrl is this input; not converted"},
       {}},
      {"the output is a hard link to another input, which still converts",
       {"--out-dir", "D", "in/a.stl", "in/b.stl"},
       {"in/a.stl: D/a.wrl is the input in/b.stl; not converted"},
       {"in/b.stl: "}},
      {"two outputs are one file: the later input would write it as well",
       {"--out-dir", "D", "in/p.stl", "in/q.stl"},
       {"in/q.stl: D/q.wrl is also the output of in/p.stl; not converted"},
       {"in/p.stl: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = lines_of(r.err);
    EXPECT_EQ(lines.size(), c.lines.size() + c.converted.size()) << r.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.err;
    for (const std::string& start : c.converted)
      EXPECT_NE(r.err.find(start + "1 facets"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read_file(path("D/x.wrl")), kept);
  EXPECT_EQ(read_file(path("in/y.stl")), before_y);
  EXPECT_TRUE(fs::is_symlink(path("D/y.wrl")));
  EXPECT_EQ(read_file(path("in/b.stl")), mesh);
  EXPECT_EQ(read_file(path("D/b.wrl")).rfind("#VRML V2.0 utf8", 0), 0u);
}

// Each name is found as its conversion finds it: an output name is made as
// written, never matched to a file of another letter case, and an input
// found in another case is still known as that file.
TEST_F(ManyFilesTest, NamesAreCheckedAsTheConversionsFindThem) {
  const std::string one = distinct_facets_mesh(1);
  const std::string two = distinct_facets_mesh(2);
  fs::create_directories(path("a"));
  fs::create_directories(path("b"));
  write_file(path("a/x.stl"), one);
  write_file(path("b/X.stl"), two);
  Result r = run({"-j", "1", "--out-dir", "out", "a/x.stl", "b/X.stl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("a/x.stl: 1 facets"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("b/X.stl: 2 facets"), std::string::npos) << r.err;
  const std::string first = read_file(path("out/x.wrl"));
  const std::string second = read_file(path("out/X.wrl"));
  EXPECT_EQ(first.rfind("#VRML V2.0 utf8", 0), 0u);
  EXPECT_EQ(second.rfind("#VRML V2.0 utf8", 0), 0u);
  EXPECT_NE(first, second);

  // An output in another case than an existing link to an input is
  // another file: the input keeps its bytes.
  write_file(path("x.stl"), one);
  write_file(path("y.stl"), two);
  fs::create_hard_link(path("x.stl"), path("out/Y.WRL"));
  r = run({"-j", "1", "--out-dir", "out", "x.stl", "y.stl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(path("x.stl")), one);
  EXPECT_EQ(read_file(path("out/y.wrl")).rfind("#VRML V2.0 utf8", 0), 0u);

  // An input named in another case is the file it reaches: an output that
  // is that file is refused before anything is written.
  fs::create_hard_link(path("y.stl"), path("out/w.wrl"));
  write_file(path("w.stl"), one);
  r = run({"-j", "1", "--out-dir", "out", "w.stl", "Y.STL"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("w.stl: out/w.wrl is the input Y.STL; not converted"), std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(path("y.stl")), two);
}

// A FIFO nobody writes and a device without end would hold a conversion for
// ever; they are refused at once and the other files still convert.
TEST_F(ManyFilesTest, AnInputThatIsNoRegularFileIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(path("pipe.stl").c_str(), 0600), 0);
  write_file(path("good.stl"), stl_bytes(1, one_facet()));
  const Result r = run({"--out-dir", "out", "pipe.stl", "/dev/zero", "good.stl"});
  ASSERT_NE(r.status, kNotFinished) << "the run hung";
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(lines_of(r.err).size(), 3u) << r.err;
  EXPECT_NE(r.err.find("pipe.stl: not a regular file; not converted\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/dev/zero: not a regular file; not converted\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("good.stl: 1 facets, "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path("out/pipe.wrl")));
  EXPECT_FALSE(fs::exists(path("out/zero.wrl")));
}

// The signal reaches the parent alone: it passes it on to each running
// conversion, which stops at a whole line, starts no more, and says so for
// every file.
TEST_F(ManyFilesTest, AStopSignalStopsEveryConversionAndLeavesALineForEachFile) {
  const std::string big = big_input();
  for (const char* name : {"a.stl", "b.stl", "c.stl"}) fs::create_hard_link(big, path(name));
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    fs::remove_all(path("out"));
    const pid_t pid = start({"-j", "2", "--out-dir", "out", "a.stl", "b.stl", "c.stl"});
    ASSERT_TRUE(wait_for_output({"out/a.wrl", "out/b.wrl"}));
    const std::vector<pid_t> children = children_of(pid);
    EXPECT_EQ(children.size(), 2u);
    ::kill(pid, signal_number);
    ASSERT_EQ(finish(pid), 128 + signal_number);

    // The running two end in whichever order the system lets them.
    std::vector<std::string> lines = lines_of(read_file(path(".stderr")));
    ASSERT_EQ(lines.size(), 3u);
    std::sort(lines.begin(), lines.begin() + 2);
    const std::vector<std::string> expected = {
        "a.stl: stopped; out/a.wrl holds what was written before",
        "b.stl: stopped; out/b.wrl holds what was written before",
        "c.stl: stopped before it started; not converted"};
    EXPECT_EQ(lines, expected);
    for (const pid_t child : children) EXPECT_NE(::kill(child, 0), 0) << "child " << child;
    for (const char* output : {"out/a.wrl", "out/b.wrl"}) {
      const std::string cut = read_file(path(output));
      EXPECT_TRUE(cut.ends_with("\r\n")) << output;
    }
    EXPECT_FALSE(fs::exists(path("out/c.wrl")));
  }
}

// A conversion writing into a FIFO nobody reads is stuck in the system and
// never reaches its next line: the stop still ends the run.
TEST_F(ManyFilesTest, AStopEndsTheRunEvenWhenAConversionIsStuck) {
  fs::create_hard_link(big_input(), path("a.stl"));
  fs::create_directories(path("out"));
  ASSERT_EQ(::mkfifo(path("out/a.wrl").c_str(), 0600), 0);
  const int held = ::open(path("out/a.wrl").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  const pid_t pid = start({"--out-dir", "out", "a.stl"});
  // Output waiting in the FIFO: the conversion has begun and will fill it.
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  for (int waiting = 0; ::ioctl(held, FIONREAD, &waiting) == 0 && waiting == 0;) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up);
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(300ms);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 128 + SIGTERM);
  ::close(held);
  EXPECT_EQ(read_file(path(".stderr")), "a.stl: stopped; out/a.wrl holds what was written before\n");
}

// A parent killed outright cannot pass anything on: its children stop of
// their own accord. The test takes them in as orphans to see how they end.
TEST_F(ManyFilesTest, ConversionsStopWhenTheirParentIsKilled) {
  const std::string big = big_input();
  for (const char* name : {"a.stl", "b.stl"}) fs::create_hard_link(big, path(name));
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t pid = start({"-j", "2", "--out-dir", "out", "a.stl", "b.stl"});
  ASSERT_TRUE(wait_for_output({"out/a.wrl", "out/b.wrl"}));
  const std::vector<pid_t> children = children_of(pid);
  ASSERT_EQ(children.size(), 2u);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(finish(pid), kEndedBySignal);
  for (const pid_t child : children) {
    SCOPED_TRACE(child);
    const int status = finish(child);
    ASSERT_NE(status, kNotFinished);
    EXPECT_EQ(status, 128 + SIGTERM) << "it ran on after its parent";
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Each conversion --out-dir starts is a run of the program of its own: the
// options that change a conversion reach it, so each output is the one a
// single run with the same options writes, and each status agrees.
TEST_F(ManyFilesTest, EachConversionTakesTheOptionsOfTheRun) {
  // Two facets sharing an edge, each with a colour in its attribute word, and
  // a number that seven digits do not give back: something for every option
  // to change. The short file promises a third.
  std::vector<Facet> facets = facets_from(
      {{0, 0, 0, 1.5f, 0, 0, 0, 2.25f, 0}, {1.5f, 0, 0, 1.5f, 2.25f, 1.00000012f, 0, 2.25f, 0}});
  facets[0].attribute = 0x801f;
  facets[1].attribute = 0x83e0;
  write_file(path("whole.stl"), stl_bytes(2, facets));
  write_file(path("short.stl"), stl_bytes(3, facets));
  write_file(path("text.stl"),
             "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
             "   vertex 0 1 0\n  endloop\n endfacet\nendsolid t\n");
  struct Case {
    std::vector<std::string> options;
    std::string input;
  };
  const Case cases[] = {
      {{}, "whole.stl"},
      {{}, "short.stl"},
      {{"--continue"}, "short.stl"},
      {{"--scale", "2.5"}, "whole.stl"},
      {{"--scale", "3", "--kicad"}, "whole.stl"},
      {{"--color", ".1,.2,.3", "--facet-colors"}, "whole.stl"},
      {{"--weld", "--exact"}, "whole.stl"},
      {{"--text-stl"}, "text.stl"},
      {{"--kicad"}, "short.stl"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> one = c.options;
    one.insert(one.end(), {c.input, "one.wrl"});
    std::vector<std::string> many = c.options;
    many.insert(many.end(), {"--out-dir", "many", c.input});
    const std::string many_output = "many/" + fs::path(c.input).stem().string() + ".wrl";
    SCOPED_TRACE(::testing::PrintToString(many));
    fs::remove(path("one.wrl"));
    fs::remove_all(path("many"));

    const Result alone = run(one);
    const Result started = run(many);
    ASSERT_NE(alone.status, kNotFinished);
    ASSERT_NE(started.status, kNotFinished);
    EXPECT_EQ(started.status == 0, alone.status == 0) << alone.err << started.err;
    ASSERT_EQ(fs::exists(path(many_output)), fs::exists(path("one.wrl"))) << started.err;
    EXPECT_EQ(read_file(path(many_output)), read_file(path("one.wrl")));
  }
}

// A conversion started for --out-dir names the process that started it and
// ends with it; one whose starter is gone already leaves at once, as the stop
// would have ended it, before it writes anything.
TEST_F(ManyFilesTest, AConversionWhoseStarterIsGoneLeavesAtOnce) {
  write_file(path("in.stl"), stl_bytes(1, one_facet()));
  // The host's parent is this test process.
  const Result here = run({"--child-of", std::to_string(::getpid()), "--", "in.stl", "out.wrl"});
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_TRUE(fs::exists(path("out.wrl")));
  fs::remove(path("out.wrl"));

  const Result gone = run({"--child-of", std::to_string(::getpid() + 1), "in.stl", "out.wrl"});
  EXPECT_EQ(gone.status, 128 + SIGTERM) << gone.err;
  EXPECT_EQ(gone.err, "");
  EXPECT_FALSE(fs::exists(path("out.wrl")));
}

// Outside text reaches the terminal with its control bytes as escapes, so it
// cannot clear the screen or retitle the window.
TEST_F(ManyFilesTest, NamesAndArgumentsAreShownWithEscapes) {
  const std::string bell_name = "title\x1b]0;owned\x07.stl";
  write_file(path(bell_name), stl_bytes(1, one_facet()));
  // The direct writer's own message names it: the line repeats that too.
  const std::string red_name = "short\x1b[31m.stl";
  write_file(path(red_name), "0123456789");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string shown;
  };
  const Case cases[] = {
      {{"--out-dir", "out", bell_name}, 1, "title\\x1b]0;owned\\x07.stl: "},
      {{"--weld", "--out-dir", "out", red_name}, 1,
       "short\\x1b[31m.stl: short\\x1b[31m.stl: 10 bytes"},
      {{"--wipe\x1b[2J", "in.stl", "out.wrl"}, 2, "unknown option --wipe\\x1b[2J\n"},
      {{"--scale", "\x9b" "2J", "in.stl", "out.wrl"}, 2,
       "--scale needs a number, not \"\\x9b2J\"\n"},
      {{"--color", "1,\x1b" "c,0", "in.stl", "out.wrl"}, 2,
       "--color needs a number, not \"\\x1bc\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07\x9b"), std::string::npos) << r.err;
  }
}

// A scale must be above zero: none at all, a mirror, or a word the sign runs
// into is no VRML scale. A colour part of minus zero is written as zero.
TEST_F(ManyFilesTest, AScaleAtOrBelowZeroIsAUsageError) {
  write_file(path("in.stl"), stl_bytes(1, one_facet()));
  for (const char* scale : {"-1", "0", "-0", "-0.5", "nan", "inf", "-inf", "1e-50"}) {
    SCOPED_TRACE(scale);
    const Result r = run({"--scale", scale, "in.stl", "out.wrl"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--scale needs a number"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.wrl")));
  }
  ASSERT_EQ(run({"--scale", "0.5", "in.stl", "out.wrl"}).status, 0);
  EXPECT_NE(read_file(path("out.wrl")).find("\r\n            scale .5 .5 .5 \r\n"),
            std::string::npos);
  ASSERT_EQ(run({"--color", "-0,.5,-0", "in.stl", "out.wrl"}).status, 0);
  EXPECT_NE(read_file(path("out.wrl")).find("\r\n            diffuseColor 0 .5 0 \r\n"),
            std::string::npos);
}

// Each line tells the facets its conversion converted, as the conversion
// counted them: a negative count converts none, a file longer than its count
// converts the count, and a text file its facets, on either path.
TEST_F(ManyFilesTest, EachLineCountsTheFacetsItsConversionConverted) {
  write_file(path("negative.stl"), stl_bytes(-1, one_facet()));
  write_file(path("longer.stl"), stl_bytes(1, facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                           {0, 0, 1, 1, 0, 1, 0, 1, 1}})));
  write_file(path("text.stl"),
             "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
             "   vertex 0 1 0\n  endloop\n endfacet\nendsolid t\n");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--weld"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-j", "1", "--out-dir", "out", "negative.stl", "longer.stl"});
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("negative.stl: 0 facets, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("longer.stl: 1 facets, "), std::string::npos) << r.err;
  }
  const Result text = run({"--text-stl", "--out-dir", "out", "text.stl"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.err.find("text.stl: 1 facets, "), std::string::npos) << text.err;
}

// Exit statuses of the child that stages the read-only temporary folder.
constexpr int kCannotStage = 123;

// Makes /tmp read-only for this process alone, the test's own folder
// (inside it) still writable; false when the system does not allow it.
bool make_tmp_read_only(const fs::path& keep_writable) {
  const std::string keep = keep_writable.string();
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("/tmp", "/tmp", nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
         ::mount(keep.c_str(), keep.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, keep.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) == 0 &&
         ::access("/tmp", W_OK) != 0 && ::access(keep.c_str(), W_OK) == 0;
}

// A conversion's messages need no temporary file: with TMPDIR read-only,
// and /tmp itself read-only where a private mount can make it so (as root),
// every file converts and a failure still tells its own cause.
TEST_F(ManyFilesTest, MessagesNeedNoWritableTemporaryFolder) {
  write_file(path("in.stl"), stl_bytes(1, one_facet()));
  write_file(path("short.stl"), stl_bytes(3, one_facet()));
  fs::create_directory(path("read-only"));
  fs::permissions(path("read-only"), fs::perms::owner_read | fs::perms::owner_exec);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir_.c_str()) != 0) ::_exit(120);
    const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    ::setenv("TMPDIR", path("read-only").c_str(), 1);
    if (::geteuid() == 0 && !make_tmp_read_only(dir_)) ::_exit(kCannotStage);
    ::execl(STL2WRL_BATCH, STL2WRL_BATCH, "--out-dir", "out", "in.stl", "short.stl",
            static_cast<char*>(nullptr));
    ::_exit(121);
  }
  const int status = finish(pid);
  if (status == kCannotStage) GTEST_SKIP() << "no private mount namespace here to make /tmp read-only";
  const std::string err = read_file(path(".stderr"));
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find("in.stl: 1 facets, "), std::string::npos) << err;
  EXPECT_NE(err.find("short.stl: Unhandled Error #62: "), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(path("out/in.wrl")));
}

// A conversion that cannot be started says why: here, with no process left
// to the user (root is not held to the limit, so the run drops to nobody).
TEST_F(ManyFilesTest, AConversionThatCannotStartSaysWhy) {
  constexpr uid_t kNobody = 65534;
  write_file(path("in.stl"), stl_bytes(1, one_facet()));
  fs::permissions(dir_, fs::perms::all);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir_.c_str()) != 0) ::_exit(120);
    const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(err, STDERR_FILENO);
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(kCannotStage);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(kCannotStage);
    // A leak check at the end needs a thread of its own, which the limit refuses.
    const char* asan = ::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    ::execl(STL2WRL_BATCH, STL2WRL_BATCH, "--out-dir", "out", "in.stl",
            static_cast<char*>(nullptr));
    ::_exit(121);
  }
  const int status = finish(pid);
  if (status == kCannotStage) GTEST_SKIP() << "cannot run as a user held to a process limit";
  const std::string err = read_file(path(".stderr"));
  EXPECT_EQ(status, 1) << err;
  EXPECT_EQ(err, "in.stl: cannot start a process for this file: no more processes\n");
}

}  // namespace
}  // namespace stl2wrl::testing
