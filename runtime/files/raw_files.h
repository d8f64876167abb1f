#pragma once
// The raw_ layer: opening, moving and closing the files the table's slots
// hold, through an OsFileSystem. Slot indexes and 0-based offsets (-1: the
// slot's current position); results are raw result codes (raw_codes.h).
// Every file it opens sits behind a BufferedFile; this layer keeps two
// openings of one file coherent and says when buffers are handed over.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/buffered_file.h"
#include "runtime/files/file_table.h"
#include "runtime/files/os_file.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {

namespace raw {

// raw_open's access and denial bits.
constexpr int32_t kRead = 1;
constexpr int32_t kWrite = 2;
constexpr int32_t kDenyRead = 1;
constexpr int32_t kDenyWrite = 2;

// raw_open's creation rules.
enum Creation : int32_t {
  kCreateNever = 0,
  kCreateAlways = 1,
  kCreateTruncate = 2,  // and cut a file that is not empty; one open in another slot: kAlreadyOpen
  kCreateRetry = 3,     // and retry read-only, then write-only
};

}  // namespace raw

class RawFiles {
 public:
  // Both must outlive this layer; `system` also outlives every file it opened.
  RawFiles(FileTable& table, OsFileSystem& system) : table_(table), system_(system) {}
  RawFiles(const RawFiles&) = delete;
  RawFiles& operator=(const RawFiles&) = delete;

  // A slot index, open but bound to no number, or a negative code.
  int32_t raw_open(std::string_view name, int32_t access_bits, int32_t denial_bits,
                   int32_t creation);
  // Hands over the slot's pending writes and closes it; the file is closed
  // even when the hand-over fails, and the answer is then its code.
  int32_t raw_close(int32_t slot);
  // Hands over every open slot's pending writes: raw::kOk or the code of the
  // first that failed (the others are still handed over).
  int32_t raw_flush_all();
  int32_t raw_seek(int32_t slot, int64_t offset);
  int64_t raw_tell(int32_t slot);
  int64_t raw_size(int32_t slot);
  int32_t raw_read(int32_t slot, int64_t offset, char* destination, int64_t count);
  int32_t raw_write(int32_t slot, int64_t offset, const char* source, int64_t count);
  int64_t last_read_count() const { return last_read_count_; }

  // Inline forms of the commonest transfers, for an open slot (the caller
  // has checked its access) whose file is buffered and open under no other
  // slot; anything else gets nullptr or false, and then raw_write or
  // raw_read does the work.
  //
  // Room for up to `most` bytes written at the slot's position that simply
  // join its pending writes: the caller fills some, then commit_append says
  // how many, which is then as raw_write of them.
  char* append_room(FileSlot& slot, int64_t most) {
    if (slot.buffered == nullptr || !shared_.empty()) return nullptr;
    return slot.buffered->append_room(slot.position, uint64_t(most));
  }
  void commit_append(FileSlot& slot, int64_t count) {
    slot.buffered->commit_append(uint64_t(count));
    slot.position += count;
  }
  // raw_read at `offset` (not -1) of `count` bytes that the
  // slot's read-ahead window holds in full.
  bool read_in_window(FileSlot& slot, int64_t offset, char* destination, int64_t count) {
    if (slot.buffered == nullptr || !shared_.empty() ||
        !slot.buffered->read_in_window(offset, destination, uint64_t(count))) {
      return false;
    }
    slot.position = offset + count;
    slot.at_end = false;
    last_read_count_ = count;
    return true;
  }

 private:
  int32_t open_plain_file(FileSlot& slot, const std::string& path, int32_t creation);
  int32_t open_with(FileSlot& slot, const std::string& path, const OpenRequest& request);
  // Every transfer asks; no file open twice is the usual answer, given inline.
  int32_t settle_others(int32_t index) { return shared_.empty() ? raw::kOk : settle_shared(index); }
  int32_t settle_shared(int32_t index);
  void note_shared_files();

  // The files of the table's open slots, for an opening that would cut one.
  class OpenSlotFiles final : public HeldFiles {
   public:
    explicit OpenSlotFiles(const FileTable& table) : table_(table) {}
    bool holds(const FileIdentity& file) const override;

   private:
    const FileTable& table_;
  };

  // The slots whose file another open slot also reaches; usually none, so
  // keeping them coherent costs nothing the rest of the time.
  std::vector<int32_t> shared_;

  FileTable& table_;
  OpenSlotFiles held_{table_};
  OsFileSystem& system_;
  int64_t last_read_count_ = 0;
};

}  // namespace stl2wrl
