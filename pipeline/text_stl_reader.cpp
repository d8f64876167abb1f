#include "pipeline/text_stl_reader.h"

#include <fast_float/fast_float.h>

#include "runtime/values/terminal_text.h"

namespace stl2wrl::pipeline {
namespace {

constexpr int kCorners = 3;
constexpr int kAxes = 3;

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

bool is_keyword(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (ascii_lower(word[i]) != keyword[i]) return false;
  return true;
}

void TextStlReader::open(OsFile& file, const std::string& name) {
  file_ = &file;
  name_ = name;
  size_ = file.size();
  rewind();
}

double TextStlReader::share_read() const {
  return size_ > 0 ? double(consumed_) / double(size_) : 0;
}

bool TextStlReader::rewind() {
  length_ = at_ = 0;
  consumed_ = 0;
  line_ = word_line_ = 1;
  after_cr_ = false;
  word_.clear();
  in_solid_ = seen_solid_ = false;
  return true;
}

bool TextStlReader::next(Facet& facet) {
  for (;;) {
    if (!in_solid_ && !start_solid()) return false;
    if (!read_word()) return fail("expected 'facet' or 'endsolid'");
    if (word_is("endsolid")) {
      skip_rest_of_line();  // the name, if any
      in_solid_ = false;
      continue;
    }
    if (!word_is("facet")) return fail("expected 'facet' or 'endsolid'");
    return read_facet(facet);
  }
}

// False at the end of the file after a whole solid, or on an error.
bool TextStlReader::start_solid() {
  if (!read_word()) return seen_solid_ ? false : fail("expected 'solid'");
  if (!word_is("solid")) return fail("expected 'solid'");
  skip_rest_of_line();  // the name, which may hold spaces
  in_solid_ = seen_solid_ = true;
  return true;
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
  return expect("endloop") && expect("endfacet");
}

int TextStlReader::peek() {
  if (at_ == length_) {
    if (!error_.empty()) return EOF;
    const bool at_file_start = consumed_ == 0;
    const TransferResult got = file_->read_at(consumed_, buffer_, kBufferBytes);
    length_ = std::size_t(got.count);
    consumed_ += int64_t(length_);
    at_ = 0;
    if (got.code != raw::kOk) {
      error_ = name_ + ": cannot be read";
      return EOF;
    }
    if (at_file_start && std::string_view(buffer_, length_).starts_with(kByteOrderMark))
      at_ = kByteOrderMark.size();
    if (at_ == length_) return EOF;
  }
  return static_cast<unsigned char>(buffer_[at_]);
}

// CR, LF and CRLF each end one line.
void TextStlReader::advance() {
  const char c = buffer_[at_++];
  if (c == '\r' || (c == '\n' && !after_cr_)) ++line_;
  after_cr_ = c == '\r';
}

void TextStlReader::skip_blanks() {
  for (int c = peek(); c != EOF && is_space(c); c = peek()) advance();
}

// A word is copied a buffer's run at a time: this is the reader's hot loop.
bool TextStlReader::read_word() {
  skip_blanks();
  word_line_ = line_;
  word_.clear();
  while (peek() != EOF) {
    const char* const run = buffer_ + at_;
    const char* const end = buffer_ + length_;
    const char* stop = run;
    while (stop != end && !is_space(static_cast<unsigned char>(*stop))) ++stop;
    word_.append(run, stop);
    at_ = std::size_t(stop - buffer_);
    if (stop != end) break;
  }
  if (!word_.empty()) after_cr_ = false;
  return !word_.empty();
}

void TextStlReader::skip_rest_of_line() {
  for (int c = peek(); c != EOF; c = peek()) {
    advance();
    if (c == '\n' || c == '\r') return;  // an LF after a CR is a blank to the next word
  }
}

bool TextStlReader::word_is(std::string_view keyword) const {
  return is_keyword(word_, keyword);
}

bool TextStlReader::expect(const char* keyword) {
  if (read_word() && word_is(keyword)) return true;
  return fail(std::string("expected '") + keyword + "'");
}

bool TextStlReader::read_number(float& value) {
  if (!read_word()) return fail("expected a number");
  const char* first = word_.data();
  const char* const last = first + word_.size();
  // Exporters write "+1.0"; the parser takes a sign of '-' only.
  if (*first == '+' && last - first > 1 && first[1] != '-') ++first;
  const fast_float::from_chars_result parsed = fast_float::from_chars(first, last, value);
  if (parsed.ec != std::errc() || parsed.ptr != last) return fail("expected a number");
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
