#include "platform/posix/posix_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stl2wrl {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

std::string join(const std::string& folder, std::string_view part) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out += '/';
  out += part;
  return out;
}

// The parts of `text` between `separator`s, empty ones left out.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The one entry of `folder` whose name equals `name` ignoring ASCII case;
// none when no entry or several entries do.
std::optional<std::string> unique_case_match(const std::string& folder, std::string_view name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                          ::closedir);
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  int matches = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (same_ignoring_case(entry->d_name, name)) {
      found = entry->d_name;
      ++matches;
    }
  }
  if (matches != 1) return std::nullopt;
  return found;
}

// Moves `at` on to its entry `part`: as written when that exists, else,
// unless `exact_only`, the one entry that spells it in another case.
// False when neither exists.
bool step(std::string& at, std::string_view part, bool exact_only) {
  const std::string exact = join(at, part);
  if (part == "." || part == ".." || exists(exact)) {
    at = exact;
    return true;
  }
  if (exact_only) return false;
  std::optional<std::string> match = unique_case_match(at, part);
  if (match) at = join(at, *match);
  return match.has_value();
}

// Moves `at` on through `component` read as a Windows name: its pieces
// between "\"s, each as `step` finds it. The last piece of a name's last
// component (`final_component`) may be missing: it is then taken as written,
// and never matched in another case when `replacing`. False, with `at` as
// it was, when a folder among the pieces is missing.
bool step_as_windows(std::string& at, std::string_view component, bool from_root,
                     bool final_component, bool replacing) {
  std::string mapped = from_root ? std::string(1, '/') : at;
  const std::vector<std::string_view> pieces = split(component, '\\');
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    const bool final = final_component && j + 1 == pieces.size();
    if (step(mapped, pieces[j], final && replacing)) continue;
    if (!final) return false;
    mapped = join(mapped, pieces[j]);
  }
  at = std::move(mapped);
  return true;
}

}  // namespace

std::string resolve_name(const std::string& name, NameUse use) {
  const std::vector<std::string_view> components = split(name, '/');
  std::string at = name.starts_with('/') ? "/" : "";
  bool read_as_windows = false;  // the last component was
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string_view component = components[i];
    read_as_windows = false;
    if (step(at, component, true)) continue;
    // A relative name that starts with "\" starts at the root, as on Windows.
    const bool from_root = i == 0 && at.empty() && component.starts_with('\\');
    read_as_windows = step_as_windows(at, component, from_root, i + 1 == components.size(),
                                      use == NameUse::replace);
    // Missing either way: as written, so that the system tells why.
    if (!read_as_windows) at = join(at, component);
  }
  // A trailing separator asks for a folder.
  const bool trailing = name.ends_with('/') || (read_as_windows && name.ends_with('\\'));
  if (trailing && !at.ends_with('/')) at += '/';
  return at;
}

}  // namespace stl2wrl
