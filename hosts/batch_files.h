#pragma once
// The files of stl2wrl-batch's one conversion, whichever way it converts:
// the system's, with "-" as the standard input or output.

#include "runtime/files/os_file.h"

namespace stl2wrl {

// Alive for the whole process: the program's threads, the direct writer and
// the words at the end all open through it, and the input it kept from the
// standard input is read again by the hint at --text-stl.
OsFileSystem& batch_files();

}  // namespace stl2wrl
