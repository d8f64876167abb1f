#include "pipeline/vrml_output.h"

#include <cstring>

#include "runtime/values/number_text.h"

namespace stl2wrl::pipeline {

static_assert(stl2wrl::kSingleTextCapacity + 1 <= 32 && stl2wrl::kInt16TextCapacity + 1 <= 32);

VrmlOutput::~VrmlOutput() {
  if (file_) std::fclose(file_);
}

bool VrmlOutput::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr;
}

bool VrmlOutput::close() {
  flush();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed && !failed_;
}

void VrmlOutput::flush() {
  if (used_ && std::fwrite(buffer_, 1, used_, file_) != used_) failed_ = true;
  used_ = 0;
}

void VrmlOutput::make_room(std::size_t n) {
  if (kBufferBytes - used_ < n) flush();
}

void VrmlOutput::text(std::string_view s) {
  if (s.size() > kBufferBytes) {
    flush();
    if (std::fwrite(s.data(), 1, s.size(), file_) != s.size()) failed_ = true;
    return;
  }
  make_room(s.size());
  std::memcpy(buffer_ + used_, s.data(), s.size());
  used_ += s.size();
}

void VrmlOutput::line(std::string_view s) {
  text(s);
  text("\r\n");
}

void VrmlOutput::number(float value) {
  make_room(kLongestItem);
  used_ += std::size_t(format_single(value, buffer_ + used_));
}

void VrmlOutput::single(float value) {
  number(value);
  buffer_[used_++] = ' ';
}

void VrmlOutput::int16(int16_t value) {
  make_room(kLongestItem);
  used_ += std::size_t(format_int16(value, buffer_ + used_));
  buffer_[used_++] = ' ';
}

void IndexText::facet(int32_t a, int32_t b, int32_t c) {
  for (int32_t vertex : {a, b, c}) {
    out_.single(float(vertex));
    end_entry();
  }
  out_.int16(kFacetEnd);
  end_entry();
}

void IndexText::end_entry() {
  out_.text(",");
  if (++entries_ < kEntriesPerLine) return;
  out_.text(" \r\n ");
  entries_ = 0;
}

}  // namespace stl2wrl::pipeline
