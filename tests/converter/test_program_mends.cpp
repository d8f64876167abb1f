// The headless host's run of the program against inputs and outputs that are
// not plain files standing still: FIFOs at either end, an input cut while it
// is read, a stop signal while a write waits for a reader, and a model large
// enough that its vertex numbers pass ten million.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/host_statuses.h"
#include "tests/converter/stl_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds that only catch a host that hangs; the big model gets minutes, as
// the tests also run under AddressSanitizer on small machines.
constexpr auto kRunLimit = 30s;
constexpr auto kBigRunLimit = 600s;
constexpr int kNotFinished = -2;
constexpr int kSignalled = -1;
constexpr int kStatusAfterSigterm = 128 + SIGTERM;

constexpr int64_t kFacetsOffset = 84;
constexpr int64_t kFacetBytes = 50;

// A child running the host in the test folder, standard error to a file.
class Host {
 public:
  Host(const fs::path& dir, const std::vector<std::string>& args) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || ::dup2(err, 2) < 0) ::_exit(121);
    std::vector<char*> argv{const_cast<char*>(STL2WRL_BATCH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(STL2WRL_BATCH, argv.data());
    ::_exit(122);
  }
  ~Host() {
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool ended() {
    if (!ended_ && ::waitpid(pid_, &wait_status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  // Its exit status, kSignalled when a signal ended it, kNotFinished when it
  // ran past `limit` (it is then killed).
  int status(std::chrono::steady_clock::duration limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended()) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
        return kNotFinished;
      }
      std::this_thread::sleep_for(1ms);
    }
    return WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : kSignalled;
  }
  void signal(int number) const { ::kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  int wait_status_ = 0;
  bool ended_ = false;
};

// The reading end of a FIFO, opened before the host opens it for writing
// (an output FIFO without a reader cannot be opened).
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) == 0) fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~FifoReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool ready() const { return fd_ >= 0; }
  // Bytes waiting in the FIFO, unread.
  int waiting() const {
    int bytes = 0;
    return ::ioctl(fd_, FIONREAD, &bytes) == 0 ? bytes : -1;
  }
  // Waits until the writer stops filling the FIFO (it is then blocked on a
  // full one); false when that does not happen within `limit`.
  bool wait_until_full(std::chrono::steady_clock::duration limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    int before = -1;
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(200ms);
      const int now = waiting();
      if (now > 0 && now == before) return true;
      before = now;
    }
    return false;
  }
  // Everything the host writes, until it has ended and nothing is left.
  std::string drain(Host& host, std::chrono::steady_clock::duration limit) const {
    std::string text;
    char chunk[1 << 16];
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      const bool ended = host.ended();  // asked first: what it wrote before is then readable
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n > 0) {
        text.append(chunk, std::size_t(n));
      } else if (ended) {
        break;
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    return text;
  }

 private:
  int fd_ = -1;
};

class ProgramMends : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/stl2wrl-mends-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string reports() const { return read_file(path(".stderr")); }

  fs::path dir_;
};

std::string report(int number, int line, const char* message) {
  return "Unhandled Error #" + std::to_string(number) + ": Line:" + std::to_string(line) + " / " +
         message + " / Continue?\n";
}

// A FIFO has no positions: the count read is refused, whether a writer
// never comes or one is there with a whole file, and Yes goes on with no
// facets.
TEST_F(ProgramMends, AFifoAsTheInputIsABadFileModeAtTheCountRead) {
  ASSERT_EQ(::mkfifo(path("in.stl").c_str(), 0644), 0);
  for (const bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "a writer with a whole file" : "no writer");
    // Opened for both, so that it needs no reader; one facet fits the FIFO.
    const int fd = writer ? ::open(path("in.stl").c_str(), O_RDWR) : -1;
    if (writer) {
      const std::string bytes = stl_bytes(1, one_facet());
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    for (const bool yes : {false, true}) {
      std::vector<std::string> args = {"in.stl", "out.wrl"};
      if (yes) args.insert(args.begin(), "--continue");
      Host host(dir_, args);
      EXPECT_EQ(host.status(kRunLimit), kStatusErrorReported);
      EXPECT_EQ(reports(), report(54, 78, "Bad file mode"));
      if (yes) {
        EXPECT_EQ(read_file(path("out.wrl")), vrml_text({}, {"]"}));
      }
    }
    if (fd >= 0) ::close(fd);
  }
}

// Text goes out at the current position, which a FIFO has.
TEST_F(ProgramMends, AFifoAsTheOutputReceivesTheWholeConversion) {
  write_file(path("in.stl"), stl_bytes(1, one_facet()));
  FifoReader reader(path("out.wrl"));
  ASSERT_TRUE(reader.ready());
  Host host(dir_, {"in.stl", "out.wrl"});
  const std::string text = reader.drain(host, kRunLimit);
  EXPECT_EQ(host.status(kRunLimit), 0) << reports();
  EXPECT_EQ(reports(), "");
  EXPECT_EQ(text, vrml_text({" 0  0  0 ,", " 1  0  0 ,", " 0  1  0 ,"},
                            {" 0 , 1 , 2 ,-1 , 0 , 1 , 2 ,-1 , ", "  0 , 1 , 2 ,-1 ,]"}));
}

