#include "hosts/batch_files.h"

#include "runtime/files/standard_streams.h"

namespace stl2wrl {

OsFileSystem& batch_files() {
  // Never destroyed: the process leaves with threads that may still use it.
  static StandardStreams* const files = new StandardStreams(system_files());
  return *files;
}

}  // namespace stl2wrl
