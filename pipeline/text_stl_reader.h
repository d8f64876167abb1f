#pragma once
// Text STL read as a stream of words through a fixed buffer: one or more
// "solid ... endsolid" blocks of facets. Keywords in any letter case; lines
// end with LF, CRLF or CR alone; a UTF-8 byte-order mark in front is skipped.
// Normals are checked for form and dropped; a malformed file stops with its
// line number.

#include <cstdint>
#include <string>
#include <string_view>

#include "pipeline/facet_source.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

// Some exporters put it in front of "solid".
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True when `word` is `keyword` (given in lower case) in any letter case.
bool is_keyword(std::string_view word, std::string_view keyword);

class TextStlReader final : public FacetSource {
 public:
  TextStlReader() = default;
  TextStlReader(const TextStlReader&) = delete;
  TextStlReader& operator=(const TextStlReader&) = delete;

  // Reads `file` from its start; `name` is how messages show it.
  void open(OsFile& file, const std::string& name);
  bool next(Facet& facet) override;
  bool rewind() override;
  double share_read() const override;

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  bool start_solid();
  bool read_facet(Facet& facet);

  int peek();  // the next byte, or EOF
  void advance();
  void skip_blanks();
  // The next word into word_; false at the end of the file (or on an error).
  bool read_word();
  void skip_rest_of_line();
  bool word_is(std::string_view keyword) const;
  bool expect(const char* keyword);
  bool read_number(float& value);
  bool fail(const std::string& what);

  OsFile* file_ = nullptr;
  std::string name_;
  char buffer_[kBufferBytes];
  std::size_t length_ = 0;
  std::size_t at_ = 0;
  int64_t size_ = 0;      // of the whole file, when it can be known
  int64_t consumed_ = 0;  // bytes read into the buffer since the start: where the next read starts
  long line_ = 1;
  long word_line_ = 1;
  bool after_cr_ = false;  // an LF right after a CR ends no second line
  std::string word_;       // any length: a number may have hundreds of digits
  bool in_solid_ = false;
  bool seen_solid_ = false;
};

}  // namespace stl2wrl::pipeline
