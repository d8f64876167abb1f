#pragma once
// The order of an opening, the same on every system: the name up to its
// NUL, the file object before anything opens, the open, no folders, what the
// platform settles before use (its share rules), a file the opener holds
// refused, and only then the cut. A platform gives the steps; open_in_order
// takes them in that order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "runtime/files/os_file.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {

// One step's answer: raw::kOk, or the raw class of its refusal and its cause.
struct OpenStep {
  int32_t code = raw::kOk;
  FailureCause cause = FailureCause::unknown;
};

// What an open reached.
struct OpenedFile {
  FileKind kind = FileKind::other;
  std::optional<FileIdentity> identity;  // none when the system cannot tell
};

// A platform's file while it opens. Destroyed after a refusal, it closes
// whatever it opened.
class OpeningFile : public OsFile {
 public:
  // Opens the name, or makes it where it is missing and `request` creates.
  virtual OpenStep open(const OpenRequest& request) = 0;
  virtual OpenStep look(OpenedFile& opened) = 0;
  // What the platform does before the file is used: its share rules, where
  // the open did not apply them itself.
  virtual OpenStep settle(const OpenRequest& request) = 0;
  // True when the file is known to hold no bytes, so that there is nothing to cut.
  virtual bool known_empty() = 0;
  // Cuts the file to length 0.
  virtual OpenStep cut() = 0;
};

// Makes the file for the name as written (never empty); none when there is
// no memory for it.
using OpeningMaker = std::function<std::unique_ptr<OpeningFile>(std::string_view written)>;

// Opens `name` (its bytes up to the first NUL) for `request` on the file
// `make` gives, by the steps above; as OsFileSystem::open answers.
OpenResult open_in_order(std::string_view name, const OpenRequest& request,
                         const OpeningMaker& make);

}  // namespace stl2wrl
