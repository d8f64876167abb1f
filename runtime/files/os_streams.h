#pragma once
// What the file layer asks of the system beside its named files (os_file.h):
// the process's own standard input and output as files, taken as they are,
// and a file of no name to keep a stream's bytes in. The platform folder
// that defines system_files() defines these too.

#include <cstdint>

#include "runtime/files/os_file.h"

namespace stl2wrl {

enum class StandardStream : uint8_t { input, output };

// The stream the process was given, as a file that moves its bytes one after
// another at the stream's own place, whatever offset a transfer names (it
// cannot seek): never reopened nor cut, so an output that appends still
// appends, and a terminal, a pipe or a file gets exactly the bytes written,
// no line end changed. Closing it leaves the stream open to the process.
OpenResult open_standard_stream(StandardStream stream);

// What the stream is: its kind, and its identity where the system tells
// one. The place is left empty: the stream has no name.
NameTarget reach_standard_stream(StandardStream stream);

// A new file in the system's temporary folder that no name reaches, read
// and written at positions; it is gone once closed, and once the process
// ends however it ends.
OpenResult open_unnamed_temporary();

}  // namespace stl2wrl
