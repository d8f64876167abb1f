#include "runtime/files/serial_name.h"

#include <array>
#include <cstdint>
#include <string>

namespace stl2wrl {
namespace {

constexpr int kHighestPort = 255;
// Larger values are no port option; also keeps the digit sums in range.
constexpr int64_t kHighestOptionValue = 65'535;

// The runtime's upper case: only 'a' to 'z' change.
std::string upper_cased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c & ~0x20);
  }
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal digits only, at least one; false when not a number or too large.
bool parse_number(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
    if (value > kHighestOptionValue * 10) return false;
  }
  return true;
}

bool is_speed(std::string_view field) {
  static constexpr std::array<int64_t, 14> kSpeeds = {
      75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  int64_t value = 0;
  if (!parse_number(field, value) || field[0] == '0') return false;
  for (int64_t speed : kSpeeds) {
    if (speed == value) return true;
  }
  return false;
}

bool is_parity(std::string_view field) {
  return field.size() == 1 && std::string_view("NEOSM").find(field[0]) != std::string_view::npos;
}

bool is_data_bits(std::string_view field) {
  return field.size() == 1 && field[0] >= '5' && field[0] <= '8';
}

bool is_stop_bits(std::string_view field) {
  return field == "1" || field == "1.5" || field == "2";
}

// A keyword option: a flag, or a name with an optional decimal value
// (milliseconds for the line checks, bytes for the buffers).
bool is_keyword(std::string_view field) {
  for (std::string_view flag : {"RS", "LF", "PE", "BIN", "ASC"}) {
    if (field == flag) return true;
  }
  for (std::string_view name : {"CS", "DS", "CD", "OP", "RB", "TB"}) {
    if (!field.starts_with(name)) continue;
    const std::string_view value_text = field.substr(name.size());
    int64_t value = 0;
    return value_text.empty() || (parse_number(value_text, value) && value <= kHighestOptionValue);
  }
  return false;
}

// Options: up to four positional fields (speed, parity, data bits, stop bits),
// each of which may be left empty, then keyword options; all comma-separated.
bool options_well_formed(std::string_view options) {
  if (options.empty()) return true;
  bool (*const positional[])(std::string_view) = {is_speed, is_parity, is_data_bits, is_stop_bits};
  std::size_t index = 0;
  bool keywords_started = false;
  while (true) {
    const std::size_t comma = options.find(',');
    const std::string_view field = options.substr(0, comma);
    const bool fits_position =
        !keywords_started && index < 4 && (field.empty() || positional[index](field));
    if (!fits_position) {
      if (!is_keyword(field)) return false;
      keywords_started = true;
    }
    ++index;
    if (comma == std::string_view::npos) return true;
    options.remove_prefix(comma + 1);
  }
}

}  // namespace

DeviceName classify_device_name(std::string_view name) {
  if (name.size() < 5 || upper_cased(name.substr(0, 3)) != "COM") return DeviceName::plain_file;
  std::size_t end = 3;
  while (end < name.size() && is_digit(name[end])) ++end;
  if (end == 3 || name[3] == '0' || end == name.size() || name[end] != ':') {
    return DeviceName::plain_file;
  }
  const std::string_view digits = name.substr(3, end - 3);
  int64_t port = 0;
  if (!parse_number(digits, port) || port > kHighestPort) return DeviceName::malformed_serial_port;
  if (!options_well_formed(upper_cased(name.substr(end + 1)))) {
    return DeviceName::malformed_serial_port;
  }
  return DeviceName::serial_port;
}

}  // namespace stl2wrl
