#include "runtime/files/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace stl2wrl {

int64_t BufferedFile::size() {
  const int64_t size = file_->size();
  if (size < 0 || pending_length_ == 0 || !can_seek()) return size;
  return std::max(size, pending_offset_ + int64_t(pending_length_));  // as if handed over
}

// Pending bytes that reach the read's start are handed over first, so the
// file beneath answers with them (and with the end they make).
TransferResult BufferedFile::read_at(int64_t offset, char* destination, uint64_t count) {
  const bool pending_reaches = pending_length_ > 0 &&
                               (!can_seek() || pending_offset_ + int64_t(pending_length_) > offset);
  if (pending_reaches) {
    if (const int32_t code = flush(); code != raw::kOk) return {code, 0};
  }
  if (!can_seek() || count >= kReadWindowBytes) return file_->read_at(offset, destination, count);
  if (auto served = read_from_window(offset, destination, count)) return *served;
  return read_through_window(offset, destination, count);
}

// The bytes of [offset, offset + count) when the window holds them, or
// holds where the file ended before them.
std::optional<TransferResult> BufferedFile::read_from_window(int64_t offset, char* destination,
                                                             uint64_t count) const {
  if (!window_valid_ || offset < window_offset_) return std::nullopt;
  const auto from = uint64_t(offset - window_offset_);
  const bool file_ended = window_length_ < kReadWindowBytes;
  if (from + count > window_length_ && !(file_ended && from < kReadWindowBytes)) {
    return std::nullopt;
  }
  const uint64_t served = from >= window_length_ ? 0 : std::min(count, window_length_ - from);
  if (served > 0) std::memcpy(destination, window_.get() + from, std::size_t(served));
  return TransferResult{raw::kOk, served};
}

// Refills the window at `offset` and answers from it. A failed fill is
// answered as a read of `count` alone would have been, and keeps nothing.
TransferResult BufferedFile::read_through_window(int64_t offset, char* destination,
                                                 uint64_t count) {
  window_valid_ = false;
  if (!window_) window_.reset(new (std::nothrow) char[kReadWindowBytes]);
  if (!window_) return file_->read_at(offset, destination, count);
  const TransferResult fill = file_->read_at(offset, window_.get(), kReadWindowBytes);
  if (fill.code != raw::kOk) {
    const uint64_t served = std::min(fill.count, count);
    std::memcpy(destination, window_.get(), std::size_t(served));
    return {served == count ? raw::kOk : fill.code, served};
  }
  window_offset_ = offset;
  window_length_ = fill.count;
  window_valid_ = true;
  return *read_from_window(offset, destination, count);
}

// A pending run is handed over before a write that does not join it; a
// write too large for the buffer then goes straight to the file.
TransferResult BufferedFile::write_at(int64_t offset, const char* source, uint64_t count) {
  if (!can_seek()) offset = pending_offset_ + int64_t(pending_length_);  // a pipe only appends
  if (write_touches_window(offset, count)) forget_read_ahead();
  if (!joins_pending(offset, count)) {
    if (const int32_t code = flush(); code != raw::kOk) return {code, 0};
  }
  if (count <= kWriteBufferBytes && buffer_write(offset, source, count)) {
    return {raw::kOk, count};
  }
  return file_->write_at(offset, source, count);
}

// The window also stands for where the file ended, so a write anywhere past
// a window that met the end touches it.
bool BufferedFile::write_touches_window(int64_t offset, uint64_t count) const {
  if (!window_valid_) return false;
  const bool file_ended = window_length_ < kReadWindowBytes;
  const bool before = offset + int64_t(count) <= window_offset_;
  const bool after = offset >= window_offset_ + int64_t(kReadWindowBytes) && !file_ended;
  return !before && !after;
}

// True when the write can land inside or right after the pending run without
// leaving a gap and without outgrowing the buffer.
bool BufferedFile::joins_pending(int64_t offset, uint64_t count) const {
  if (pending_length_ == 0) return true;
  const int64_t end = pending_offset_ + int64_t(pending_length_);
  if (offset < pending_offset_ || offset > end) return false;
  return uint64_t(offset - pending_offset_) + count <= kWriteBufferBytes;
}

// Copies the write into the buffer (which the caller has made room in);
// false when there is no memory for a buffer.
bool BufferedFile::buffer_write(int64_t offset, const char* source, uint64_t count) {
  if (!pending_) pending_.reset(new (std::nothrow) char[kWriteBufferBytes]);
  if (!pending_) return false;
  if (pending_length_ == 0) pending_offset_ = offset;
  const auto at = uint64_t(offset - pending_offset_);
  std::memcpy(pending_.get() + at, source, std::size_t(count));
  pending_length_ = std::max(pending_length_, at + count);
  return true;
}

// A failed hand-over is reported once: its bytes are not offered again.
int32_t BufferedFile::flush() {
  if (pending_length_ == 0) return raw::kOk;
  const uint64_t length = pending_length_;
  pending_length_ = 0;
  return file_->write_at(pending_offset_, pending_.get(), length).code;
}

}  // namespace stl2wrl
