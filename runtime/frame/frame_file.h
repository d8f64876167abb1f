#pragma once
// The software frame saved as a binary PPM file, through the file layer like
// every other file the program writes: links, pipes, share rules and the
// same-file refusal hold for it too.

#include <string>

#include "runtime/console/software_frame.h"
#include "runtime/files/os_file.h"

namespace stl2wrl {

// Writes `frame` to `path` opened through `files`, made or cut to the
// image; false when it cannot be written. A regular file `held` holds is
// refused, and left as it was.
bool save_frame_ppm(const SoftwareFrame& frame, const std::string& path,
                    const HeldFiles* held = nullptr, OsFileSystem& files = system_files());

}  // namespace stl2wrl
