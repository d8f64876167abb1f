#pragma once
// One opening of a file, as the table keeps it.

#include <cstdint>
#include <memory>

#include "runtime/files/os_file.h"
#include "runtime/values/allocation.h"

namespace stl2wrl {

class BufferedFile;

struct RtFreeDeleter {
  void operator()(char* block) const { rt_free(block); }
};

// Slots are recycled, never given back; a slot taken again starts from a
// default FileSlot.
struct FileSlot {
  uint64_t serial = 0;  // unique per opening
  bool open = false;
  bool readable = false;
  bool writable = false;
  bool deny_read = false;
  bool deny_write = false;
  int64_t position = 0;       // 0-based offset of the next transfer
  bool at_end = false;        // the last read came up short, or input starts with byte 26
  int32_t number = 0;         // the bound file number, 0 when none
  uint8_t mode = 0;           // a FileMode; append is kept as kModeOutput
  int64_t record_length = 0;  // random mode only
  std::unique_ptr<char, RtFreeDeleter> record_buffer;  // random mode only, zero-filled
  int64_t column = 0;            // 1-based column of the next printed character
  std::unique_ptr<OsFile> file;  // set while open
  BufferedFile* buffered = nullptr;  // `file`, when it has buffers: for the inline transfers
};

}  // namespace stl2wrl
