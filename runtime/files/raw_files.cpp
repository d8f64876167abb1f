#include "runtime/files/raw_files.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "runtime/files/buffered_file.h"
#include "runtime/files/serial_name.h"

namespace stl2wrl {

int32_t RawFiles::raw_open(std::string_view name, int32_t access_bits, int32_t denial_bits,
                           int32_t creation) {
  const std::string path(name.substr(0, name.find('\0')));  // the system stops at a NUL
  const int32_t index = table_.take_slot();
  if (index < 0) return raw::kFault;  // no room for another file
  FileSlot& slot = table_.at(index);
  slot.readable = (access_bits & raw::kRead) != 0;
  slot.writable = (access_bits & raw::kWrite) != 0;
  slot.deny_read = (denial_bits & raw::kDenyRead) != 0;
  slot.deny_write = (denial_bits & raw::kDenyWrite) != 0;

  int32_t result = raw::kOk;
  switch (classify_device_name(path)) {
    case DeviceName::serial_port:
      result = raw::kNotReady;  // this build has no serial-port service
      break;
    case DeviceName::malformed_serial_port:
      result = raw::kBadDeviceName;
      break;
    case DeviceName::plain_file:
      result = open_plain_file(slot, path, creation);
      break;
  }
  if (result != raw::kOk) {
    table_.release_slot(index);
    return result;
  }
  slot.open = true;
  note_shared_files();
  return index;
}

// Opens with the slot's access and denial; kCreateRetry then retries
// read-only and write-only, keeping the slot's flags in step with each try.
int32_t RawFiles::open_plain_file(FileSlot& slot, const std::string& path, int32_t creation) {
  OpenRequest request{slot.readable,
                      slot.writable,
                      slot.deny_read,
                      slot.deny_write,
                      creation != raw::kCreateNever,
                      creation == raw::kCreateTruncate,
                      &held_};
  int32_t result = open_with(slot, path, request);
  if (result != raw::kOk && creation == raw::kCreateRetry) {
    slot.readable = request.read = true;
    slot.writable = request.write = false;
    result = open_with(slot, path, request);
  }
  if (result != raw::kOk && creation == raw::kCreateRetry) {
    slot.readable = request.read = false;
    slot.writable = request.write = true;
    result = open_with(slot, path, request);
  }
  return result;
}

int32_t RawFiles::open_with(FileSlot& slot, const std::string& path, const OpenRequest& request) {
  OpenResult opened = system_.open(path, request);
  if (opened.code != raw::kOk) return opened.code;
  // Without memory for the wrapper the file goes unbuffered rather than unopened.
  std::unique_ptr<BufferedFile> buffered(new (std::nothrow) BufferedFile(std::move(opened.file)));
  slot.buffered = buffered.get();
  if (buffered) {
    slot.file = std::move(buffered);
  } else {
    slot.file = std::move(opened.file);
  }
  return raw::kOk;
}

// The slot being opened is not open yet, so only other openings count.
bool RawFiles::OpenSlotFiles::holds(const FileIdentity& file) const {
  for (int32_t i = 0; const FileSlot* slot = table_.slot(i); ++i) {
    if (slot->open && slot->file && slot->file->identity() == file) return true;
  }
  return false;
}

// Recomputes which open slots share their file with another; opens and
// closes are rare, so a look at every pair is cheap enough.
void RawFiles::note_shared_files() {
  shared_.clear();
  for (int32_t i = 0; table_.slot(i) != nullptr; ++i) {
    const FileSlot* a = table_.open_slot(i);
    const auto id = a ? a->file->identity() : std::nullopt;
    if (!id) continue;
    for (int32_t j = 0; table_.slot(j) != nullptr; ++j) {
      const FileSlot* b = j == i ? nullptr : table_.open_slot(j);
      if (b && b->file->identity() == id) {
        shared_.push_back(i);
        break;
      }
    }
  }
}

// Before a transfer through `index`: every other opening of its file hands
// over its pending writes and forgets what it read ahead, so the transfer
// sees them and they see it. The code of a hand-over that failed.
int32_t RawFiles::settle_shared(int32_t index) {
  if (std::find(shared_.begin(), shared_.end(), index) == shared_.end()) return raw::kOk;
  const auto id = table_.open_slot(index)->file->identity();
  int32_t first_failure = raw::kOk;
  for (int32_t other : shared_) {
    FileSlot* slot = other == index ? nullptr : table_.open_slot(other);
    if (slot == nullptr || slot->file->identity() != id) continue;
    const int32_t code = slot->file->flush();
    if (first_failure == raw::kOk) first_failure = code;
    slot->file->forget_read_ahead();
  }
  return first_failure;
}

int32_t RawFiles::raw_close(int32_t index) {
  FileSlot* slot = table_.open_slot(index);
  if (slot == nullptr) return raw::kNotOpen;
  const int32_t handed_over = slot->file->flush();
  table_.release_slot(index);
  slot->record_buffer.reset();
  slot->buffered = nullptr;
  slot->file.reset();
  note_shared_files();
  return handed_over;
}

int32_t RawFiles::raw_flush_all() {
  int32_t first_failure = raw::kOk;
  for (int32_t i = 0; table_.slot(i) != nullptr; ++i) {
    FileSlot* slot = table_.open_slot(i);
    const int32_t code = slot ? slot->file->flush() : raw::kOk;
    if (first_failure == raw::kOk) first_failure = code;
  }
  return first_failure;
}

// Positions live in the slot and every transfer names its offset, so moving
// needs no system call; only a file without positions (a pipe) refuses.
int32_t RawFiles::raw_seek(int32_t index, int64_t offset) {
  FileSlot* slot = table_.open_slot(index);
  if (slot == nullptr) return raw::kNotOpen;
  if (offset < 0) return raw::kNegative;
  if (!slot->file->can_seek()) return raw::kRefused;
  slot->position = offset;
  return raw::kOk;
}

int64_t RawFiles::raw_tell(int32_t index) {
  const FileSlot* slot = table_.open_slot(index);
  return slot ? slot->position : raw::kNotOpen;
}

int64_t RawFiles::raw_size(int32_t index) {
  FileSlot* slot = table_.open_slot(index);
  if (slot == nullptr) return raw::kNotOpen;
  if (const int32_t code = settle_others(index); code != raw::kOk) return code;
  return slot->file->size();
}

// Reads `count` bytes at `offset` (-1: the current position) straight into
// `destination`. A read that meets the end of the file fills the rest with
// zeros, sets the at-end flag and answers kShortRead.
int32_t RawFiles::raw_read(int32_t index, int64_t offset, char* destination, int64_t count) {
  last_read_count_ = 0;
  FileSlot* slot = table_.open_slot(index);
  if (slot == nullptr) return raw::kNotOpen;
  if (!slot->readable) return raw::kRefused;
  if (count < 0) return raw::kNegative;
  if (offset != -1) {
    if (const int32_t moved = raw_seek(index, offset); moved != raw::kOk) return moved;
  }
  if (count == 0) {
    slot->at_end = false;
    return raw::kOk;
  }
  if (const int32_t code = settle_others(index); code != raw::kOk) return code;
  const TransferResult result = slot->file->read_at(slot->position, destination, uint64_t(count));
  slot->position += int64_t(result.count);
  last_read_count_ = int64_t(result.count);
  if (result.code != raw::kOk) return result.code;
  if (result.count < uint64_t(count)) {
    std::memset(destination + result.count, 0, std::size_t(uint64_t(count) - result.count));
    slot->at_end = true;
    return raw::kShortRead;
  }
  slot->at_end = false;
  return raw::kOk;
}

// Writes `count` bytes at `offset` (-1: the current position); the position
// moves past what was written, even when that is less than asked.
int32_t RawFiles::raw_write(int32_t index, int64_t offset, const char* source, int64_t count) {
  FileSlot* slot = table_.open_slot(index);
  if (slot == nullptr) return raw::kNotOpen;
  if (!slot->writable) return raw::kRefused;
  if (count < 0) return raw::kNegative;
  if (offset != -1) {
    if (const int32_t moved = raw_seek(index, offset); moved != raw::kOk) return moved;
  }
  if (count == 0) return raw::kOk;
  if (const int32_t code = settle_others(index); code != raw::kOk) return code;
  const TransferResult result = slot->file->write_at(slot->position, source, uint64_t(count));
  slot->position += int64_t(result.count);
  return result.code;
}

}  // namespace stl2wrl
