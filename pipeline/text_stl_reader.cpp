#include "pipeline/text_stl_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <fast_float/fast_float.h>

#include "pipeline/failure_words.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl::pipeline {
namespace {

constexpr int kCorners = 3;
constexpr int kAxes = 3;
// Set in a lower-case ASCII letter and clear in its capital.
constexpr char kLowerCaseBit = 0x20;

constexpr std::array<bool, 256> blank_table() {
  std::array<bool, 256> blank{};
  for (unsigned char c : {' ', '\t', '\r', '\n', '\v', '\f'}) blank[c] = true;
  return blank;
}
constexpr std::array<bool, 256> kBlank = blank_table();

bool is_blank(char c) {
  return kBlank[static_cast<unsigned char>(c)];
}

}  // namespace

bool names_infinity(std::string_view number) {
  if (!number.empty() && (number[0] == '-' || number[0] == '+')) number.remove_prefix(1);
  return !number.empty() && (number[0] | kLowerCaseBit) == 'i';
}

bool is_word_blank(char c) {
  return is_blank(c);
}

// Or-ing in the lower-case bit maps a capital to its letter and no other
// byte onto a letter, so it holds for keywords made of letters only.
bool is_keyword(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (char(word[i] | kLowerCaseBit) != keyword[i]) return false;
  return true;
}

void TextStlReader::open(OsFile& file, const std::string& name) {
  open_part(file, name, 0, std::numeric_limits<int64_t>::max());
  cut_short_ = false;
}

void TextStlReader::open_part(OsFile& file, const std::string& name, int64_t begin, int64_t end) {
  file_ = &file;
  name_ = name;
  size_ = file.size();
  begin_ = begin;
  end_ = end;
  cut_short_ = size_ < 0 || end < size_;
  if (capacity_ < kBufferBytes) {
    buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    capacity_ = kBufferBytes;
  }
  rewind();
}

double TextStlReader::share_read() const {
  return size_ > 0 ? double(consumed_) / double(size_) : 0;
}

bool TextStlReader::rewind() {
  length_ = at_ = 0;
  consumed_ = begin_;
  line_ = word_line_ = 1;
  after_cr_ = false;
  word_ = {};
  in_solid_ = seen_solid_ = begin_ > 0;
  facets_ = 0;
  solids_.clear();
  return true;
}

bool TextStlReader::next(Facet& facet) {
  if (in_solid_ && take_keyword("facet")) return read_facet(facet);
  for (;;) {
    if (!in_solid_ && !start_solid()) return false;
    if (!read_word()) {
      if (cut_short_ && error_.empty()) return false;  // the next part goes on
      return fail("expected 'facet' or 'endsolid'");
    }
    if (is_keyword(word_, "endsolid")) {
      skip_rest_of_line();  // the name, if any
      in_solid_ = false;
      // A solid without facets makes no shape.
      if (!solids_.empty() && solids_.back().first_facet == facets_) solids_.pop_back();
      continue;
    }
    if (!is_keyword(word_, "facet")) return fail("expected 'facet' or 'endsolid'");
    return read_facet(facet);
  }
}

// False at the end of the file after a whole solid, or on an error.
bool TextStlReader::start_solid() {
  if (!read_word()) return seen_solid_ ? false : fail("expected 'solid'");
  if (!is_keyword(word_, "solid")) return fail("expected 'solid'");
  TextSolid& solid = solids_.emplace_back();
  take_solid_name(solid.name);
  solid.first_facet = facets_;
  solid.offset = consumed_ - int64_t(length_ - at_);
  in_solid_ = seen_solid_ = true;
  return true;
}

// The name may hold spaces; it ends at the line's end. Blanks in front are
// not kept, so the kept bytes are the name's own.
void TextStlReader::take_solid_name(std::string& name) {
  name.clear();
  for (bool line_ends = false; !line_ends;) {
    for (; at_ != length_; ++at_) {
      const char c = buffer_[at_];
      if (c == '\n' || c == '\r') {
        line_ends = true;
        break;
      }
      if (name.size() < kLongestSolidName && (!name.empty() || !is_blank(c))) name += c;
    }
    if (line_ends) break;
    after_cr_ = false;
    if (!refill(at_)) break;
  }
  skip_rest_of_line();
  const auto blank = [](char c) { return is_blank(c); };
  name.erase(std::find_if_not(name.rbegin(), name.rend(), blank).base(), name.end());
}

bool TextStlReader::read_facet(Facet& facet) {
  float normal;
  if (!expect("normal")) return false;
  for (int axis = 0; axis < kAxes; ++axis)
    if (!read_number(normal)) return false;
  if (!expect("outer") || !expect("loop")) return false;
  for (int corner = 0; corner < kCorners; ++corner) {
    if (!expect("vertex")) return false;
    for (int axis = 0; axis < kAxes; ++axis)
      if (!read_number(facet.vertices[std::size_t(corner * kAxes + axis)])) return false;
  }
  facet.attribute = 0;
  // Counted before the last two words: the read ends in one branch.
  ++facets_;
  return expect("endloop") && expect("endfacet");
}

