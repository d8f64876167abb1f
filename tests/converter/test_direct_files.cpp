// The headless host's direct conversion (the options that change the output)
// against the files a user may name: links, FIFOs, pipes, files that are not
// its to replace, folders it may not write, long names, signals, size limits
// and a short memory. It writes the output in place, as the program does;
// names are found alike on both paths, and so are the files --frame spares.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/host_statuses.h"
#include "tests/converter/host_wait.h"
#include "tests/converter/stl_fixture.h"
#include "tests/pipeline/inflate.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds that only catch a hang: big files under a sanitizer take seconds.
constexpr auto kRunLimit = 120s;
// Enough facets that the output outgrows a pipe's buffer many times over.
constexpr int kBigMesh = 200000;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string read_all(int fd) {
  std::string out;
  char chunk[1 << 16];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(chunk, std::size_t(n));
  }
  return out;
}

// True once the writer has begun to write into the FIFO `reader` reads: its
// stop handler is in place by then.
bool wait_for_output(int reader) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  int waiting = 0;
  while (::ioctl(reader, FIONREAD, &waiting) == 0 && waiting == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return waiting > 0;
}

// True once `pid` holds `file` open: its stop handler is in place by then,
// and it is reading. Linux tells through /proc.
bool wait_until_open(pid_t pid, const fs::path& file) {
  const fs::path target = fs::canonical(file);
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until) {
    std::error_code error;
    for (fs::directory_iterator it(descriptors, error), end; !error && it != end;
         it.increment(error)) {
      std::error_code unreadable;
      if (fs::read_symlink(it->path(), unreadable) == target) return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

class DirectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/stl2wrl-direct-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    input_ = distinct_facets_mesh(50);
    write_file(path("in.stl"), input_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (entry.is_directory() && !entry.is_symlink())
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string file(const std::string& name) const { return read_file(path(name)); }
  std::string reports() const { return read_file(path(".stderr")); }

  // Starts the host in the test folder with `args`, standard error to a
  // file there; `in_child` runs in the child just before the host starts.
  pid_t start(const std::vector<std::string>& args, const std::function<void()>& in_child = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (err < 0 || ::dup2(err, 2) < 0) ::_exit(121);
      if (in_child) in_child();
      std::vector<char*> argv{const_cast<char*>(STL2WRL_BATCH)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(STL2WRL_BATCH, argv.data());
      ::_exit(122);
    }
    return pid;
  }
  // Its exit status, kEndedBySignal, or kNotFinished when it hung.
  static int finish(pid_t pid, std::chrono::steady_clock::duration limit = kRunLimit) {
    return wait_for_host(pid, limit);
  }
  int run(const std::vector<std::string>& args, const std::function<void()>& in_child = {}) {
    return finish(start(args, in_child));
  }

  // What a plain run writes into a fresh file for the same input and option.
  std::string reference(const std::string& option, const std::string& input = "in.stl") {
    EXPECT_EQ(run({option, input, ".reference.wrl"}), 0) << reports();
    std::string bytes = file(".reference.wrl");
    fs::remove(path(".reference.wrl"));
    EXPECT_FALSE(bytes.empty());
    return bytes;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != ".stderr") out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  std::string input_;
};

// No file of another name is ever made or removed: not over an input or a
// file of the user's that happens to carry the old temporary suffix.
TEST_F(DirectFiles, NoFileOfAnotherNameIsMadeOrTouched) {
  write_file(path("k.wrl.partial"), input_);
  const std::string expected = reference("--weld", "k.wrl.partial");
  EXPECT_EQ(run({"--weld", "k.wrl.partial", "k.wrl"}), 0) << reports();
  EXPECT_EQ(file("k.wrl.partial"), input_);
  EXPECT_EQ(file("k.wrl"), expected);

  write_file(path("out.wrl.partial"), "the user's own");
  for (const char* input : {"in.stl", "missing.stl"}) {
    SCOPED_TRACE(input);
    run({"--weld", input, "out.wrl"});
    EXPECT_EQ(file("out.wrl.partial"), "the user's own");
    EXPECT_EQ(names(), (std::vector<std::string>{"in.stl", "k.wrl", "k.wrl.partial", "out.wrl",
                                                 "out.wrl.partial"}));
  }
}

// Links stay links, both names of a hard link see the new text, and the
// file keeps its mode and owner: the file is written, not replaced.
TEST_F(DirectFiles, AnExistingOutputIsWrittenInPlace) {
  const std::string expected = reference("--weld");
  write_file(path("target.wrl"), std::string(100000, 'x'));
  fs::create_symlink("target.wrl", path("link.wrl"));
  EXPECT_EQ(run({"--weld", "in.stl", "link.wrl"}), 0) << reports();
  EXPECT_TRUE(fs::is_symlink(path("link.wrl")));
  EXPECT_EQ(file("target.wrl"), expected);

  write_file(path("one.wrl"), "old");
  fs::create_hard_link(path("one.wrl"), path("two.wrl"));
  EXPECT_EQ(run({"--weld", "in.stl", "one.wrl"}), 0) << reports();
  EXPECT_EQ(file("two.wrl"), expected);
  EXPECT_TRUE(fs::equivalent(path("one.wrl"), path("two.wrl")));

  write_file(path("kept.wrl"), "old");
  ASSERT_EQ(::chmod(path("kept.wrl").c_str(), 0640), 0);
  const passwd* nobody = ::getpwnam("nobody");
  const bool can_give = ::geteuid() == 0 && nobody != nullptr;
  if (can_give) {
    ASSERT_EQ(::chown(path("kept.wrl").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(path("kept.wrl").c_str(), &before), 0);
  EXPECT_EQ(run({"--weld", "in.stl", "kept.wrl"}), 0) << reports();
  struct stat after {};
  ASSERT_EQ(::stat(path("kept.wrl").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(file("kept.wrl"), expected);
}

// A name of 255 bytes, the most a folder entry holds, left no room for a
// temporary suffix.
TEST_F(DirectFiles, AnOutputNameOfTheLongestLength) {
  constexpr std::size_t kLongestName = 255;
  const std::string name = std::string(kLongestName - 4, 'n') + ".wrl";
  EXPECT_EQ(run({"--weld", "in.stl", name}), 0) << reports();
  EXPECT_EQ(file(name), reference("--weld"));
}

// A folder the user may not write holds an output file the user may: the
// file is written. Root may write any folder, so the host then runs as
// nobody.
TEST_F(DirectFiles, AWritableOutputInAFolderWithoutWritePermission) {
  const passwd* nobody = ::getpwnam("nobody");
  const bool as_root = ::geteuid() == 0;
  if (as_root && nobody == nullptr) GTEST_SKIP() << "no user nobody to run as";
  const std::string expected = reference("--weld");
  fs::create_directory(path("shut"));
  write_file(path("shut/out.wrl"), "old");
  ::chmod(path("in.stl").c_str(), 0644);
  ::chmod(dir_.c_str(), 0755);
  if (as_root) {
    ASSERT_EQ(::chown(path("shut/out.wrl").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(::chmod(path("shut").c_str(), 0555), 0);
  const auto drop = [&] {
    if (as_root && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) ::_exit(123);
  };
  EXPECT_EQ(run({"--weld", "in.stl", "shut/out.wrl"}, drop), 0) << reports();
  EXPECT_EQ(file("shut/out.wrl"), expected);
  EXPECT_EQ(fs::directory_iterator(path("shut"))->path().filename(), "out.wrl");
}

// An output name missing as written is made as written, on both paths: a
// file that differs from it only in letter case keeps its bytes.
TEST_F(DirectFiles, AnOutputInAnotherLetterCaseIsANewFile) {
  const std::string kept = distinct_facets_mesh(3);
  write_file(path("data.stl"), kept);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--weld", "in.stl", "DATA.STL"},
        std::vector<std::string>{"in.stl", "DATA.STL"}}) {
    SCOPED_TRACE(args.front());
    EXPECT_EQ(run(args), 0) << reports();
    EXPECT_EQ(file("data.stl"), kept);
    EXPECT_EQ(file("DATA.STL").rfind("#VRML V2.0 utf8", 0), 0u);
    fs::remove(path("DATA.STL"));
  }
}

// A name is taken as written first, a "\" in it included: a file named
// "a\b.stl" is converted even beside "a/b.stl", on both paths; only
// without it does "\" separate folders.
TEST_F(DirectFiles, ABackslashInANameIsTakenAsWrittenFirst) {
  fs::create_directory(path("a"));
  write_file(path("a/b.stl"), distinct_facets_mesh(3));
  write_file(path("a\\b.stl"), input_);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--weld"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(options.empty() ? "the program's path" : options.front());
    const auto converted = [&](const std::string& input) {
      std::vector<std::string> args = options;
      args.insert(args.end(), {input, "out.wrl"});
      EXPECT_EQ(run(args), 0) << reports();
      return file("out.wrl");
    };
    const std::string from_literal = converted("a\\b.stl");
    EXPECT_EQ(from_literal, converted("in.stl"));
    fs::rename(path("a\\b.stl"), path("kept.stl"));
    EXPECT_EQ(converted("a\\b.stl"), converted("a/b.stl"));
    EXPECT_NE(from_literal, converted("a/b.stl"));
    fs::rename(path("kept.stl"), path("a\\b.stl"));
  }
}

// --frame knows the output it must not cut by what its name reaches, not by
// opening it: an output its user may write but not read (umask 0577) keeps
// its VRML. Root reads every file, so the host then runs as nobody.
TEST_F(DirectFiles, TheFrameNeverCutsAnOutputItsUserMayNotRead) {
  const passwd* nobody = ::getpwnam("nobody");
  const bool as_root = ::geteuid() == 0;
  if (as_root && nobody == nullptr) GTEST_SKIP() << "no user nobody to run as";
  ::chmod(dir_.c_str(), 0777);
  ::chmod(path("in.stl").c_str(), 0644);
  constexpr mode_t kWriteOnlyFiles = 0577;
  const auto write_only_user = [&] {
    ::umask(kWriteOnlyFiles);
    if (as_root && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) ::_exit(123);
  };
  EXPECT_EQ(run({"--frame", "out.wrl", "in.stl", "out.wrl"}, write_only_user), 1) << reports();
  EXPECT_EQ(reports(), "stl2wrl-batch: cannot write out.wrl\n");
  struct stat st {};
  ASSERT_EQ(::stat(path("out.wrl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0200u);  // staged as meant: nobody may read it
  EXPECT_EQ(file("out.wrl").rfind("#VRML V2.0 utf8", 0), 0u);
}

// A frame to the very pipe that took the output would follow the VRML into it.
TEST_F(DirectFiles, TheFrameNeverFollowsTheOutputIntoItsPipe) {
  ASSERT_EQ(run({"in.stl", "plain.wrl"}), 0) << reports();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t host = start({"--frame", "/dev/stdout", "in.stl", "/dev/stdout"}, [&] {
    ::dup2(pipe_ends[1], 1);
    ::close(pipe_ends[0]);
  });
  ::close(pipe_ends[1]);
  const std::string piped = read_all(pipe_ends[0]);
  ::close(pipe_ends[0]);
  EXPECT_EQ(finish(host), 1) << reports();
  EXPECT_EQ(reports(), "stl2wrl-batch: cannot write /dev/stdout\n");
  EXPECT_EQ(piped, file("plain.wrl"));
}

// A FIFO and a pipe take the output as a file does: the reader gets all of it.
TEST_F(DirectFiles, AFifoOrAPipeGetsTheWholeOutput) {
  const std::string expected = reference("--weld");
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETFL, 0);
  const pid_t fifo_writer = start({"--weld", "in.stl", "out.fifo"});
  ASSERT_TRUE(wait_for_output(reader));
  EXPECT_EQ(read_all(reader), expected);
  ::close(reader);
  EXPECT_EQ(finish(fifo_writer), 0) << reports();

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t pipe_writer = start({"--weld", "in.stl", "/dev/stdout"}, [&] {
    ::dup2(pipe_ends[1], 1);
    ::close(pipe_ends[0]);
  });
  ::close(pipe_ends[1]);
  EXPECT_EQ(read_all(pipe_ends[0]), expected);
  ::close(pipe_ends[0]);
  EXPECT_EQ(finish(pipe_writer), 0) << reports();
}

// The writer passes over its input again: a FIFO cannot be, and is refused
// before anything waits for a writer to come.
TEST_F(DirectFiles, AFifoInputIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0600), 0);
  write_file(path("out.wrl"), "old");
  EXPECT_EQ(finish(start({"--weld", "in.fifo", "out.wrl"}), 20s), kStatusErrorReported);
  EXPECT_NE(reports().find("in.fifo"), std::string::npos) << reports();
  EXPECT_EQ(file("out.wrl"), "old");
}

// Each stop signal ends the run with 128 + its number, every line written
// before it whole in the output: the test lets the writer fill the FIFO,
// signals, then reads on.
TEST_F(DirectFiles, AStopSignalEndsTheRunAfterAWholeLine) {
  write_file(path("big.stl"), distinct_facets_mesh(kBigMesh));
  const std::string whole = reference("--weld", "big.stl");
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETFL, 0);
    const pid_t pid = start({"--weld", "big.stl", "out.fifo"});
    ASSERT_TRUE(wait_for_output(reader));
    ::kill(pid, signal);
    const std::string got = read_all(reader);
    ::close(reader);
    EXPECT_EQ(finish(pid), kSignalStatusBase + signal) << reports();
    ASSERT_GE(got.size(), 2u);
    EXPECT_LT(got.size(), whole.size());
    EXPECT_TRUE(got.ends_with("\r\n"));
    EXPECT_EQ(whole.compare(0, got.size(), got), 0) << "not what a whole run writes first";
  }
}

// A gzipped output stopped mid-way is a whole gzip stream: it inflates to
// what a whole run writes first, up to a line's end.
TEST_F(DirectFiles, AStopLeavesAGzipStreamThatInflatesToWholeLines) {
  write_file(path("big.stl"), distinct_facets_mesh(kBigMesh));
  const std::string whole = reference("--weld", "big.stl");
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  for (const char* format : {"wrz", "x3dvz"}) {
    SCOPED_TRACE(format);
    const std::string plain = format == std::string("wrz") ? whole : [&] {
      EXPECT_EQ(run({"--weld", "--format", "x3dv", "big.stl", ".reference.x3dv"}), 0);
      return file(".reference.x3dv");
    }();
    const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETFL, 0);
    const pid_t pid = start({"--weld", "--format", format, "big.stl", "out.fifo"});
    ASSERT_TRUE(wait_for_output(reader));
    ::kill(pid, SIGTERM);
    const std::string got = read_all(reader);
    ::close(reader);
    EXPECT_EQ(finish(pid), kSignalStatusBase + SIGTERM) << reports();
    const Inflated inflated = inflate_gzip(got);
    EXPECT_TRUE(inflated.whole) << "the stream was not closed at the stop";
    ASSERT_GE(inflated.text.size(), 2u);
    EXPECT_LT(inflated.text.size(), plain.size());
    EXPECT_TRUE(inflated.text.ends_with("\n"));
    EXPECT_EQ(plain.compare(0, inflated.text.size(), inflated.text), 0)
        << "not what a whole run writes first";
  }
}

// A writer stuck in a write that nobody reads still ends soon after a stop.
TEST_F(DirectFiles, AStopSignalEndsAWriterStuckInTheSystem) {
  write_file(path("big.stl"), distinct_facets_mesh(kBigMesh));
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const pid_t pid = start({"--weld", "big.stl", "out.fifo"});
  ASSERT_TRUE(wait_for_output(reader));
  std::this_thread::sleep_for(100ms);  // long enough to fill the FIFO and block
  ::kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid, 20s), kSignalStatusBase + SIGTERM);
  ::close(reader);
}

// A size limit is a write that fails, reported, not a signal that kills.
TEST_F(DirectFiles, ASizeLimitIsAReportedWriteFailure) {
  constexpr rlim_t kLimit = 64 * 1024;
  write_file(path("big.stl"), distinct_facets_mesh(20000));
  const int status = run({"--weld", "big.stl", "out.wrl"}, [] {
    const rlimit limit{kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(status, kStatusErrorReported);
  EXPECT_NE(reports().find("out.wrl: cannot write"), std::string::npos) << reports();
  EXPECT_LE(fs::file_size(path("out.wrl")), kLimit);
}

// Another program cuts the input while it is read: an error naming the
// input, never points of zeros. The test reads the FIFO slowly so the cut
// comes before the writer has read the end.
TEST_F(DirectFiles, AnInputCutWhileReadIsAnError) {
  write_file(path("big.stl"), distinct_facets_mesh(kBigMesh));
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETFL, 0);
  const pid_t pid = start({"--scale", "2", "big.stl", "out.fifo"});
  ASSERT_TRUE(wait_for_output(reader));
  char some[4096];
  ASSERT_GT(::read(reader, some, sizeof some), 0);
  ASSERT_EQ(::truncate(path("big.stl").c_str(), 84 + 50 * 10000), 0);
  const std::string rest = read_all(reader);
  ::close(reader);
  EXPECT_EQ(finish(pid), kStatusErrorReported) << reports();
  EXPECT_NE(reports().find("big.stl: ended early"), std::string::npos) << reports();
  EXPECT_EQ(rest.find(" 0  0  0 ,"), std::string::npos) << "zeros written as a point";
}

// Memory that runs out while welding is the orderly fatal end.
TEST_F(DirectFiles, LackOfMemoryWhileWeldingIsTheFatalEnd) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
  // A small run needs less than a third of this; welding these facets, about twice it.
  constexpr rlim_t kAddressSpace = rlim_t{48} << 20;
  constexpr int kFacets = 1200000;  // 3.6 million distinct vertices: far past the limit
  std::vector<Facet> facets(kFacets);
  for (int i = 0; i < kFacets; ++i) {
    const float f = float(i);
    facets[std::size_t(i)].vertices = {{{f, 0, 0}, {f, 1, 0}, {f, 2, 0}}};
  }
  write_file(path("big.stl"), stl_bytes(kFacets, facets));
  facets.clear();
  facets.shrink_to_fit();
  const int status = run({"--weld", "big.stl", "out.wrl"}, [] {
    const rlimit limit{kAddressSpace, kAddressSpace};
    ::setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(status, kStatusFatal) << reports();
  EXPECT_EQ(names(), (std::vector<std::string>{"big.stl", "in.stl", "out.wrl"}));
}

// The hint to read a file as text is given only when the text reader would
// take the file, not for every file that starts with "solid"; the same on
// the program's path and with an option, the name escaped as in every
// other message.
TEST_F(DirectFiles, TheTextHintOnlyForAFileTheTextReaderTakes) {
  const std::string facet =
      "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
      "endloop\nendfacet\n";
  const std::string text_stl = "solid a\n" + facet + facet + "endsolid a\n";
  struct Case {
    const char* label;
    std::string name;
    std::string text;
    std::vector<std::string> options;
    std::string hint;  // empty: none
  };
  const Case cases[] = {
      {"text STL", "t.stl", text_stl, {}, "t.stl looks like a text STL file; --text-stl reads it"},
      {"starts with solid, then not text STL", "t.stl", "solid a\n" + facet + "vertex 1 2\n", {},
       ""},
      {"a C1 control in the name", "t\x9b" "2J.stl", text_stl, {},
       "t\\x9b2J.stl looks like a text STL file; --text-stl reads it"},
      {"with an option", "t.stl", text_stl, {"--weld"},
       "t.stl looks like a text STL file; --text-stl reads it"},
      {"with an option, a C1 control in the name", "t\x9b" "2J.stl", text_stl, {"--scale", "2"},
       "t\\x9b2J.stl looks like a text STL file; --text-stl reads it"},
      {"with an option, then not text STL", "t.stl", "solid a\n" + facet + "vertex 1 2\n",
       {"--weld"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(path(c.name), c.text);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {c.name, "t.wrl"});
    EXPECT_EQ(run(args), kStatusErrorReported);
    const std::string text = reports();
    if (c.hint.empty()) {
      EXPECT_EQ(text.find("--text-stl reads it"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("stl2wrl-batch: " + c.hint + "\n"), std::string::npos) << text;
    }
    for (const char ch : text) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(ch == '\n' || (byte >= 0x20 && byte != 0x7f && (byte < 0x80 || byte > 0x9f)))
          << text;
    }
    fs::remove(path(c.name));
  }
}

// A decimal too large for a float would be written as an infinity, which no
// VRML reader takes: an error with its line, found before the output is cut,
// in a small file and in one read in two halves.
TEST_F(DirectFiles, ANumberBeyondSinglePrecisionIsAnErrorWithItsLine) {
  const auto facet = [](const std::string& x) {
    return "facet normal 0 0 1\nouter loop\nvertex " + x +
           " 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
  };
  constexpr int kLinesPerFacet = 7;
  constexpr int kFacetsInBigFile = 30000;  // over a megabyte: read in two halves
  std::string many;
  for (int i = 0; i < kFacetsInBigFile; ++i) many += facet("1");
  struct Case {
    const char* label;
    std::string text;
    std::string report;
  };
  const Case cases[] = {
      {"1e39", "solid a\n" + facet("0") + facet("1e39") + "endsolid a\n",
       "line 11: a number beyond single precision, found '1e39'"},
      {"-1e39 in a normal", "solid a\nfacet normal -1e39 0 1\n", "line 2: a number beyond"},
      {"just past the largest float", "solid a\n" + facet("3.40282357e38") + "endsolid a\n",
       "line 4: a number beyond single precision, found '3.40282357e38'"},
      {"late in a file read in halves", "solid a\n" + many + facet("-1e39") + "endsolid a\n",
       "line " + std::to_string(2 + kFacetsInBigFile * kLinesPerFacet + 2) +
           ": a number beyond single precision, found '-1e39'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(path("t.stl"), c.text);
    write_file(path("out.wrl"), "old");
    EXPECT_EQ(run({"--text-stl", "t.stl", "out.wrl"}), kStatusErrorReported);
    EXPECT_NE(reports().find("t.stl: " + c.report), std::string::npos) << reports();
    EXPECT_TRUE(file("out.wrl") == "old") << "the output was cut";
  }
  // The largest float and the words for infinity are numbers still; an
  // infinity in a normal, which is dropped, converts.
  write_file(path("t.stl"), "solid a\nfacet normal inf -Infinity 0\nouter loop\n"
                            "vertex 3.4028235e38 -3.40282356e38 1e-50\nvertex 1 0 0\n"
                            "vertex 0 1 0\nendloop\nendfacet\nendsolid a\n");
  EXPECT_EQ(run({"--text-stl", "t.stl", "out.wrl"}), 0) << reports();
  EXPECT_NE(file("out.wrl").find(" 3.402823E+38 -3.402823E+38  0 ,"), std::string::npos)
      << file("out.wrl");
}

// An infinity or a NaN among the corners has no VRML text: with an output
// option the conversion ends with an error naming the facet. A text file is
// judged before the output is cut; a binary one is streamed, so its output
// holds what came before and the message says so. The program's own path
// writes the file's bytes as it always did.
TEST_F(DirectFiles, ANonFiniteCoordinateIsAnErrorNamingItsFacet) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto binary = [](int at, float odd) {
    std::vector<Facet> facets = facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                             {0, 0, 1, 1, 0, 1, 0, 1, 1},
                                             {0, 0, 2, 1, 0, 2, 0, 1, 2}});
    facets[std::size_t(at - 1)].vertices[2][1] = odd;
    return stl_bytes(3, facets);
  };
  const auto text = [](const std::string& word) {
    const std::string plain =
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
        "endloop\nendfacet\n";
    return "solid a\n" + plain + "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex " +
           word + " 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid a\n";
  };
  const std::string cut = "; out.wrl holds only what was written before it";
  struct Case {
    const char* label;
    std::string input;
    std::vector<std::string> options;
    std::string report;
    bool kept;  // the old output stays as it was
  };
  const Case cases[] = {
      {"NaN, --scale", binary(2, nan), {"--scale", "2"}, "facet 2 has a coordinate", false},
      {"infinity, --weld", binary(1, inf), {"--weld"}, "facet 1 has a coordinate", false},
      {"-infinity, --facet-colors", binary(3, -inf), {"--facet-colors"},
       "facet 3 has a coordinate", false},
      {"NaN, --exact", binary(3, nan), {"--exact"}, "facet 3 has a coordinate", false},
      {"nan word, --text-stl", text("nan"), {"--text-stl"}, "facet 2 has a coordinate", true},
      {"-infinity word, --text-stl --weld", text("-infinity"), {"--text-stl", "--weld"},
       "facet 2 has a coordinate", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(path("odd.stl"), c.input);
    write_file(path("out.wrl"), "old");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"odd.stl", "out.wrl"});
    EXPECT_EQ(run(args), kStatusErrorReported);
    const std::string message = "stl2wrl-batch: odd.stl: " + c.report +
                                " that is infinite or not a number, which VRML cannot hold" +
                                (c.kept ? "\n" : cut + "\n");
    EXPECT_EQ(reports(), message);
    const std::string output = file("out.wrl");
    if (c.kept) {
      EXPECT_TRUE(output == "old") << "the output was cut";
    } else {
      EXPECT_TRUE(output.starts_with("#VRML V2.0 utf8 \r\n")) << output;
      EXPECT_EQ(output.find("nan"), std::string::npos) << output;
      EXPECT_EQ(output.find("inf"), std::string::npos) << output;
    }
  }
  write_file(path("odd.stl"), binary(2, nan));
  EXPECT_EQ(run({"odd.stl", "out.wrl"}), 0) << reports();
  EXPECT_NE(file("out.wrl").find(" 0  nan  1 ,"), std::string::npos) << file("out.wrl");
}

// Bytes the process `pid` has read so far (pread too), from /proc; -1 once
// it cannot be told (the process is gone).
int64_t bytes_read(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    int64_t value = 0;
    if (!(io >> value)) break;
    if (key == "rchar:") return value;
  }
  return -1;
}

// Welding a run of vertices it has seen writes no line for a long time: the
// header and each point are still handed to the file within 100 ms, and a
// stop keeps them. Zeros make every corner the same vertex; the file is
// sparse, so it costs no disk. The output is looked at once half the input
// is read, seconds of welding on this machine (and far over 100 ms on any),
// so the test does not depend on the machine's speed.
TEST_F(DirectFiles, WeldingHandsItsBytesOverWhileNoNewVertexAppears) {
  constexpr int64_t kFacets = 16'000'000;
  constexpr int64_t kBytes = 84 + 50 * kFacets;
  const int fd = ::open(path("zeros.stl").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string header = stl_bytes(int32_t(kFacets), {});
  ASSERT_EQ(::write(fd, header.data(), header.size()), ssize_t(header.size()));
  ASSERT_EQ(::ftruncate(fd, off_t(kBytes)), 0);
  ::close(fd);

  const pid_t pid = start({"--weld", "zeros.stl", "out.wrl"});
  const auto until = std::chrono::steady_clock::now() + kRunLimit;
  int64_t read = 0;
  while ((read = bytes_read(pid)) >= 0 && read < kBytes / 2 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_GE(read, kBytes / 2) << "the run ended or hung before it had read half its input";
  std::error_code error;
  const auto handed_over = fs::file_size(path("out.wrl"), error);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), kSignalStatusBase + SIGTERM) << reports();
  EXPECT_FALSE(error);
  EXPECT_GT(handed_over, 0u) << "nothing in the output with half the input welded";
  const std::string output = file("out.wrl");
  EXPECT_TRUE(output.starts_with("#VRML V2.0 utf8 \r\n")) << output.size() << " bytes";
  EXPECT_TRUE(output.ends_with("point [\r\n 0  0  0 ,\r\n")) << output.substr(0, 2000);
  fs::remove(path("zeros.stl"));
}

// A text file is read whole before the output is cut: a stop that comes
// while it is read ends the run there, with the output as it was, rather
// than cutting the output to write one line.
TEST_F(DirectFiles, AStopWhileATextFileIsReadLeavesTheOutputAsItWas) {
  // Some 20 MB: read in a tenth of a second or so, far longer than a stop
  // takes to arrive, and far shorter than the second a stuck run is given.
  constexpr int kFacets = 200000;
  std::string text = "solid big\n";
  for (int i = 0; i < kFacets; ++i) {
    const std::string x = std::to_string(i);
    text += "facet normal 0 0 1\nouter loop\nvertex " + x + " 0 0\nvertex 1 " + x +
            " 0\nvertex 0 1 " + x + "\nendloop\nendfacet\n";
  }
  write_file(path("big.stl"), text + "endsolid big\n");
  text.clear();
  text.shrink_to_fit();
  write_file(path("out.wrl"), "old");
  const pid_t pid = start({"--text-stl", "big.stl", "out.wrl"});
  EXPECT_TRUE(wait_until_open(pid, path("big.stl")));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), kSignalStatusBase + SIGTERM) << reports();
  EXPECT_EQ(file("out.wrl"), "old");
  fs::remove(path("big.stl"));
}

