#pragma once
// The headless host's exit statuses, as its usage text states them: the
// tests hold it to these numbers, not to the host's own constants.

namespace stl2wrl::testing {

constexpr int kStatusDone = 0;
constexpr int kStatusErrorReported = 1;  // a report was shown
constexpr int kStatusUsage = 2;
constexpr int kStatusFatal = 3;
constexpr int kSignalStatusBase = 128;  // a stop signal ends the run with 128 + its number

}  // namespace stl2wrl::testing
