#include "platform/win32/win32_names.h"

#include <cstddef>

namespace stl2wrl::win32 {
namespace {

// What an argument may not hold bare: the space and tab the C runtime splits
// on, the line ends other readers split on too, and the quote.
constexpr char kNeedsQuotes[] = " \t\n\v\"";

}  // namespace

std::string quoted_argument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(kNeedsQuotes) == std::string::npos)
    return argument;  // backslashes not before a quote stand for themselves
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote each backslash is doubled and the quote escaped; before
    // anything else they stay as they are.
    const std::size_t copies = c == '"' ? 2 * backslashes + 1 : backslashes;
    quoted.append(copies, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, '\\');  // the closing quote must stay a quote
  quoted += '"';
  return quoted;
}

std::string command_line(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = "\"" + program + "\"";
  for (const std::string& argument : arguments) line += ' ' + quoted_argument(argument);
  return line;
}

std::string folder_part(const std::string& file_name) {
  const std::size_t last = file_name.find_last_of("\\/:");
  if (last == std::string::npos) return file_name;
  if (file_name[last] == ':') return file_name.substr(0, last + 1);
  return file_name.substr(0, last);
}

}  // namespace stl2wrl::win32
