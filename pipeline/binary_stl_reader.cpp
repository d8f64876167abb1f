#include "pipeline/binary_stl_reader.h"

#include <cstring>
#include <limits>

namespace stl2wrl::pipeline {
namespace {

constexpr std::size_t kCountOffset = kHeaderBytes;
constexpr std::size_t kFirstVertexInRecord = 12;  // after the normal
constexpr std::size_t kAttributeInRecord = 48;

uint32_t read_u32(const char* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

bool size_matches_count(uint64_t size, uint32_t count) {
  return size >= kFacetsOffset && (size - kFacetsOffset) % kFacetBytes == 0 &&
         (size - kFacetsOffset) / kFacetBytes == count;
}

BinaryStlReader::~BinaryStlReader() {
  if (file_) std::fclose(file_);
}

bool BinaryStlReader::open(const std::string& path) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    error_ = path + ": cannot open";
    return false;
  }
  std::fseek(file_, 0, SEEK_END);
  const long size = std::ftell(file_);
  std::fseek(file_, 0, SEEK_SET);
  if (size < long(kFacetsOffset)) {
    error_ = path + ": " + std::to_string(size) + " bytes, too short for a binary STL header";
    return false;
  }
  char start[kFacetsOffset];
  if (std::fread(start, 1, kFacetsOffset, file_) != kFacetsOffset) {
    error_ = path + ": cannot read the header";
    return false;
  }
  std::memcpy(header_, start, kHeaderBytes);
  const uint32_t count = read_u32(start + kCountOffset);
  if (!size_matches_count(uint64_t(size), count) ||
      count > uint32_t(std::numeric_limits<int32_t>::max())) {
    error_ = path + ": " + std::to_string(size) + " bytes do not hold the " +
             std::to_string(count) + " facets its count says (84 + 50 per facet)";
    return false;
  }
  count_ = int32_t(count);
  return true;
}

bool BinaryStlReader::refill() {
  const std::size_t left = std::size_t(count_ - delivered_);
  const std::size_t want = left < kFacetsPerRead ? left : kFacetsPerRead;
  if (std::fread(buffer_, kFacetBytes, want, file_) != want) {
    error_ = path_ + ": read failed";
    return false;
  }
  buffered_ = want;
  taken_ = 0;
  return true;
}

bool BinaryStlReader::next(Facet& facet) {
  if (delivered_ == count_) return false;
  if (taken_ == buffered_ && !refill()) return false;
  const char* record = buffer_ + taken_ * kFacetBytes;
  std::memcpy(facet.vertices.data(), record + kFirstVertexInRecord, sizeof facet.vertices);
  std::memcpy(&facet.attribute, record + kAttributeInRecord, sizeof facet.attribute);
  ++taken_;
  ++delivered_;
  return true;
}

bool BinaryStlReader::rewind() {
  if (std::fseek(file_, long(kFacetsOffset), SEEK_SET) != 0) {
    error_ = path_ + ": cannot read it again";
    return false;
  }
  delivered_ = 0;
  buffered_ = taken_ = 0;
  return true;
}

}  // namespace stl2wrl::pipeline
