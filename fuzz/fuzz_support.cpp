#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace stl2wrl::fuzz {

namespace {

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

void write_bytes(const std::string& path, const uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out.flush()) fail("cannot write " + path);
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace stl2wrl::fuzz
