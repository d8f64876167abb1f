#include "pipeline/text_stl_reader.h"

#include <cstdlib>

#include "runtime/values/terminal_text.h"

namespace stl2wrl::pipeline {
namespace {

constexpr int kCorners = 3;
constexpr int kAxes = 3;

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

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
    const TransferResult got = file_->read_at(consumed_, buffer_, kBufferBytes);
    length_ = std::size_t(got.count);
    consumed_ += int64_t(length_);
    at_ = 0;
    if (got.code != raw::kOk) {
      error_ = name_ + ": cannot be read";
      return EOF;
    }
    if (length_ == 0) return EOF;
  }
  return static_cast<unsigned char>(buffer_[at_]);
}

void TextStlReader::advance() {
  if (buffer_[at_] == '\n') ++line_;
  ++at_;
}

bool TextStlReader::read_word() {
  while (peek() != EOF && is_space(peek())) advance();
  word_line_ = line_;
  word_length_ = 0;
  for (int c = peek(); c != EOF && !is_space(c); c = peek()) {
    if (word_length_ == kLongestWord) return fail("a word longer than 255 characters");
    word_[word_length_++] = char(c);
    advance();
  }
  word_[word_length_] = '\0';
  return word_length_ > 0;
}

void TextStlReader::skip_rest_of_line() {
  for (int c = peek(); c != EOF; c = peek()) {
    advance();
    if (c == '\n') return;
  }
}

// By length too: a NUL inside a word does not end it.
bool TextStlReader::word_is(std::string_view keyword) const {
  return std::string_view(word_, word_length_) == keyword;
}

bool TextStlReader::expect(const char* keyword) {
  if (read_word() && word_is(keyword)) return true;
  return fail(std::string("expected '") + keyword + "'");
}

bool TextStlReader::read_number(float& value) {
  if (!read_word()) return fail("expected a number");
  char* end = nullptr;
  value = std::strtof(word_, &end);
  if (end != word_ + word_length_) return fail("expected a number");
  return true;
}

// Sets the message, naming the line and what stood there; returns false.
bool TextStlReader::fail(const std::string& what) {
  if (!error_.empty()) return false;  // the first fault is the one to report
  std::string found = "the end of the file";
  if (word_length_ > 0) {
    // The file's own bytes: shown so that they cannot work a terminal.
    found = "'" + terminal_safe({word_, word_length_}, kQuotedWordBytes) + "'";
  }
  error_ = name_ + ": line " + std::to_string(word_line_) + ": " + what + ", found " + found;
  return false;
}

}  // namespace stl2wrl::pipeline
