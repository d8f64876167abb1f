#pragma once
// How the file statements turn the raw layer's result codes into the error
// numbers they raise.

#include <cstdint>

#include "runtime/values/error_numbers.h"

namespace stl2wrl {

// A negative result of raw_open.
ErrorNumber open_error(int32_t code);

// A failed raw_read or raw_write (a short write included), or a position
// that cannot move.
ErrorNumber transfer_error(int32_t code);

}  // namespace stl2wrl
