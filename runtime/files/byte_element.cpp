#include "runtime/files/byte_element.h"

#include <memory>
#include <new>

#include "runtime/values/variable_pool.h"

namespace stl2wrl {

// The pool packs without alignment, so take room for the element and its
// worst-case padding (sizeof + alignof - 1 bytes) and build it at the first
// aligned address inside.
ByteElement* take_byte_element(VariablePool& pool, char* address, int32_t length) {
  constexpr std::size_t kRoom = sizeof(ByteElement) + alignof(ByteElement) - 1;
  void* at = pool.pool_take(int32_t(kRoom));
  std::size_t space = kRoom;
  std::align(alignof(ByteElement), sizeof(ByteElement), at, space);
  return make_byte_element(address, length, new (at) ByteElement);
}

}  // namespace stl2wrl
