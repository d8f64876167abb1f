#pragma once
// An OsFile in front of another: writes wait in a write-behind buffer while
// they run on from each other, and small reads are served from a read-ahead
// window. Both are fixed in size, so an open file costs the same memory at
// any file size. Every byte, short-read count and failure code is what the
// file beneath would have given, except that a write's failure surfaces at
// the flush that hands it over.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "runtime/files/os_file.h"

namespace stl2wrl {

class BufferedFile final : public OsFile {
 public:
  // Large enough that a line-at-a-time writer makes one system call per
  // thousands of lines; small enough to keep many files open.
  static constexpr uint64_t kWriteBufferBytes = uint64_t{64} << 10;
  static constexpr uint64_t kReadWindowBytes = uint64_t{64} << 10;

  explicit BufferedFile(std::unique_ptr<OsFile> file)
      : file_(std::move(file)), seekable_(file_->can_seek()) {}
  // Hands over what is pending; a failure here is nobody's to report, so the
  // raw layer flushes before it lets a file go.
  ~BufferedFile() override { flush(); }
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  bool can_seek() const override { return seekable_; }
  int64_t size() override;
  TransferResult read_at(int64_t offset, char* destination, uint64_t count) override;
  TransferResult write_at(int64_t offset, const char* source, uint64_t count) override;
  std::optional<FileIdentity> identity() const override { return file_->identity(); }
  int32_t flush() override;
  void forget_read_ahead() override { window_valid_ = false; }

  uint64_t pending_bytes() const { return pending_length_; }

  // The common transfers of a line-at-a-time writer and a small-record
  // reader, inline; nullptr or false sends the caller to write_at or
  // read_at, which handle everything else.
  //
  // Room for up to `most` bytes that a write at `offset` would simply add to
  // the end of the pending run: the caller fills some of it, and
  // commit_append makes that much pending.
  char* append_room(int64_t offset, uint64_t most) {
    if (pending_length_ == 0 || window_valid_ || most > kWriteBufferBytes - pending_length_) {
      return nullptr;
    }
    if (seekable_ && offset != pending_offset_ + int64_t(pending_length_)) return nullptr;
    return pending_.get() + pending_length_;
  }
  void commit_append(uint64_t count) { pending_length_ += count; }
  // The whole of [offset, offset + count) from the window, when it holds it
  // and no pending write could change it.
  bool read_in_window(int64_t offset, char* destination, uint64_t count) const {
    // An offset before the window wraps to far beyond it.
    const auto from = uint64_t(offset) - uint64_t(window_offset_);
    if (!window_valid_ || pending_length_ != 0 || from >= kReadWindowBytes ||
        from + count > window_length_) {
      return false;
    }
    copy_small(destination, window_.get() + from, count);
    return true;
  }

 private:
  // Most reads fill one variable: copies of those sizes need no call.
  static void copy_small(char* destination, const char* source, uint64_t count) {
    switch (count) {
      case 1: std::memcpy(destination, source, 1); break;
      case 2: std::memcpy(destination, source, 2); break;
      case 4: std::memcpy(destination, source, 4); break;
      case 8: std::memcpy(destination, source, 8); break;
      default: std::memcpy(destination, source, std::size_t(count)); break;
    }
  }

  bool write_touches_window(int64_t offset, uint64_t count) const;
  bool joins_pending(int64_t offset, uint64_t count) const;
  bool buffer_write(int64_t offset, const char* source, uint64_t count);
  std::optional<TransferResult> read_from_window(int64_t offset, char* destination,
                                                 uint64_t count) const;
  TransferResult read_through_window(int64_t offset, char* destination, uint64_t count);

  std::unique_ptr<OsFile> file_;
  const bool seekable_;  // a file does not change its kind while open; asked per transfer
  std::unique_ptr<char[]> pending_;  // made at the first buffered write
  int64_t pending_offset_ = 0;
  uint64_t pending_length_ = 0;
  std::unique_ptr<char[]> window_;  // made at the first buffered read
  int64_t window_offset_ = 0;
  uint64_t window_length_ = 0;  // short only where the file ended
  bool window_valid_ = false;
};

}  // namespace stl2wrl
