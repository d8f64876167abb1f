#pragma once
// What every way of converting in stl2wrl-batch says as it ends: the exit
// statuses, the hint at --text-stl, and the note of the facets converted
// that a conversion --out-dir started leaves for the line of its file.

#include <optional>
#include <string>

#include "runtime/values/work_progress.h"

namespace stl2wrl {

inline constexpr int kStatusDone = 0;
inline constexpr int kStatusErrorReported = 1;
inline constexpr int kStatusUsage = 2;
inline constexpr int kStatusFatal = 3;

// After a binary reading failed: says so when the input is a text STL file
// that --text-stl would read.
void hint_at_text_stl(const std::string& input_path);

// In a conversion --out-dir started: tells it, on standard error, how many
// facets this one converted.
void tell_converted(const WorkProgress& progress);

// The facets a conversion told it converted, from what it wrote to standard
// error; none when it did not tell.
std::optional<std::string> converted_facets(const std::string& said);

}  // namespace stl2wrl
