// Program file names as the file layer maps them to host paths, on a small
// random tree made per input in a private folder: a NUL ends the name, each
// component is taken as written first ("\" included); where it is missing,
// "\" separates folders and a piece is found in another letter case when
// exactly one entry matches it, except the last piece of a name to be cut,
// which is made as written; "COM<n>:" names are serial ports.
// The opening must reach the file a model of the tree names, create only
// what the model says, and never leave the tree.

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/files/file_table.h"
#include "runtime/files/raw_files.h"
#include "runtime/files/serial_name.h"

namespace stl2wrl::fuzz {
namespace {

namespace fs = std::filesystem;

// Names that collide when case is ignored, so that some lookups are ambiguous.
constexpr std::array<const char*, 13> kEntryNames = {
    "a", "A", "b", "ab", "AB", "Ab", "x.stl", "X.STL", "in.STL", "dir", "DIR", "Dir", "a\\b"};
constexpr std::array<const char*, 10> kDeviceNames = {
    "COM1:",        "com2:9600,N,8,1", "COM255:",   "COM256:", "COM0:",
    "Com12:RS,CS0", "COM3:,,,,BIN",    "COM4:96OO", "COM",     "COM7"};
constexpr int kMostEntries = 10;
constexpr int kMostNameParts = 12;
constexpr std::size_t kLongestRandomPart = 24;

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The tree as the model knows it: relative paths ("" is the root) and
// whether each is a folder.
using Tree = std::map<std::string, bool>;

std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::string parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::vector<std::string> children(const Tree& tree, const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& [path, is_folder] : tree) {
    if (!path.empty() && parent(path) == folder)
      out.push_back(path.substr(folder.empty() ? 0 : folder.size() + 1));
  }
  return out;
}

struct Expected {
  enum Kind { escapes, fails, opens, creates } kind;
  std::string path;  // relative to the root, for opens and creates
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A walk through the tree: where it is, how deep below the root, and
// whether it has left what exists (a missing folder, a file as a folder).
struct Walk {
  std::string at;  // "" is the root
  int depth = 0;
  bool lost = false;
  bool escaped = false;
};

bool is_folder(const Tree& tree, const std::string& path) {
  const auto found = tree.find(path);
  return found != tree.end() && found->second;
}

// One step to `part`: "." and "..", the entry as written, or (unless
// `exact_only`) the one entry that spells it in another case. False when
// none of them is there.
bool step(const Tree& tree, Walk& walk, const std::string& part, bool exact_only) {
  // Nothing is below a file or a missing folder: "." and ".." pass on into
  // a path that the system will refuse, and a name is not there.
  if (walk.lost || !is_folder(tree, walk.at)) {
    if (part != "." && part != "..") return false;
    walk.lost = true;
    return true;
  }
  if (part == ".") return true;
  if (part == "..") {
    if (walk.depth-- == 0) walk.escaped = true;
    walk.at = parent(walk.at);
    return true;
  }
  std::optional<std::string> found;
  int matches = 0;
  std::string match;
  for (const std::string& child : children(tree, walk.at)) {
    if (child == part) found = child;
    if (same_ignoring_case(child, part)) {
      ++matches;
      match = child;
    }
  }
  if (!found && matches == 1 && !exact_only) found = match;
  if (!found) return false;
  walk.at = join(walk.at, *found);
  ++walk.depth;
  return true;
}

// Where `name` (already cut at a NUL, below the root) leads in `tree` when
// it is opened to be cut (`replacing`) or not.
Expected resolve(const Tree& tree, const std::string& name, bool replacing) {
  const std::vector<std::string> components = split(name, '/');
  Walk walk;
  std::optional<std::string> missing;  // the last piece, missing as written
  bool read_as_windows = false;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    const bool last = i + 1 == components.size();
    read_as_windows = false;
    if (step(tree, walk, component, true)) continue;
    Walk mapped = walk;
    read_as_windows = true;
    const std::vector<std::string> pieces = split(component, '\\');
    for (std::size_t j = 0; j < pieces.size() && read_as_windows; ++j) {
      const bool final = last && j + 1 == pieces.size();
      if (step(tree, mapped, pieces[j], final && replacing)) continue;
      if (final) {
        missing = pieces[j];
        // Missing below a file: a path the system refuses, not one it makes.
        if (!is_folder(tree, mapped.at)) mapped.lost = true;
      } else {
        read_as_windows = false;
      }
    }
    if (read_as_windows) {
      walk = mapped;
    } else if (last) {
      missing = component;  // as written
      if (!is_folder(tree, walk.at)) walk.lost = true;  // below a file: refused
    } else {
      walk.lost = true;
    }
  }
  if (walk.escaped) return {Expected::escapes, ""};
  const bool trailing = name.ends_with('/') || (read_as_windows && name.ends_with('\\'));
  if (walk.lost || trailing) return {Expected::fails, ""};
  if (missing) return {Expected::creates, join(walk.at, *missing)};
  if (walk.at.empty() || tree.at(walk.at)) return {Expected::fails, ""};
  return {Expected::opens, walk.at};
}

// Every path under `root`, relative to it, with whether it is a folder.
Tree listing(const std::string& root) {
  Tree tree{{"", true}};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Lexical: every path the walk gives starts with `root`, and fs::relative
    // would resolve both paths on the disk, component by component.
    tree[entry.path().lexically_relative(root).string()] = entry.is_directory();
  }
  return tree;
}

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// A serial-port name by its plain rule: "COM" in any case, a port number
// without a leading zero, and a colon.
std::optional<int64_t> serial_port_number(const std::string& name) {
  if (name.size() < 5 || !same_ignoring_case(name.substr(0, 3), "COM")) return std::nullopt;
  std::size_t end = 3;
  int64_t port = 0;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') {
    port = std::min<int64_t>(port * 10 + (name[end] - '0'), 1'000'000);
    ++end;
  }
  if (end == 3 || name[3] == '0' || end == name.size() || name[end] != ':') return std::nullopt;
  return port;
}

