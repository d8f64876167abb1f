#include "runtime/frame/frame_file.h"

#include <sstream>

namespace stl2wrl {

// The image is made whole first, so a file that cannot be opened is never cut.
bool save_frame_ppm(const SoftwareFrame& frame, const std::string& path, const HeldFiles* held,
                    OsFileSystem& files) {
  std::ostringstream image;
  write_frame_ppm(frame, image);
  const std::string bytes = image.str();
  const OpenRequest request{.write = true, .create = true, .truncate_nonempty = true, .held = held};
  OpenResult opened = files.open(path, request);
  if (opened.code != raw::kOk) return false;
  const TransferResult written = opened.file->write_at(0, bytes.data(), bytes.size());
  return written.code == raw::kOk && written.count == bytes.size();
}

}  // namespace stl2wrl