bool TextStlReader::refill(std::size_t keep) {
  word_ = {};  // its bytes are about to move
  std::memmove(buffer_.get(), buffer_.get() + keep, length_ - keep);
  length_ -= keep;
  at_ -= keep;
  if (!error_.empty()) return false;
  if (stop_signal_ != nullptr && stop_signal_->load(std::memory_order_relaxed) != 0) {
    error_ = name_ + ": stopped while it was read";
    return false;
  }
  const bool at_file_start = consumed_ == 0;
  if (length_ == capacity_) {  // one word fills it
    auto larger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
    std::memcpy(larger.get(), buffer_.get(), length_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  const int64_t room = std::min(int64_t(capacity_ - length_), end_ - consumed_);
  const TransferResult got = file_->read_at(consumed_, buffer_.get() + length_, uint64_t(room));
  if (got.code != raw::kOk) {
    error_ = read_failure(name_, got.cause);
    return false;
  }
  length_ += std::size_t(got.count);
  consumed_ += got.count;
  if (at_file_start && std::string_view(buffer_.get(), length_).starts_with(kByteOrderMark))
    at_ = kByteOrderMark.size();
  return at_ != length_;
}

// CR, LF and CRLF each end one line. The hot loop: counts without branches.
bool TextStlReader::skip_blanks() {
  for (;;) {
    const char* const data = buffer_.get();
    std::size_t at = at_;
    int64_t line = line_;
    bool after_cr = after_cr_;
    for (; at != length_ && is_blank(data[at]); ++at) {
      const char c = data[at];
      line += int64_t(c == '\r') + int64_t(c == '\n' && !after_cr);
      after_cr = c == '\r';
    }
    at_ = at;
    line_ = line;
    after_cr_ = after_cr;
    if (at_ != length_) return true;
    if (!refill(at_)) return false;
  }
}

// The word's bytes stay where they are; one that reaches the buffer's end is
// carried to its front and the rest read after it.
bool TextStlReader::read_word() {
  word_ = {};
  const bool any = skip_blanks();
  word_line_ = line_;  // the end of the file too stands on a line
  if (!any) return false;
  after_cr_ = false;
  std::size_t start = at_;
  for (;;) {
    const char* const data = buffer_.get();
    std::size_t at = at_;
    while (at != length_ && !is_blank(data[at])) ++at;
    at_ = at;
    if (at_ != length_) break;
    const bool more = refill(start);
    start = 0;
    if (!more) break;
  }
  word_ = std::string_view(buffer_.get() + start, at_ - start);
  return !word_.empty();
}

void TextStlReader::skip_rest_of_line() {
  for (;;) {
    for (; at_ != length_; ++at_) {
      const char c = buffer_[at_];
      if (c == '\n' || c == '\r') {  // an LF after a CR is a blank to the next word
        ++at_;
        ++line_;
        after_cr_ = c == '\r';
        return;
      }
    }
    after_cr_ = false;
    if (!refill(at_)) return;
  }
}

// Most words stand whole in the buffer with a blank after them: a keyword
// there is taken without a word of its own.
bool TextStlReader::take_keyword(std::string_view keyword) {
  if (!skip_blanks() || length_ - at_ <= keyword.size()) return false;
  const char* const word = buffer_.get() + at_;
  if (!is_blank(word[keyword.size()]) || !is_keyword({word, keyword.size()}, keyword)) return false;
  at_ += keyword.size();
  after_cr_ = false;
  return true;
}

bool TextStlReader::expect(std::string_view keyword) {
  if (take_keyword(keyword)) return true;
  if (read_word() && is_keyword(word_, keyword)) return true;
  return fail("expected '" + std::string(keyword) + "'");
}

// As with keywords, a number with a blank after it is parsed where it
// stands; anything else (a '+' in front, the buffer's end, a fault) is read
// as a word first. Both ways take the same bytes: the parser stops at the
// first byte no number holds, and a blank is one.
bool TextStlReader::read_number(float& value) {
  if (skip_blanks() && buffer_[at_] != '+') {
    const char* const first = buffer_.get() + at_;
    const char* const end = buffer_.get() + length_;
    const fast_float::from_chars_result parsed = fast_float::from_chars(first, end, value);
    // An infinity is judged with the word in hand.
    if (parsed.ec == std::errc() && parsed.ptr != end && is_blank(*parsed.ptr) &&
        !std::isinf(value)) {
      at_ = std::size_t(parsed.ptr - buffer_.get());
      after_cr_ = false;
      return true;
    }
  }
  return read_number_word(value);
}

bool TextStlReader::read_number_word(float& value) {
  if (!read_word()) return fail("expected a number");
  const char* first = word_.data();
  const char* const last = first + word_.size();
  // Exporters write "+1.0"; the parser takes a sign of '-' only.
  if (*first == '+' && last - first > 1 && first[1] != '-') ++first;
  const fast_float::from_chars_result parsed = fast_float::from_chars(first, last, value);
  if (parsed.ec != std::errc() || parsed.ptr != last) return fail("expected a number");
  if (std::isinf(value) && !names_infinity({first, std::size_t(last - first)}))
    return fail(std::string(kBeyondSingle));
  return true;
}

// Sets the message, naming the line and what stood there; returns false.
bool TextStlReader::fail(const std::string& what) {
  if (!error_.empty()) return false;  // the first fault is the one to report
  std::string found = "the end of the file";
  if (!word_.empty()) {
    // The file's own bytes: shown so that they cannot work a terminal.
    found = terminal_safe(word_, kQuotedWordBytes);
    found.insert(found.begin(), '\'');
    found += '\'';
  }
  error_ = name_ + ": line " + std::to_string(word_line_) + ": " + what + ", found " + found;
  return false;
}

}  // namespace stl2wrl::pipeline
