#pragma once
// How Windows writes a program's arguments into one command line, and where
// the folder part of a program's file name ends. Pure text rules, with no
// system call, so that every build can test them.

#include <string>
#include <vector>

namespace stl2wrl::win32 {

// `argument` as the C runtime and CommandLineToArgvW read it back: as it is
// when nothing in it needs quoting, else in double quotes with each quote
// and the backslashes right before a quote or the closing quote doubled.
std::string quoted_argument(const std::string& argument);

// The command line that starts `program` with `arguments`. The program's
// name is read by other rules (no backslash escapes), so it is only quoted.
std::string command_line(const std::string& program, const std::vector<std::string>& arguments);

// The folder part of a program's file name: the text before the last '\' or
// '/', or up to and with the colon of a drive letter ("C:prog.exe" gives
// "C:"); the whole name when it has none of them.
std::string folder_part(const std::string& file_name);

}  // namespace stl2wrl::win32