// The program thread is blocked in a write that no reader takes: it never
// reaches a statement end, and the signal must end the process regardless.
TEST_F(ProgramMends, ASignalEndsAHostBlockedOnAFullOutputFifo) {
  write_file(path("in.stl"), distinct_facets_mesh(20'000));
  FifoReader reader(path("out.wrl"));
  ASSERT_TRUE(reader.ready());
  Host host(dir_, {"in.stl", "out.wrl"});
  ASSERT_TRUE(reader.wait_until_full(kRunLimit));
  ASSERT_FALSE(host.ended());
  host.signal(SIGTERM);
  EXPECT_EQ(host.status(10s), kStatusAfterSigterm);
}

// Another program cuts the input while the facets are read: the zeros after
// the new end are no part of the model, so each short value read is
// reported at its statement, and Yes goes on to the end of the run.
TEST_F(ProgramMends, AnInputCutDuringTheRunIsInputPastEndAtTheFacetRead) {
  constexpr int kFacets = 20'000;
  // The last facet loses its attribute bytes, its third vertex and half of
  // its second vertex's y: five values come back short.
  constexpr int64_t kCutBytes = 2 + 12 + 6;
  constexpr int kShortValues = 5;
  const std::string line = report(62, 113, "Input past end of file");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string reports;
  };
  const Case cases[] = {
      {"No", {"in.stl", "out.wrl"}, line},
      {"Yes",
       {"--continue", "in.stl", "out.wrl"},
       [&] {
         std::string all;
         for (int i = 0; i < kShortValues; ++i) all += line;
         return all;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path("out.wrl"));
    write_file(path("in.stl"), distinct_facets_mesh(kFacets));
    FifoReader reader(path("out.wrl"));
    ASSERT_TRUE(reader.ready());
    Host host(dir_, c.args);
    // Held by the full FIFO, the run has read only the first facets.
    ASSERT_TRUE(reader.wait_until_full(kRunLimit));
    ASSERT_FALSE(host.ended());
    fs::resize_file(path("in.stl"), uint64_t(kFacetsOffset + kFacetBytes * kFacets - kCutBytes));
    const std::string text = reader.drain(host, kRunLimit);
    EXPECT_EQ(host.status(kRunLimit), kStatusErrorReported);
    EXPECT_EQ(reports(), c.reports);
    if (c.args.front() == "--continue") {
      EXPECT_TRUE(text.ends_with(" ]\r\n  }\r\n }\r\n]\r\n}\r\n"))
          << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    }
  }
}

// Vertex numbers are whole numbers however many there are: from ten million
// on, seven significant digits and an exponent would join faces to the
// wrong vertices.
TEST_F(ProgramMends, VertexNumbersPastTenMillionAreWrittenInFull) {
  constexpr int32_t kFacets = 3'400'000;
  {
    std::string start = stl_bytes(kFacets, {});
    std::ofstream(path("in.stl"), std::ios::binary) << start;
  }
  // Facets of zeros: the file is extended, not written.
  fs::resize_file(path("in.stl"), uint64_t(kFacetsOffset + kFacetBytes * kFacets));
  Host host(dir_, {"in.stl", "out.wrl"});
  ASSERT_EQ(host.status(kBigRunLimit), 0) << reports();
  fs::remove(path("in.stl"));

  // Read in pieces that overlap, so that no text is missed at a seam.
  constexpr std::size_t kPiece = std::size_t{1} << 24;
  constexpr std::size_t kOverlap = 512;
  std::ifstream in(path("out.wrl"), std::ios::binary);
  std::string piece, tail;
  bool exponent = false, boundary = false;
  std::vector<char> buffer(kPiece);
  while (in.read(buffer.data(), std::streamsize(kPiece)) || in.gcount() > 0) {
    piece = tail + std::string(buffer.data(), std::size_t(in.gcount()));
    exponent = exponent || piece.find("E+") != std::string::npos;
    boundary = boundary || piece.find(" 9999999 , 10000000 , 10000001 ,-1 ,") != std::string::npos;
    tail = piece.substr(piece.size() > kOverlap ? piece.size() - kOverlap : 0);
  }
  EXPECT_FALSE(exponent);
  EXPECT_TRUE(boundary);
  const std::string ending =
      "  10199994 , 10199995 , 10199996 ,-1 , 10199997 , 10199998 , 10199999 ,-1 , \r\n"
      "  10199997 , 10199998 , 10199999 ,-1 , 10199997 , 10199998 , 10199999 ,-1 , \r\n"
      " ]\r\n  }\r\n }\r\n]\r\n}\r\n";
  EXPECT_TRUE(piece.ends_with(ending))
      << piece.substr(piece.size() > ending.size() ? piece.size() - ending.size() : 0);
}

}  // namespace
}  // namespace stl2wrl::testing
