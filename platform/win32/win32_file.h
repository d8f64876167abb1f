#pragma once
// Files on Windows, behind the file layer's seam (os_file.h): CreateFileW
// with the share mode the denials leave, transfers at explicit 64-bit
// offsets, and GetLastError translated into raw classes once, in one table.

#include <string_view>

#include "runtime/files/os_file.h"

namespace stl2wrl {

class Win32FileSystem final : public OsFileSystem {
 public:
  OpenResult open(std::string_view name, const OpenRequest& request) override;
  NameTarget reach(std::string_view name, NameUse use) override;
};

}  // namespace stl2wrl
