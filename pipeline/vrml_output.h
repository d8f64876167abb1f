#pragma once
// The output file, written through a fixed buffer, in the program's own
// text: numbers as its print statements write them, lines ending in CR LF.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace stl2wrl::pipeline {

class VrmlOutput {
 public:
  VrmlOutput() = default;
  ~VrmlOutput();
  VrmlOutput(const VrmlOutput&) = delete;
  VrmlOutput& operator=(const VrmlOutput&) = delete;

  bool open(const std::string& path);
  // Hands everything to the file and closes it; false when any write failed.
  bool close();

  void text(std::string_view s);
  void line(std::string_view s);
  // The number's text alone (a non-negative number starts with a space).
  void number(float value);
  // A number and the space a printed number is followed by.
  void single(float value);
  void int16(int16_t value);

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  static constexpr std::size_t kLongestItem = 32;  // a number and its space, with room

  void make_room(std::size_t n);
  void flush();

  std::FILE* file_ = nullptr;
  bool failed_ = false;
  char buffer_[kBufferBytes];
  std::size_t used_ = 0;
};

// The coordIndex entries: vertex numbers as single-precision text, -1 after
// each facet, and a line break after every eighth entry.
class IndexText {
 public:
  explicit IndexText(VrmlOutput& out) : out_(out) {}
  // One facet's three 0-based vertex numbers.
  void facet(int32_t a, int32_t b, int32_t c);

 private:
  static constexpr int kEntriesPerLine = 8;
  static constexpr int16_t kFacetEnd = -1;

  void end_entry();

  VrmlOutput& out_;
  int entries_ = 0;
};

}  // namespace stl2wrl::pipeline
