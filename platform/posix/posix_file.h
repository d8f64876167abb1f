#pragma once
// The file table's only contact with the operating system: opening with
// access, creation and share rules, size, positioned transfers and closing.
// Everything above it is platform-free and sees raw result codes only.

#include <cstdint>
#include <string>

namespace stl2wrl {

// What an opening asks for; the denial bits hold off other openings of the
// same file, in this process or another one, for as long as this one lasts.
struct OpenRequest {
  bool read = false;
  bool write = false;
  bool deny_read = false;
  bool deny_write = false;
  bool create = false;             // open or create; otherwise existing files only
  bool truncate_nonempty = false;  // cut a file that is not empty to length 0
};

// Outcome of a transfer: 0 or a raw result code, and the bytes moved before
// the end of the file or the failure.
struct TransferResult {
  int32_t code = 0;
  uint64_t count = 0;
};

// One open file. Owns its descriptor: closing happens here or on destruction.
class PlatformFile {
 public:
  PlatformFile() = default;
  ~PlatformFile() { close(); }
  PlatformFile(PlatformFile&& other) noexcept;
  PlatformFile& operator=(PlatformFile&& other) noexcept;
  PlatformFile(const PlatformFile&) = delete;
  PlatformFile& operator=(const PlatformFile&) = delete;

  // Opens `name` (bytes up to the first NUL; "\" separates folders like "/").
  // Returns 0, or the raw class of the failure; nothing stays open on failure.
  int32_t open(const std::string& name, const OpenRequest& request);
  void close();

  bool is_open() const { return fd_ >= 0; }
  bool can_seek() const { return seekable_; }
  int64_t size() const;  // -1 when the system cannot tell

  // Moves `count` bytes at the 0-based `offset` (ignored by unseekable
  // files). A read stops early only at the end of the file.
  TransferResult read_at(int64_t offset, char* destination, uint64_t count) const;
  TransferResult write_at(int64_t offset, const char* source, uint64_t count) const;

 private:
  int fd_ = -1;
  bool seekable_ = false;
};

}  // namespace stl2wrl
