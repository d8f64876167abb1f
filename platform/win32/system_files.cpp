// The file system the whole program opens its files through. It has a file
// of its own so that a test binary can link its own in its place.

#include "platform/win32/win32_file.h"

namespace stl2wrl {

OsFileSystem& system_files() {
  static Win32FileSystem files;  // no state: nothing runs at exit
  return files;
}

}  // namespace stl2wrl
