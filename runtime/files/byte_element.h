#pragma once
// Where a variable's bytes are, for a positioned transfer.

#include <cstdint>

namespace stl2wrl {

class VariablePool;

// Does not own the bytes it describes.
struct ByteElement {
  char* address = nullptr;
  int32_t length = 0;
};

// Fills `element`; a negative length counts as 0. Before every read, so inline.
inline ByteElement* make_byte_element(char* address, int32_t length, ByteElement* element) {
  element->address = address;
  element->length = length < 0 ? 0 : length;
  return element;
}

// A ByteElement taken from the pool, filled as make_byte_element does.
ByteElement* take_byte_element(VariablePool& pool, char* address, int32_t length);

}  // namespace stl2wrl
