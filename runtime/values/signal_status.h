#pragma once
// How a stop by signal shows in an exit status, as shells report it. The
// frame, the hosts and each platform's child runs all give it this way.

namespace stl2wrl {

constexpr int kSignalStatusBase = 128;

constexpr int status_for_signal(int signal_number) { return kSignalStatusBase + signal_number; }

}  // namespace stl2wrl
