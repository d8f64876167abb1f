/*
 * Tells text STL from binary at two costs: a look at the first bytes and the size, or a parse of
 * the whole file. The functions given a path open it themselves and answer false when it cannot be
 * opened or cannot seek. The quick look checks no facet, so a file it calls text may still fail
 * the parse.
 */
#include "pipeline/stl_form.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "pipeline/binary_stl_reader.h"
#include "pipeline/text_stl_reader.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {
namespace {

// An existing file, read only; none when it cannot be opened. Unbuffered:
// a look at the header reads once, and the text reader buffers its own.
std::unique_ptr<OsFile> open_to_read(const std::string& path, OsFileSystem& files) {
  OpenResult opened = files.open(path, OpenRequest{.read = true});
  if (opened.code != raw::kOk) return nullptr;
  return std::move(opened.file);
}

}  // namespace

bool looks_like_text_stl(OsFile& file) {
  static constexpr std::string_view kTextStart = "solid";
  char start[kFacetsOffset] = {};
  const TransferResult got = file.read_at(0, start, kFacetsOffset);
  std::string_view text(start, std::size_t(got.count));
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // substr stops at the text's end, so a file shorter than the word fails on length.
  if (!is_keyword(text.substr(0, kTextStart.size()), kTextStart)) return false;
  // Too short to hold a binary header and count, so the opening word alone decides.
  if (got.count < kFacetsOffset) return true;
  const int64_t size = file.size();
  uint32_t count;
  std::memcpy(&count, start + stl::kCountOffset, sizeof count);
  // With a count of 2, a size of 184 means binary and 185 text; an unknown size leaves it text.
  return size < 0 || !stl::holds_exactly(size, int32_t(count));
}

bool looks_like_text_stl(const std::string& path, OsFileSystem& files) {
  const std::unique_ptr<OsFile> file = open_to_read(path, files);
  return file && file->can_seek() && looks_like_text_stl(*file);
}

bool text_stl_reader_takes(const std::string& path, OsFileSystem& files) {
  const std::unique_ptr<OsFile> file = open_to_read(path, files);
  if (!file || !file->can_seek()) return false;
  TextStlReader reader;
  reader.open(*file, path);
  Facet facet;
  while (reader.next(facet)) {
  }
  // next() returns false both at a clean end and on a fault; only the message tells them apart.
  return reader.error().empty();
}

}  // namespace stl2wrl::pipeline
