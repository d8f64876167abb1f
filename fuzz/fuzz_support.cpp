#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace stl2wrl::fuzz {

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;  // the harnesses' files are a few kilobytes

// Memory rather than a disk where the system has it: every input writes
// files, thousands a second.
std::filesystem::path scratch_parent() {
  std::error_code error;
  const std::filesystem::path shared_memory = "/dev/shm";
  if (std::filesystem::is_directory(shared_memory, error) && ::access("/dev/shm", W_OK | X_OK) == 0)
    return shared_memory;
  return std::filesystem::temp_directory_path();
}

struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (scratch_parent() / "stl2wrl-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder");
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

const std::string& scratch_folder() {
  static const ScratchFolder folder;
  return folder.path;
}

// Plain system calls rather than file streams: every input writes and reads
// several files, and a stream's buffer is a fresh allocation each time, which
// under the sanitizers costs page faults as well.
void write_bytes(const std::string& path, const uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot write " + path);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) fail("cannot write " + path);
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(fd) != 0) fail("cannot write " + path);
}

// A missing file reads as empty, as a stream that cannot open does.
std::string read_bytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat facts {};
  std::string bytes;
  if (::fstat(fd, &facts) == 0 && facts.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(facts.st_size));
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace stl2wrl::fuzz
