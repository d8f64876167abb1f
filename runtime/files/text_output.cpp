#include "runtime/files/text_output.h"

#include "runtime/files/open_codes.h"
#include "runtime/files/statement_errors.h"

namespace stl2wrl {
namespace {

// Print zones start at columns 1, 15, 29, ...
constexpr int64_t kZoneWidth = 14;
// One call writes at most one trailing space and a zone fill of 14.
constexpr char kSpaces[32 + 1] = "                                ";
constexpr char kLineEnd[] = "\r\n";

// Whether the text holds a byte that moves the column other than by one:
// a carriage return or a line feed. Numbers and names never do.
bool has_line_controls(const RtString& text) {
  bool found = false;
  for (char c : view(text)) found |= c == '\r' || c == '\n';
  return found;
}

int64_t column_after(int64_t column, const RtString& text) {
  if (!has_line_controls(text)) return column + text.length;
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

// The slot of an open output file that may be written, or -1 after raising
// the error.
int32_t TextOutput::output_slot(int32_t number) {
  if (table_.lookup_number(number) != 1) {
    errors_.raise_error(kBadFileNumber);
    return -1;
  }
  const int32_t index = table_.slot_of(number);
  const FileSlot& slot = table_.at(index);
  if (slot.mode != kModeOutput) {
    errors_.raise_error(kBadFileMode);
    return -1;
  }
  if (!slot.writable) {
    errors_.raise_error(kPathFileAccessError);
    return -1;
  }
  return index;
}

// One system write at the current position; false after raising the error.
bool TextOutput::write(int32_t index, const char* bytes, int64_t count) {
  const int32_t result = raw_.raw_write(index, -1, bytes, count);
  if (result == raw::kOk) return true;
  errors_.raise_error(transfer_error(result));
  return false;
}

// Writes the text, then the spaces the flags ask for, then a line end: one
// system write each, so the file is complete after every statement. The
// column counts the fill before it is written, and a failed write leaves
// what went before it in the file.
void TextOutput::file_write_text(int32_t number, const RtString* text, bool trailing_space,
                                 bool next_zone, bool line_end) {
  if (errors_.error_pending()) return;
  if (number < 0) return;  // network connections; none exist in this build
  const int32_t index = output_slot(number);
  if (index < 0) return;
  FileSlot& slot = table_.at(index);

  if (!write(index, text->text, text->length)) return;
  slot.column = column_after(slot.column, *text);

  const int64_t text_end = slot.column;
  if (trailing_space) ++slot.column;
  if (next_zone) {
    ++slot.column;
    const int64_t into_zone = (slot.column - 1) % kZoneWidth;
    if (into_zone != 0) slot.column += kZoneWidth - into_zone;
  }
  const int64_t fill = slot.column - text_end;
  if (fill != 0 && !write(index, kSpaces, fill)) return;
  if (line_end) {
    if (!write(index, kLineEnd, 2)) return;
    slot.column = 1;
  }
}

}  // namespace stl2wrl
