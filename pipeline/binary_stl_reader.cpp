/*
 * Streams facets out of a binary STL file, one fixed-size record at a time. open() must succeed
 * before the first next(), since it sets the file, name and count the later calls work from.
 * next() takes records from the buffer and has refill() load more once they are used up;
 * delivered_ decides both where a read starts and when the pass ends. A false from next() means
 * either the end or a failure, told apart by error().
 */
#include "pipeline/binary_stl_reader.h"

#include <cstring>

#include "pipeline/failure_words.h"

namespace stl2wrl::pipeline {
namespace {

using stl::kCountOffset;
constexpr std::size_t kFirstVertexInRecord = stl::kFirstCornerOffset;
constexpr std::size_t kAttributeInRecord = stl::kAttributeOffset;

// Copied, not cast: the bytes need not be aligned for an int32_t.
int32_t read_i32(const char* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

bool BinaryStlReader::open(OsFile& file, const std::string& name) {
  file_ = &file;
  name_ = name;
  const int64_t size = file.size();
  if (size < 0) {
    error_ = name + ": cannot tell its size";
    return false;
  }
  if (size < int64_t(kFacetsOffset)) {
    error_ = name + ": " + std::to_string(size) + " bytes, too short for a binary STL header";
    return false;
  }
  char start[kFacetsOffset];
  const TransferResult got = file.read_at(0, start, kFacetsOffset);
  if (got.code != raw::kOk || got.count != kFacetsOffset) {
    error_ = name + ": cannot read the header";
    return false;
  }
  std::memcpy(header_, start, kHeaderBytes);
  // Signed, as the program reads it: a negative count asks for no facets.
  const int32_t count = read_i32(start + kCountOffset);
  if (!stl::holds_count(size, count)) {
    error_ = name + ": " + std::to_string(size) + " bytes do not hold the " +
             std::to_string(count) + " facets its count says (84 + 50 per facet)";
    return false;
  }
  count_ = int32_t(stl::facets_said(count));
  return true;
}

// Another program may cut the file while it is read: a facet missing at the
// end is an error, never a facet of zeros.
bool BinaryStlReader::refill() {
  const std::size_t left = std::size_t(count_ - delivered_);
  const std::size_t want = left < kFacetsPerRead ? left : kFacetsPerRead;
  // In 64 bits, as the offset can pass 2 GiB. After 2048 facets the next read starts at 84 + 50 *
  // 2048 = 102484.
  const int64_t at = int64_t(kFacetsOffset) + int64_t(kFacetBytes) * delivered_;
  const TransferResult got = file_->read_at(at, buffer_.get(), want * kFacetBytes);
  if (got.code != raw::kOk) {
    error_ = read_failure(name_, got.cause);
    return false;
  }
  // With 2048 delivered and 120 bytes got, two records are whole, so facet 2051 is named.
  if (got.count != want * kFacetBytes) {
    error_ = name_ + ": ended early, at facet " +
             std::to_string(delivered_ + int64_t(got.count / kFacetBytes) + 1) + " of " +
             std::to_string(count_) + " (cut while it was read?)";
    return false;
  }
  buffered_ = want;
  taken_ = 0;
  return true;
}

bool BinaryStlReader::next(Facet& facet) {
  if (delivered_ == count_) return false;
  // The end was ruled out above, so a refill wants at least one facet.
  if (taken_ == buffered_ && !refill()) return false;
  const char* record = buffer_.get() + taken_ * kFacetBytes;
  std::memcpy(facet.vertices.data(), record + kFirstVertexInRecord, sizeof facet.vertices);
  std::memcpy(&facet.attribute, record + kAttributeInRecord, sizeof facet.attribute);
  ++taken_;
  // Counted before the check below, so the error numbers facets from 1.
  ++delivered_;
  if (refuse_non_finite_ && has_non_finite(facet.vertices)) [[unlikely]]
    return refuse_facet();
  return true;
}

// Kept out of next(), which then needs no frame of its own.
[[gnu::noinline]] bool BinaryStlReader::refuse_facet() {
  error_ = non_finite_error(name_, delivered_);
  return false;
}

bool BinaryStlReader::rewind() {
  delivered_ = 0;
  // Equal counts make next() refill from the first facet, not go on with old records.
  buffered_ = taken_ = 0;
  return true;
}

}  // namespace stl2wrl::pipeline
