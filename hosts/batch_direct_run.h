#pragma once
// The direct run in stl2wrl-batch: the options that change the output send
// the file through the direct writer, without the program.

#include "hosts/batch_options.h"

namespace stl2wrl {

// Converts without the program and leaves the process with the status:
// done, an error reported, or the stop signal's.
[[noreturn]] void convert_directly(const Options& options);

}  // namespace stl2wrl
