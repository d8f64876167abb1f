#include "pipeline/stl_form.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "pipeline/binary_stl_reader.h"

namespace stl2wrl::pipeline {

bool looks_like_text_stl(const std::string& path) {
  static constexpr char kTextStart[] = "solid";
  constexpr std::size_t kTextStartLength = sizeof kTextStart - 1;
  // Opening a FIFO waits for a writer that may never come, and what it
  // gives cannot be looked at and then read again anyway.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char start[kFacetsOffset] = {};
  const std::size_t got = std::fread(start, 1, kFacetsOffset, file);
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  if (got < kTextStartLength || std::memcmp(start, kTextStart, kTextStartLength) != 0)
    return false;
  if (got < kFacetsOffset) return true;
  uint32_t count;
  std::memcpy(&count, start + kHeaderBytes, sizeof count);
  return !size_matches_count(uint64_t(size), count);
}

}  // namespace stl2wrl::pipeline
