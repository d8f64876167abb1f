#pragma once
// The many-files mode of stl2wrl-batch (--out-dir): each input converted in
// a process of its own, so that one file cannot harm another.

#include "hosts/batch_options.h"

namespace stl2wrl {

// Converts every input of `options` into its folder, a line per file on
// standard error as each ends; the exit status. A stop signal is passed on
// to the running conversions and ends the run with its own status.
int convert_many(const Options& options);

}  // namespace stl2wrl
