// Memory or a thread that cannot be had ends the process with the fatal
// "Out of memory" error, never with an exception nobody catches: a thread
// the system refuses at start-up, operator new finding no memory on any
// thread, and the headless host run whole under address-space limits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/files/open_codes.h"
#include "tests/converter/stl_fixture.h"
#include "tests/runtime/frame/process_harness.h"

// AddressSanitizer's operator new reports a failure itself and never calls
// the new handler, and it pairs every form of new with its own delete, so a
// replacement cannot stand beside it.
#if !defined(__SANITIZE_ADDRESS__)
// operator new as the library's — the new handler called until memory comes
// — except that a test can refuse every block of one size.
std::atomic<std::size_t> g_refused_size{0};

void* operator new(std::size_t size) {
  for (;;) {
    if (size != g_refused_size.load()) {
      if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
// The pair is malloc's, which GCC cannot see from inside the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
#pragma GCC diagnostic pop
#endif

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

const std::string kLackTitle = "Critical Error #1";
const std::string kLackText = "Out of memory";

// What operator new does when the system gives it no memory.
void run_out_of_memory() {
  const std::new_handler handler = std::get_new_handler();
  ASSERT_NE(handler, nullptr);
  handler();
}

void expect_one_lack_box(const ScriptedMessageBoxes& boxes) {
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, kLackTitle);
  EXPECT_EQ(shown[0].text, kLackText);
  EXPECT_EQ(shown[0].flags, box::system_modal | box::ok);
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = fs::temp_directory_path() / "stl2wrl-resources-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Statement ends until the process stops the program thread.
void idle_program(Services& s) {
  const uint32_t mark = s.temporaries_mark();
  for (uint32_t line = 1;; ++line) {
    std::this_thread::sleep_for(1ms);
    s.statement_end(mark, line);
  }
}

TEST(ThreadStart, AThreadTheSystemRefusesEndsWithTheFatalErrorAndNoHang) {
  // Threads start in the order program, timer, display.
  for (const int refused : {1, 2, 3}) {
    SCOPED_TRACE(refused);
    ScriptedMessageBoxes boxes;
    RecordingEnder ender;
    Runtime rt{HostSeams{boxes, ender}};
    int asked = 0;
    ProcessOptions options{false, {}, [&](std::function<void()> body) {
                             if (++asked == refused)
                               throw std::system_error(EAGAIN, std::generic_category());
                             return std::thread(std::move(body));
                           }};
    {
      Process process(rt, idle_program, options);
      try {
        process.start_threads();
        ADD_FAILURE() << "the start went on without its thread";
      } catch (const ProcessEnded& end) {
        EXPECT_EQ(end.reason, EndReason::fatal_error);
      }
      EXPECT_EQ(asked, refused) << "threads were asked for after the refusal";
      EXPECT_NE(rt.words.stop_flag.load(), 0u) << "the started threads were not told to stop";
      rt.words.release_parked.store(true);
    }  // joins whatever did start: a thread left running would hang here
    expect_one_lack_box(boxes);
  }
}

// The program writes three lines to a file and then finds no memory, on its
// own thread or while another thread finds none.
TEST(LackOfMemory, EndsWithTheFatalErrorFromAnyThread) {
  enum class Where { program_thread, other_thread };
  for (const Where where : {Where::program_thread, Where::other_thread}) {
    SCOPED_TRACE(where == Where::program_thread ? "program thread" : "other thread");
    TempFolder folder;
    const std::string out = folder / "out.txt";
    std::atomic<bool> lines_written{false};
    ProgramUnderTest p([&](Services& s) {
      const uint32_t mark = s.temporaries_mark();
      s.file_open(s.literal_cstring(out.c_str()), kModeOutput, kAccessNotGiven, kLockNone, 1, 0,
                  false);
      s.statement_end(mark, 10);
      for (const char* line : {"one", "two", "three"}) {
        s.file_write_text(1, s.literal_cstring(line), false, false, true);
        s.statement_end(mark, 20);
      }
      lines_written.store(true);
      if (where == Where::program_thread) run_out_of_memory();
      idle_program(s);
    });
    p.start();
    ASSERT_TRUE(wait_until([&] { return lines_written.load(); }));
    if (where == Where::other_thread) {
      EXPECT_THROW(run_out_of_memory(), ProcessEnded);
    }
    ASSERT_TRUE(p.wait_for_end());
    EXPECT_EQ(p.ender.reason(), EndReason::fatal_error);
    expect_one_lack_box(p.boxes);
    if (where == Where::program_thread) {
      // The program thread hands its writes over before the end, as for any fatal error.
      EXPECT_EQ(read_file(out), "one\r\ntwo\r\nthree\r\n");
    }
  }
}

// The display thread finds no memory for the screen's frame: the process
// ends with the fatal error from that thread, and nothing hangs.
TEST(LackOfMemory, AFrameThatCannotBeAllocatedEndsTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "operator new is AddressSanitizer's, which cannot be made to refuse";
#else
  constexpr std::size_t kFrameBytes = 640 * 400 * 4;  // the 80 x 25 text screen's pixels
  std::atomic<bool> printed{false};
  ProgramUnderTest p([&](Services& s) {
    const uint32_t mark = s.temporaries_mark();
    s.print_string(s.literal_cstring("something to draw"), true);
    s.statement_end(mark, 10);
    printed.store(true);
    idle_program(s);
  });
  g_refused_size.store(kFrameBytes);
  p.start();
  EXPECT_TRUE(p.wait_for_end(10s));
  g_refused_size.store(0);
  EXPECT_TRUE(printed.load());
  EXPECT_EQ(p.ender.reason(), EndReason::fatal_error);
  expect_one_lack_box(p.boxes);
  // The display thread that ends the process is gone: stop the program as
  // the end would have.
  p.rt.words.stop_flag.store(1);
  p.rt.words.event_flag.store(1);
#endif
}

// A box that itself finds no memory: the end comes without it, and the
// handler does not call itself for ever.
class BoxWithoutMemory final : public MessageBoxBackend {
 public:
  int show(std::string_view, std::string_view, uint32_t) override {
    ++shown;
    run_out_of_memory();
    return box::id_ok;
  }
  int shown = 0;
};

TEST(LackOfMemory, ABoxThatFindsNoneStillEnds) {
  BoxWithoutMemory boxes;
  RecordingEnder ender;
  Runtime rt{HostSeams{boxes, ender}};
  EXPECT_THROW(run_out_of_memory(), ProcessEnded);
  EXPECT_EQ(ender.reason(), EndReason::fatal_error);
  EXPECT_EQ(boxes.shown, 1);
  // The end is over (a test's ender lets it leave): the next lack ends again.
  EXPECT_THROW(run_out_of_memory(), ProcessEnded);
  EXPECT_EQ(boxes.shown, 2);
}

TEST(LackOfMemory, WithoutARuntimeOperatorNewThrowsAsUsual) {
  {
    ScriptedMessageBoxes boxes;
    RecordingEnder ender;
    Runtime rt{HostSeams{boxes, ender}};
  }
  EXPECT_THROW(run_out_of_memory(), std::bad_alloc);
}

// The headless host, whole, under address-space limits from too small to
// start to plenty: every run either converts or takes the fatal end with its
// one line, and none is killed by a signal or aborts.
class AddressSpaceLimits : public ::testing::Test {
 protected:
  struct Run {
    int status = -1;  // -1: a signal ended it
    int signal = 0;
    std::string standard_error;
  };

  Run run_limited(rlim_t kilobytes) {
    fs::remove(folder / "out.wrl");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const struct rlimit limit = {kilobytes * 1024, kilobytes * 1024};
      if (::chdir(folder.path().c_str()) != 0) ::_exit(120);
      const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || ::dup2(err, 2) < 0) ::_exit(121);
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(122);
      ::execl(STL2WRL_BATCH, STL2WRL_BATCH, "in.stl", "out.wrl", nullptr);
      ::_exit(123);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run run;
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.standard_error = read_file(folder / "err.txt");
    return run;
  }

  TempFolder folder;
};

// The fatal end's one line: a critical error's title, then its message.
bool is_lack_line(const std::string& text) {
  return text.starts_with("Critical Error #") && text.ends_with(": Out of memory\n") &&
         text.find('\n') == text.size() - 1;
}

TEST_F(AddressSpaceLimits, EveryRunConvertsOrTakesTheFatalEnd) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve terabytes of shadow memory at start: the host "
                  "cannot start under any of these limits";
#endif
  constexpr int kFacets = 2000;
  std::vector<Facet> facets(kFacets);
  for (int i = 0; i < kFacets; ++i) {
    facets[std::size_t(i)].vertices = {{{float(i), 1, 2}, {3, float(i) * 0.5f, 4}, {5, 6, 7}}};
  }
  write_file(folder / "in.stl", stl_bytes(kFacets, facets));
  constexpr rlim_t kPlenty = 1024 * 1024;  // a gigabyte
  const Run full = run_limited(kPlenty);
  ASSERT_EQ(full.status, 0) << full.standard_error;
  const std::string expected = read_file(folder / "out.wrl");

  // From below what the loader needs, past the three threads' stacks, to
  // what a conversion of this size needs, in steps of 1.5 MB.
  constexpr rlim_t kFirst = 2048;
  constexpr rlim_t kLast = 80 * 1024;
  constexpr rlim_t kStep = 1536;
  int fatal_ends = 0;
  int conversions = 0;
  for (rlim_t limit = kFirst; limit <= kLast; limit += kStep) {
    SCOPED_TRACE("RLIMIT_AS " + std::to_string(limit) + " KB");
    const Run run = run_limited(limit);
    EXPECT_EQ(run.signal, 0) << run.standard_error;
    if (run.status == 0) {
      ++conversions;
      EXPECT_EQ(read_file(folder / "out.wrl"), expected);
      EXPECT_EQ(run.standard_error, "");
    } else if (run.status == 3) {
      ++fatal_ends;
      EXPECT_TRUE(is_lack_line(run.standard_error)) << run.standard_error;
    } else if (run.status == 127) {
      // The loader could not map the libraries: the program never ran.
      EXPECT_NE(run.standard_error.find("error while loading shared libraries"),
                std::string::npos)
          << run.standard_error;
    } else {
      ADD_FAILURE() << "status " << run.status << ": " << run.standard_error;
    }
  }
  // The table reached both the lack and enough.
  EXPECT_GT(fatal_ends, 0);
  EXPECT_GT(conversions, 0);
}

}  // namespace
}  // namespace stl2wrl::testing