void check_device_name(ByteReader& in) {
  std::string name = kDeviceNames[in.below(kDeviceNames.size())];
  name += in.text(kLongestRandomPart);
  name.erase(std::min(name.find('\0'), name.size()));  // the file layer reads up to a NUL
  const DeviceName kind = classify_device_name(name);
  const std::optional<int64_t> port = serial_port_number(name);
  check((kind == DeviceName::plain_file) == !port.has_value(),
        "a serial-port name misread: " + name);
  if (port && *port > 255) {
    check(kind == DeviceName::malformed_serial_port, "a port above 255 accepted: " + name);
  }
  if (kind == DeviceName::plain_file) return;  // a plain name here would land in the working folder
  FileTable table;
  RawFiles files(table, system_files());
  const int32_t result = files.raw_open(name, raw::kRead | raw::kWrite, 0, raw::kCreateAlways);
  check(result == (kind == DeviceName::serial_port ? raw::kNotReady : raw::kBadDeviceName),
        "a serial-port name opened as something else: " + name);
}

}  // namespace
}  // namespace stl2wrl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace stl2wrl;
  using namespace stl2wrl::fuzz;
  ByteReader in(data, size);
  if (in.byte() % 4 == 0) {
    check_device_name(in);
    return 0;
  }

  const std::string root = scratch_folder() + "/tree";
  fs::remove_all(root);
  fs::create_directory(root);
  Tree tree{{"", true}};
  const int entries = static_cast<int>(in.below(kMostEntries + 1));
  for (int i = 0; i < entries; ++i) {
    std::vector<std::string> folders;
    for (const auto& [path, is_folder] : tree)
      if (is_folder) folders.push_back(path);
    const std::string folder = folders[in.below(static_cast<uint32_t>(folders.size()))];
    const std::string path = join(folder, kEntryNames[in.below(kEntryNames.size())]);
    if (tree.count(path)) continue;
    const bool make_folder = (in.byte() & 1) != 0;
    if (make_folder) {
      fs::create_directory(root + "/" + path);
    } else {
      write_bytes(root + "/" + path, nullptr, 0);
    }
    tree[path] = make_folder;
  }
  check(listing(root) == tree, "the tree was not made as asked");

  // The name: entry names in any case, "." and "..", either separator,
  // random bytes, perhaps a NUL.
  std::string name;
  const int parts = static_cast<int>(in.below(kMostNameParts + 1));
  for (int i = 0; i < parts; ++i) {
    const uint8_t kind = in.byte();
    switch (kind % 7) {
      case 0:
        name += '/';
        break;
      case 1:
        name += '\\';
        break;
      case 2:
      case 3: {
        std::string part = kEntryNames[in.below(kEntryNames.size())];
        const uint8_t flips = in.byte();
        for (std::size_t k = 0; k < part.size() && k < 8; ++k) {
          const char c = part[k];
          if (((flips >> k) & 1) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            part[k] ^= 0x20;
        }
        name += part;
        break;
      }
      case 4:
        name += (kind & 8) ? ".." : ".";
        break;
      case 5:
        name += in.text(kLongestRandomPart);
        break;
      default:
        name += '\0';
        break;
    }
  }
  static constexpr int32_t kAccess[] = {raw::kRead, raw::kWrite, raw::kRead | raw::kWrite};
  const int32_t access = kAccess[in.below(3)];
  const auto creation = static_cast<int32_t>(in.below(4));
  const bool may_create = creation != raw::kCreateNever;

  const std::string seen = name.substr(0, name.find('\0'));
  const Expected expected = resolve(tree, seen, creation == raw::kCreateTruncate);
  // ".." above the tree is not ours to open.
  if (expected.kind == Expected::escapes) return 0;

  FileTable table;
  RawFiles files(table, system_files());
  const std::string full = root + "/" + name;
  const int32_t slot = files.raw_open(full, access, 0, creation);
  const Tree after = listing(root);
  std::string what = "name \"" + seen + "\" in the tree {";
  for (const auto& [path, is_folder] : tree) what += " " + path + (is_folder ? "/" : "");
  what += " }: ";

  Tree expected_tree = tree;
  if (expected.kind == Expected::opens) {
    check(slot >= 0, what + "did not open " + expected.path);
    check(table.at(slot).file->identity() == identity_of(root + "/" + expected.path),
          what + "opened another file than " + expected.path);
  } else if (expected.kind == Expected::creates && may_create) {
    check(slot >= 0, what + "did not create " + expected.path);
    expected_tree[expected.path] = false;
    check(table.at(slot).file->identity() == identity_of(root + "/" + expected.path),
          what + "created another file than " + expected.path);
  } else {
    check(slot < 0, what + "opened a file the model has no file for");
  }
  check(after == expected_tree, what + "the tree changed other than expected");
  for (const auto& entry : fs::directory_iterator(scratch_folder())) {
    check(entry.path() == root, what + "made " + entry.path().string() + " outside the tree");
  }
  if (slot >= 0) check(files.raw_close(slot) == raw::kOk, what + "close failed");
  return 0;
}
