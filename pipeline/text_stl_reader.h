#pragma once
// Text STL read as a stream of words straight from a buffer of the file: one
// or more "solid ... endsolid" blocks of facets. Keywords in any letter case;
// lines end with LF, CRLF or CR alone; a UTF-8 byte-order mark in front is
// skipped. Normals are checked for form and dropped; a malformed file stops
// with its line number.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/facet_source.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

// Some exporters put it in front of "solid".
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What a decimal number too large for single precision is reported as: it
// would be an infinity, which no VRML reader takes.
inline constexpr std::string_view kBeyondSingle = "a number beyond single precision";
// True when the text of a number that reads as infinite spells the word
// ("inf", "-Infinity"), not a decimal too large.
bool names_infinity(std::string_view number);

// True when `word` is `keyword` (given in lower-case letters) in any letter case.
bool is_keyword(std::string_view word, std::string_view keyword);
// The bytes between words: space, tab, CR, LF, VT and FF.
bool is_word_blank(char c);

// A solid of a text file that holds facets: its name (the rest of its
// "solid" line, blanks around it dropped; empty: none), its first facet's
// number among the file's (from 0), and where its facets start in the file,
// for a reader that reads it again on its own.
struct TextSolid {
  std::string name;
  int64_t first_facet = 0;
  int64_t offset = 0;
};
// A name is kept to this many bytes: enough for any name a tool writes, and
// a record per solid stays small whatever the line holds.
inline constexpr std::size_t kLongestSolidName = 200;

class TextStlReader final : public FacetSource {
 public:
  TextStlReader() = default;
  TextStlReader(const TextStlReader&) = delete;
  TextStlReader& operator=(const TextStlReader&) = delete;

  // Reads `file` from its start; `name` is how messages show it.
  void open(OsFile& file, const std::string& name);
  // Reads only the bytes of `file` from `begin` to `end`, for a file read in
  // parts. A part that starts past the file's start starts inside a solid,
  // at a facet; one that ends before the file's end ends cleanly wherever a
  // word would be read, and inside_solid() then tells whether a facet may
  // follow. Line numbers count from the part's start.
  void open_part(OsFile& file, const std::string& name, int64_t begin, int64_t end);
  bool inside_solid() const { return in_solid_; }
  // The solids read so far in this pass, each with at least one facet; a
  // part that ends inside a solid keeps it even without one, as the next
  // part's first facets are its. A part that starts inside a solid has
  // none for it: its facets before its first "solid" are the earlier part's.
  const std::vector<TextSolid>& solids() const { return solids_; }
  // The facets delivered so far in this pass.
  int64_t facets_read() const { return facets_; }
  // Non-zero there, looked at before each read of the file, ends the reading
  // as an error: a large file is not read to its end after a stop.
  void watch_stop(const std::atomic<int>* stop_signal) { stop_signal_ = stop_signal; }
  bool next(Facet& facet) override;
  bool rewind() override;
  double share_read() const override;

 private:
  // A word is never cut: one longer than this grows the buffer to hold it.
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  bool start_solid();
  // The name, to kLongestSolidName bytes, and the rest of the line skipped.
  void take_solid_name(std::string& name);
  bool read_facet(Facet& facet);

  // Keeps the bytes from `keep` on, moved to the front, and reads more after
  // them; false at the end of the file or on an error.
  bool refill(std::size_t keep);
  // Past blanks, counting lines; false at the end of the file.
  bool skip_blanks();
  // The next word into word_, a view of the buffer; false at the end of the
  // file (or on an error).
  bool read_word();
  void skip_rest_of_line();
  // The keyword, when it stands next, whole in the buffer; else nothing is taken.
  bool take_keyword(std::string_view keyword);
  bool expect(std::string_view keyword);
  bool read_number(float& value);
  bool read_number_word(float& value);
  bool fail(const std::string& what);

  OsFile* file_ = nullptr;
  std::string name_;
  // Not zero-filled: only the bytes read are looked at.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
  std::size_t at_ = 0;
  int64_t size_ = 0;   // of the whole file, when it can be known
  int64_t begin_ = 0;  // the part read: all of the file unless open_part() says less
  int64_t end_ = 0;
  bool cut_short_ = false;  // the part ends before the file does
  int64_t consumed_ = 0;  // bytes read into the buffer since the start: where the next read starts
  int64_t line_ = 1;
  int64_t word_line_ = 1;
  bool after_cr_ = false;  // an LF right after a CR ends no second line
  std::string_view word_;  // valid until the next read
  bool in_solid_ = false;
  bool seen_solid_ = false;
  int64_t facets_ = 0;  // delivered in this pass
  std::vector<TextSolid> solids_;
  const std::atomic<int>* stop_signal_ = nullptr;
};

}  // namespace stl2wrl::pipeline
