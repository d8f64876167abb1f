#pragma once
// Binary files of pattern bytes, open under a number, for the positioned
// transfer tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/runtime/files/file_test_support.h"

namespace stl2wrl::testing_files {

// Bytes that differ from their neighbours and from their own offset, so a
// transfer from the wrong place cannot go unnoticed.
inline std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + 3);
  return bytes;
}

class Positioned : public FileTableTest {
 protected:
  // A binary file of `size` pattern bytes, open as `number`.
  void open_pattern(std::size_t size, int32_t number = 1, int32_t access = 0) {
    write_file(path("data.bin"), pattern(size));
    ASSERT_EQ(open("data.bin", kModeBinary, number, access), 0);
  }
  std::string read_at(int32_t number, int64_t position, int32_t length, bool given = true) {
    std::string bytes(std::size_t(length), '\xEE');
    ByteElement element{bytes.data(), length};
    files.file_read_at(number, position, &element, given);
    return bytes;
  }
  int32_t write_at(int32_t number, int64_t position, std::string bytes, bool given = true) {
    ByteElement element{bytes.data(), int32_t(bytes.size())};
    files.file_write_at(number, position, &element, given);
    return errors.take();
  }
};

}  // namespace stl2wrl::testing_files
