/*
 * Makes the number texts and DEF names for the X3D writers. Numbers are formatted into a small
 * local buffer and lose their leading space, so callers place the separators. A name is first made
 * valid, then made unique against those the same DefNames object has already given.
 */
#include "pipeline/x3d_text.h"

#include <algorithm>
#include <array>

namespace stl2wrl::pipeline::x3d {
namespace {

// The classic encoding's words that no DEF name may be.
constexpr std::array<std::string_view, 26> kKeywords = {
    "AS",          "component",      "COMPONENT", "DEF",       "EXPORT",
    "EXTERNPROTO", "FALSE",          "IMPORT",    "IS",        "META",
    "NULL",        "PROFILE",        "PROTO",     "ROUTE",     "TO",
    "TRUE",        "UNIT",           "USE",       "inputOnly", "outputOnly",
    "inputOutput", "initializeOnly", "eventIn",   "eventOut",  "exposedField",
    "field",
};

// Plain ASCII ranges, so the locale has no say and the bytes of a UTF-8 letter fail.
bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The bytes both encodings take anywhere in a name, and after its first.
bool keeps(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '-';
}

std::string valid_name(std::string_view name) {
  std::string valid(name);
  std::replace_if(
      valid.begin(), valid.end(), [](char c) { return !keeps(c); }, '_');
  // Tested after the replacement, on the text that would be written: "2 legs" becomes "2_legs",
  // then "_2_legs", and "USE" becomes "_USE".
  const bool bad_start = is_digit(valid[0]) || valid[0] == '-';
  const bool keyword = std::find(kKeywords.begin(), kKeywords.end(), valid) != kKeywords.end();
  if (bad_start || keyword) valid.insert(valid.begin(), '_');
  return valid;
}

// A number's text without the space a number without a sign starts with.
void append_number(std::string& text, float value, bool exact) {
  char number[kExactTextCapacity];
  // The returned length marks the end of the text; no terminator is relied on.
  const int length = format_number(value, exact, number);
  const int start = number[0] == ' ' ? 1 : 0;
  text.append(number + start, std::size_t(length - start));
}

}  // namespace

std::string number_text(float value, bool exact) {
  std::string text;
  append_number(text, value, exact);
  return text;
}

std::string triple_text(float a, float b, float c, bool exact) {
  std::string text;
  for (const float value : {a, b, c}) {
    if (!text.empty()) text += ' ';
    append_number(text, value, exact);
  }
  return text;
}

std::string DefNames::def_for(std::string_view name) {
  if (name.empty()) return {};
  const std::string base = valid_name(name);
  std::string def = base;
  // Looks up the suffixed name as well, since a model may really be called "a_2": after "a" and
  // "a_2", another "a" becomes "a_3".
  for (int copy = 2; given_.contains(def); ++copy) def = base + "_" + std::to_string(copy);
  given_.insert(def);
  return def;
}

}  // namespace stl2wrl::pipeline::x3d
