#pragma once
// Numbered files: the FileTable that binds file numbers to open files, the
// statements that open, close, read, write and print to them, and the raw_
// layer beneath with its negative result codes (raw_codes.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/posix/posix_file.h"
#include "runtime/files/raw_codes.h"
#include "runtime/values/allocation.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/rt_string.h"

namespace stl2wrl {

class StringStore;
class VariablePool;

// Mode codes of file_open; append is kept in the slot as output.
constexpr int32_t kModeRandom = 1;
constexpr int32_t kModeBinary = 2;
constexpr int32_t kModeInput = 3;
constexpr int32_t kModeOutput = 4;
constexpr int32_t kModeAppend = 5;

// raw_open's access and denial bits, and its creation rules.
constexpr int32_t kAccessRead = 1;
constexpr int32_t kAccessWrite = 2;
constexpr int32_t kDenyRead = 1;
constexpr int32_t kDenyWrite = 2;
constexpr int32_t kCreateNever = 0;
constexpr int32_t kCreateAlways = 1;
constexpr int32_t kCreateTruncate = 2;  // and cut a file that is not empty
constexpr int32_t kCreateRetry = 3;     // and retry read-only, then write-only

// Where a variable's bytes are, for a positioned transfer. Does not own them.
struct ByteElement {
  char* address = nullptr;
  int32_t length = 0;
};

// Fills `element`; a negative length counts as 0.
ByteElement* make_byte_element(char* address, int32_t length, ByteElement* element);

struct RtFreeDeleter {
  void operator()(char* block) const { rt_free(block); }
};

// One opening of a file. Slots are recycled, never given back.
struct FileSlot {
  uint64_t serial = 0;  // unique per opening
  bool open = false;
  bool readable = false;
  bool writable = false;
  bool deny_read = false;
  bool deny_write = false;
  int64_t position = 0;  // 0-based offset of the next transfer
  bool at_end = false;   // the last read came up short, or input starts with byte 26
  int32_t number = 0;    // the bound file number, 0 when none
  uint8_t mode = 0;
  int64_t record_length = 0;                           // random mode only
  std::unique_ptr<char, RtFreeDeleter> record_buffer;  // random mode only, zero-filled
  int64_t column = 0;  // 1-based column of the next printed character
  PlatformFile handle;
};

class FileTable {
 public:
  FileTable(ErrorSink& errors, StringStore& strings, VariablePool& pool);
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Statements: each does nothing while an error is pending and raises an
  // error number when it fails.
  void file_open(const RtString* name, int32_t mode, int32_t access, int32_t lock, int32_t number,
                 int64_t record_length, bool length_given);
  void file_close(int32_t number, bool number_given);  // all files without a number
  void file_read_at(int32_t number, int64_t position, ByteElement* element, bool position_given);
  void file_write_at(int32_t number, int64_t position, ByteElement* element, bool position_given);
  void file_read_string_at(int32_t number, int64_t position, RtString* text, bool position_given);
  void file_write_string_at(int32_t number, int64_t position, const RtString* text,
                            bool position_given);
  void file_write_text(int32_t number, const RtString* text, bool trailing_space, bool next_zone,
                       bool line_end);

  // A ByteElement from the VariablePool, filled as make_byte_element does.
  ByteElement* take_byte_element(char* address, int32_t length);

  // The file a print-to-file statement is writing to, while it runs.
  void set_print_destination(int32_t number) { print_destination_ = number; }
  void clear_print_destination() { print_destination_.reset(); }
  std::optional<int32_t> print_destination() const { return print_destination_; }

  // Table: -2 below 1, 1 when open, else 0 (growing the map to cover it).
  int32_t lookup_number(int32_t number);
  int32_t lowest_free_number() const;
  int32_t slot_of(int32_t number) const;  // the bound slot, -1 when not open
  int32_t highest_number() const { return highest_; }
  const FileSlot* slot(int32_t index) const;  // nullptr when never created

  // Raw layer: slot indexes, 0-based offsets (-1: the current position).
  int32_t raw_open(std::string_view name, int32_t access_bits, int32_t denial_bits,
                   int32_t creation);
  int32_t raw_close(int32_t slot);
  int32_t raw_seek(int32_t slot, int64_t offset);
  int64_t raw_tell(int32_t slot) const;
  int64_t raw_size(int32_t slot) const;
  int32_t raw_read(int32_t slot, int64_t offset, char* destination, int64_t count);
  int32_t raw_write(int32_t slot, int64_t offset, const char* source, int64_t count);
  int64_t last_read_count() const { return last_read_count_; }

  // Numbers above this are refused: the map costs 4 bytes for every number up
  // to the largest used, and a stray huge number must not cost gigabytes.
  static constexpr int32_t kHighestFileNumber = 1 << 20;

 private:
  FileSlot* open_slot(int32_t index) const;
  bool cover_number(int32_t number);
  bool reserve_slot();
  int32_t take_slot();
  void release_slot(int32_t index);
  bool finish_open(int32_t index, int32_t mode, int64_t record_length);
  int32_t transfer_slot(int32_t number, bool writing);
  bool transfer_offset(const FileSlot& slot, int64_t position, bool position_given,
                       int64_t& offset);
  void raise_transfer_failure(int32_t code);
  bool next_record(int32_t index, int64_t offset, int64_t length);
  void read_bytes(int32_t index, int64_t position, char* bytes, int64_t length,
                  bool position_given);
  void write_bytes(int32_t index, int64_t position, const char* bytes, int64_t length,
                   bool position_given);
  void read_string_record(int32_t index, int64_t position, RtString* text, bool position_given);
  char* scratch(int64_t bytes);

  ErrorSink& errors_;
  StringStore& strings_;
  VariablePool& pool_;
  int32_t* map_ = nullptr;  // slot per number, -1 when not open; entry 0 unused
  int32_t highest_ = 0;
  FileSlot** slots_ = nullptr;  // every slot ever made
  int32_t slot_count_ = 0;
  int32_t* free_ = nullptr;  // released slots, reused first
  int32_t free_count_ = 0;
  int32_t free_capacity_ = 0;
  uint64_t next_serial_ = 1;
  int64_t last_read_count_ = 0;
  char* scratch_ = nullptr;  // random-mode string records
  int64_t scratch_size_ = 0;
  std::optional<int32_t> print_destination_;
};

}  // namespace stl2wrl
