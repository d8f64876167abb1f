#pragma once
// The program's run in stl2wrl-batch: the program in this process, both
// names typed at its prompts, its reports answered as the options say.

#include "hosts/batch_options.h"

namespace stl2wrl {

// Converts through the program and leaves the process with the run's status,
// after the final screen has gone where the options asked for it.
[[noreturn]] void convert_in_program(const Options& options);

}  // namespace stl2wrl
