/*
 * Checks a name for what typing cannot carry, then builds its keystrokes and measures them,
 * returning either keys or a refusal.
 */
#include "hosts/batch_typing.h"

namespace stl2wrl {
namespace {

// Unsigned, so bytes from 128 up, as in UTF-8 names, don't compare as negative and count as
// controls.
bool is_control(unsigned char c) {
  return c < 32 || c == 127;
}

}  // namespace

TypedName typed_name(std::string_view name) {
  for (unsigned char c : name)
    if (is_control(c)) return {"", "it holds a control character"};
  const bool has_comma = name.find(',') != std::string_view::npos;
  const bool has_quote = name.find('"') != std::string_view::npos;
  // A leading quote opens quoting and is dropped; inside quotes any quote closes.
  if (!name.empty() && name.front() == '"') return {"", "it starts with a double quote"};
  if (has_comma && has_quote) return {"", "it holds both a comma and a double quote"};
  std::string keys;
  if (has_comma) keys += '"';
  keys.append(name);
  if (has_comma) keys += '"';
  // The added quotes count: with a comma, 253 bytes fit, 254 don't.
  if (keys.size() > kMaxTypedLine)
    return {"", "it is longer than line input takes (255 typed characters)"};
  return {keys, ""};
}

}  // namespace stl2wrl
