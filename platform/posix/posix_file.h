#pragma once
// Files on POSIX systems, behind the file layer's seam (os_file.h): names
// found as posix_names.h says, share rules through open-file-description
// locks, and errno translated into raw classes once, in one table.

#include <string_view>

#include "platform/posix/posix_calls.h"
#include "runtime/files/os_file.h"

namespace stl2wrl {

class PosixFileSystem final : public OsFileSystem {
 public:
  // Every call goes through `calls`, which outlives this and every file
  // opened by it.
  explicit PosixFileSystem(PosixCalls& calls) : calls_(calls) {}

  OpenResult open(std::string_view name, const OpenRequest& request) override;
  NameTarget reach(std::string_view name, NameUse use) override;

 private:
  PosixCalls& calls_;
};

}  // namespace stl2wrl