// Every output option runs on a stack of 64 KiB, as the program's path does:
// its buffers live on the heap, the threads' too.
TEST_F(DirectFiles, EveryOptionRunsOnASmallStack) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's stack frames are several times larger";
  constexpr rlim_t kStack = 64 * 1024;
  std::string text = "solid big\n";
  constexpr int kTextFacets = 20000;  // over a megabyte: read in two halves, on two threads
  for (int i = 0; i < kTextFacets; ++i) {
    const std::string x = std::to_string(i);
    text += "facet normal 0 0 1\n outer loop\n  vertex " + x + " 0 0\n  vertex 1 " + x +
            " 0\n  vertex 0 1 " + x + "\n endloop\nendfacet\n";
  }
  write_file(path("text.stl"), text + "endsolid big\n");
  const std::vector<std::vector<std::string>> option_sets = {
      {"--weld"}, {"--scale", "2"}, {"--kicad"}, {"--color", "1,0,0"}, {"--facet-colors"},
      {"--exact"}, {"--text-stl"}, {"--text-stl", "--weld", "--facet-colors"}, {}};
  for (const std::vector<std::string>& options : option_sets) {
    const bool is_text = !options.empty() && options[0] == "--text-stl";
    const std::string input = is_text ? "text.stl" : "in.stl";
    std::vector<std::string> args = options;
    args.insert(args.end(), {input, "roomy.wrl"});
    SCOPED_TRACE(args.front());
    ASSERT_EQ(run(args), 0) << reports();
    args.back() = "small.wrl";
    EXPECT_EQ(run(args,
                  [] {
                    const rlimit limit{kStack, kStack};
                    ::setrlimit(RLIMIT_STACK, &limit);
                  }),
              0)
        << reports();
    EXPECT_EQ(file("small.wrl"), file("roomy.wrl"));
  }
}

// A malformed text file quotes what it found: bytes that would act on the
// terminal (clear the screen, set the window title) come out as escapes.
TEST_F(DirectFiles, AMalformedTextFileCannotActOnTheTerminal) {
  write_file(path("t.stl"),
             "solid a\nfacet normal 0 0 1\nouter \x1b[2J\x1b]0;owned\x07 loop\n");
  EXPECT_EQ(run({"--text-stl", "t.stl", "t.wrl"}), kStatusErrorReported);
  const std::string text = reports();
  EXPECT_NE(text.find("line 3"), std::string::npos) << text;
  EXPECT_NE(text.find("\\x1b[2J"), std::string::npos) << text;
  for (const char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
}

}  // namespace
}  // namespace stl2wrl::testing
