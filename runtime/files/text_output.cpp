#include "runtime/files/file_table.h"

namespace stl2wrl {
namespace {

constexpr int32_t kBadFileNumber = 52;
constexpr int32_t kBadFileMode = 54;
constexpr int32_t kPathFileAccessError = 75;

// Print zones start at columns 1, 15, 29, ...
constexpr int64_t kZoneWidth = 14;
// One call writes at most one trailing space and a zone fill of 14.
constexpr char kSpaces[32 + 1] = "                                ";
constexpr char kLineEnd[] = "\r\n";

int64_t column_after(int64_t column, const RtString& text) {
  for (char c : view(text)) {
    if (c == '\r') {
      column = 1;
    } else if (c != '\n') {
      ++column;
    }
  }
  return column;
}

}  // namespace

// Writes the text, then the spaces the flags ask for, then a line end: one
// system write each, so the file is complete after every statement.
void FileTable::file_write_text(int32_t number, const RtString* text, bool trailing_space,
                                bool next_zone, bool line_end) {
  if (errors_.error_pending()) return;
  if (number < 0) return;  // network connections; none exist in this build
  if (lookup_number(number) != 1) return errors_.raise_error(kBadFileNumber);
  const int32_t index = map_[number];
  FileSlot& slot = *slots_[index];
  if (slot.mode != kModeOutput) return errors_.raise_error(kBadFileMode);
  if (!slot.writable) return errors_.raise_error(kPathFileAccessError);

  int32_t result = raw_write(index, -1, text->text, text->length);
  if (result != raw::kOk) return raise_transfer_failure(result);
  slot.column = column_after(slot.column, *text);

  const int64_t text_end = slot.column;
  if (trailing_space) ++slot.column;
  if (next_zone) {
    ++slot.column;
    const int64_t into_zone = (slot.column - 1) % kZoneWidth;
    if (into_zone != 0) slot.column += kZoneWidth - into_zone;
  }
  const int64_t fill = slot.column - text_end;
  if (fill != 0) {
    result = raw_write(index, -1, kSpaces, fill);
    if (result != raw::kOk) return raise_transfer_failure(result);
  }
  if (line_end) {
    result = raw_write(index, -1, kLineEnd, 2);
    if (result != raw::kOk) return raise_transfer_failure(result);
    slot.column = 1;
  }
}

}  // namespace stl2wrl
