#pragma once
// The runtime string: a counted run of bytes whose text lives in the TextHeap,
// the LowStringArea, a variable's fixed storage, or borrowed constant data.

#include <cstdint>
#include <string_view>

namespace stl2wrl {

struct StringLocator;  // 4 bytes inside the LowStringArea: length, then text offset
struct FieldBinding;   // binding to a random-mode record field (files)

struct RtString {
  char* text = nullptr;  // not terminated; valid until the next allocating string operation
  int32_t length = 0;
  bool in_low_area = false;
  StringLocator* locator = nullptr;
  uint16_t locator_offset = 0;
  int32_t list_index = 0;  // slot in its area's string list
  bool temporary = false;
  int32_t temp_index = 0;  // slot in the TempStringList; 0 = not listed
  bool fixed_length = false;
  bool read_only = false;  // borrowed text: never written, moved or freed
  FieldBinding* field_binding = nullptr;
};

inline std::string_view view(const RtString& s) {
  return {s.text, static_cast<std::size_t>(s.length)};
}

// A read-only string over constant text that no store lists: text a
// statement names in place, with nothing to release at the statement's end.
inline RtString constant_string(std::string_view text) {
  RtString s;
  s.text = const_cast<char*>(text.data());  // read_only: never written through
  s.length = static_cast<int32_t>(text.size());
  s.read_only = true;
  return s;
}

// Truth values of the runtime.
constexpr int32_t kTrue = -1;
constexpr int32_t kFalse = 0;

}  // namespace stl2wrl
