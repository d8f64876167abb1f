#pragma once
// The program: a banner, two file names typed after "? ", and the STL file
// converted into a VRML 2.0 file statement by statement.

#include <cstdint>

#include "runtime/frame/services.h"
#include "runtime/values/work_progress.h"

namespace stl2wrl {

// Facet counts a single-precision loop counter can still count exactly.
inline constexpr int32_t kSingleCounterLimit = 16'777'216;

// Enters the conversion on the program thread; leaves only through the
// program end or a stop of the thread.
[[noreturn]] void conversion_run(Services& services);

// The same, telling `progress` how far it has come: each facet counts three
// units while its points are written and one while its indices are, about
// the share of the time each takes.
[[noreturn]] void conversion_run_reporting(Services& services, WorkProgress& progress);

}  // namespace stl2wrl
