#pragma once
// How the headless host types a file name at a "? " prompt so that line input
// hands the program exactly that name.

#include <optional>
#include <string>
#include <string_view>

namespace stl2wrl {

// Line input keeps at most this many typed characters.
inline constexpr std::size_t kMaxTypedLine = 255;

struct TypedName {
  std::string keys;     // the bytes to type, Enter not included
  std::string refusal;  // why the name cannot be typed unchanged; empty when it can
};

// A name with a comma is typed in double quotes, since a comma outside quotes
// would start a second field. A name is refused when it holds a control
// character, would need more than 255 typed characters, or holds a double
// quote that quoting cannot carry (a leading one, or one beside a comma).
TypedName typed_name(std::string_view name);

}  // namespace stl2wrl
