#pragma once
// How a program's file name finds its file on POSIX systems, whose names
// keep letter case and may hold "\". The program's names are Windows names,
// so each component is taken as written first, a "\" in it included; only
// where that is missing is it read as Windows would: "\" separating folders,
// and each piece matched to the one entry of its folder that spells it in
// another letter case. The open and every question about a name go through
// here, so that they cannot disagree about which file a name reaches.

#include <string>

#include "runtime/files/os_file.h"

namespace stl2wrl {

// The path to give the system for `name` (cut at its first NUL, not empty).
// A component missing under both readings is taken as written, and the
// system then tells why. With NameUse::replace the last piece is never
// matched in another case: a missing file is made as written, in the folder
// found for it.
std::string resolve_name(const std::string& name, NameUse use);

}  // namespace stl2wrl
