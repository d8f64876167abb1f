// floor_writer INPUT.stl OUTPUT.wrl: the bytes stl2wrl-batch writes for a
// well-formed binary STL, made as quickly as we know how — the input read in
// one go, every number through the program's own number text, the output
// written in one go. It is the floor the whole program is measured against.

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "formats/stl_layout.h"
#include "formats/vrml_lines.h"
#include "runtime/values/number_text.h"

namespace {

using stl2wrl::format_int64;
using stl2wrl::format_int16;
using stl2wrl::format_single;

using stl2wrl::stl::kCountOffset;
using stl2wrl::stl::kFacetBytes;
using stl2wrl::stl::kFacetsOffset;
constexpr std::size_t kFirstVertexInRecord = stl2wrl::stl::kFirstCornerOffset;
using stl2wrl::vrml::kEntriesPerLine;

// Worst cases, so the output can be made in one block without checks.
constexpr std::size_t kPointLineMax = 3 * (stl2wrl::kSingleTextCapacity + 1) + 3;
// A whole number, its space and ",".
constexpr std::size_t kEntryMax = stl2wrl::kInt64TextCapacity + 2;
constexpr std::size_t kLineBreak = 4;  // " \r\n" and the next line's " "
constexpr std::size_t kFixedTextMax = 1024;

// A large block of zeroed memory in huge pages where the system offers them:
// with 4 KiB pages, faulting in the input and the output costs the floor more
// than the program spends streaming through its small buffers.
class Block {
 public:
  explicit Block(std::size_t size) : size_(std::max(size, std::size_t{1})) {
    void* at = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    madvise(at, size_, MADV_HUGEPAGE);  // a hint: without huge pages it still works
    bytes_ = static_cast<char*>(at);
  }
  ~Block() { munmap(bytes_, size_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  char* data() const { return bytes_; }

 private:
  std::size_t size_;
  char* bytes_;
};

class Output {
 public:
  explicit Output(std::size_t capacity) : block_(capacity), at_(block_.data()) {}

  void text(std::string_view s) {
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  void line(std::string_view s) {
    text(s);
    text(stl2wrl::vrml::kLineEnd);
  }
  // A number and the space a printed number is followed by.
  void single(float value) {
    at_ += format_single(value, at_);
    *at_++ = ' ';
  }
  void int16(int16_t value) {
    at_ += format_int16(value, at_);
    *at_++ = ' ';
  }
  void whole(int64_t value) {
    at_ += format_int64(value, at_);
    *at_++ = ' ';
  }
  const char* data() const { return block_.data(); }
  std::size_t size() const { return std::size_t(at_ - block_.data()); }

 private:
  Block block_;
  char* at_;
};

// The coordIndex entries: vertex numbers as whole numbers, -1 after each
// facet, and a line break after every eighth entry.
class IndexText {
 public:
  explicit IndexText(Output& out) : out_(out) {}

  // The entries of the facet whose first vertex has the 1-based number `first`.
  void facet(int64_t first) {
    for (int64_t k = 0; k < 3; ++k) {
      out_.whole(first + k - 1);
      end_entry();
    }
    out_.int16(int16_t(stl2wrl::vrml::kFacetEnd));
    end_entry();
  }

 private:
  void end_entry() {
    out_.text(",");
    if (++entries_ < kEntriesPerLine) return;
    out_.text(" \r\n ");
    entries_ = 0;
  }

  Output& out_;
  int entries_ = 0;
};

float read_float(const char* at) {
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The STL file's bytes, read in one go.
class Input {
 public:
  bool read(const char* path) {
    // The size as 64 bits: ftell's long stops at 2 GiB where long is 32-bit.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > std::numeric_limits<std::size_t>::max()) return false;
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    size_ = std::size_t(size);
    bytes_ = std::make_unique<Block>(size_);
    const bool read = std::fread(bytes_->data(), 1, size_, in) == size_;
    std::fclose(in);
    return read;
  }
  int32_t facet_count() const {
    if (size_ < kFacetsOffset) return 0;
    int32_t count;
    std::memcpy(&count, bytes_->data() + kCountOffset, sizeof count);
    return count;
  }
  const char* data() const { return bytes_->data(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<Block> bytes_;
  std::size_t size_ = 0;
};

void write_points(Output& out, const Input& bytes, int32_t count) {
  for (int32_t facet = 0; facet < count; ++facet) {
    const char* vertex =
        bytes.data() + kFacetsOffset + kFacetBytes * std::size_t(facet) + kFirstVertexInRecord;
    for (int v = 0; v < 3; ++v, vertex += 12) {
      for (int c = 0; c < 3; ++c) out.single(read_float(vertex + 4 * c));
      out.line(",");
    }
  }
}

// Facet n starts at vertex 3n - 2; the last facet's entries come twice more.
// No facets, no entries.
void write_indices(Output& out, int32_t count) {
  if (count <= 0) return;
  IndexText index(out);
  int64_t first = -2;
  for (int32_t facet = 0; facet < count; ++facet) {
    first += 3;
    index.facet(first);
  }
  index.facet(first);
  index.facet(first);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: floor_writer INPUT.stl OUTPUT.wrl\n", stderr);
    return 2;
  }
  Input bytes;
  if (!bytes.read(argv[1])) {
    std::fprintf(stderr, "floor_writer: cannot read %s\n", argv[1]);
    return 1;
  }
  // A file that does not hold its count is not well-formed: the program
  // refuses it (and converts its whole facets only after a Yes).
  const int32_t count = std::max(bytes.facet_count(), int32_t{0});
  if (bytes.size() < kFacetsOffset + kFacetBytes * std::size_t(count)) {
    std::fprintf(stderr, "floor_writer: %s holds fewer facets than it says\n", argv[1]);
    return 1;
  }

  const std::size_t facets = std::size_t(count);
  Output out(kFixedTextMax + facets * 3 * kPointLineMax +
             (facets + 2) * 4 * (kEntryMax + kLineBreak));
  namespace vrml = stl2wrl::vrml;
  for (const char* line : vrml::kOpening) out.line(line);
  out.line(vrml::kScaleLine);
  for (const char* line : vrml::kBeforeDiffuse) out.line(line);
  out.line(vrml::kDiffuseLine);
  for (const char* line : vrml::kAfterDiffuse) out.line(line);
  write_points(out, bytes, count);
  for (const char* line : vrml::kAfterPoints) out.line(line);
  write_indices(out, count);
  out.line(vrml::kCoordIndexClose);
  for (const char* line : vrml::kClosing) out.line(line);

  std::FILE* file = std::fopen(argv[2], "wb");
  if (!file) {
    std::fprintf(stderr, "floor_writer: cannot create %s\n", argv[2]);
    return 1;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);  // one write of the whole block
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "floor_writer: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
