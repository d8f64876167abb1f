// The file system the whole program opens its files through. It has a file
// of its own so that a test binary can link its own in its place and run
// the whole program over files that fail on demand.

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_file.h"

namespace stl2wrl {

OsFileSystem& system_files() {
  static PosixFileSystem files(kernel_calls());  // trivially destroyed: nothing runs at exit
  return files;
}

}  // namespace stl2wrl
