#pragma once
// Permission tests on POSIX systems, where root passes every permission check.

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>

namespace stl2wrl::testing_files {

// Runs `check` where file permissions apply: directly for an ordinary user,
// and for root in a child process that has become the user "nobody". Gives
// what `check` returned, or nothing when root cannot drop its rights here.
inline std::optional<int32_t> run_unprivileged(const std::function<int32_t()>& check) {
  if (::geteuid() != 0) return check();
  constexpr int32_t kNoDrop = INT32_MIN;
  constexpr uid_t kNobody = 65534;
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    int32_t result = kNoDrop;
    if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) result = check();
    (void)!::write(channel[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(channel[1]);
  int32_t result = kNoDrop;
  const bool got = ::read(channel[0], &result, sizeof result) == sizeof result;
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  if (!got || result == kNoDrop) return std::nullopt;
  return result;
}

}  // namespace stl2wrl::testing_files
