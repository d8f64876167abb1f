#pragma once
// A reader of the classic X3D encoding and of VRML 2.0, its forerunner,
// for the tests: the text as tokens, and the nodes with their fields.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace stl2wrl::testing {

// Tokens: words, strings (with their quotes), and the brackets; white space
// and commas separate them, '#' starts a comment (the header line is one).
inline std::vector<std::string> tokens_of(const std::string& text) {
  std::vector<std::string> tokens;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '#') {
      at = text.find('\n', at);
      if (at == std::string::npos) break;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
      ++at;
    } else if (c == '{' || c == '}' || c == '[' || c == ']') {
      tokens.emplace_back(1, c);
      ++at;
    } else if (c == '"') {
      std::size_t end = at + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      tokens.push_back(text.substr(at, end + 1 - at));
      at = end + 1;
    } else {
      const std::size_t end = text.find_first_of(" \t\r\n,{}[]#\"", at);
      tokens.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end;
    }
  }
  return tokens;
}

struct Node;
struct Field {
  std::vector<std::string> words;
  std::vector<Node> nodes;
  bool operator==(const Field&) const = default;
};
struct Node {
  std::string type, def;
  std::map<std::string, Field> fields;
  bool operator==(const Node&) const = default;
};

// A node's fields by their names; values are numbers, TRUE or FALSE, nodes
// and lists of either.
class ClassicParser {
 public:
  explicit ClassicParser(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

  bool done() const { return at_ >= tokens_.size(); }
  const std::string& peek(std::size_t ahead = 0) const {
    static const std::string kEnd;
    return at_ + ahead < tokens_.size() ? tokens_[at_ + ahead] : kEnd;
  }
  std::string take() { return done() ? std::string() : tokens_[at_++]; }
  bool starts_node() const { return peek() == "DEF" || peek(1) == "{"; }

  Node node() {
    Node node;
    if (peek() == "DEF") {
      take();
      node.def = take();
    }
    node.type = take();
    EXPECT_EQ(take(), "{") << node.type;
    while (!done() && peek() != "}") {
      const std::string name = take();
      EXPECT_FALSE(node.fields.contains(name)) << "a second " << name << " in " << node.type;
      value(node.fields[name]);
    }
    take();
    return node;
  }

 private:
  static bool is_value(const std::string& token) {
    char* end = nullptr;
    std::strtod(token.c_str(), &end);
    return token == "TRUE" || token == "FALSE" || (!token.empty() && *end == '\0');
  }
  void value(Field& field) {
    if (peek() == "[") {
      take();
      while (!done() && peek() != "]") {
        if (starts_node())
          field.nodes.push_back(node());
        else
          field.words.push_back(take());
      }
      take();
    } else if (starts_node()) {
      field.nodes.push_back(node());
    } else {
      while (!done() && is_value(peek())) field.words.push_back(take());
    }
  }

  std::vector<std::string> tokens_;
  std::size_t at_ = 0;
};

}  // namespace stl2wrl::testing
