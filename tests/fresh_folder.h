#pragma once
// A new, empty folder under the system's temporary folder, named after
// `prefix`: mkdtemp's job, on any system the tests run on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace stl2wrl::testing {

inline std::filesystem::path fresh_folder(const std::string& prefix) {
  constexpr int kMostTries = 100;  // names taken by other runs are skipped
  std::random_device seed;
  for (int tries = 0; tries < kMostTries; ++tries) {
    const std::filesystem::path candidate =
        std::filesystem::path(::testing::TempDir()) / (prefix + std::to_string(seed()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  std::abort();
}

}  // namespace stl2wrl::testing
