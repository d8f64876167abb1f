#include "runtime/files/opening_order.h"

#include <utility>

namespace stl2wrl {
namespace {

OpenResult refused(const OpenStep& step) { return {step.code, nullptr, step.cause}; }

bool failed(const OpenStep& step) { return step.code != raw::kOk; }

}  // namespace

// The file object comes first, so that running out of memory never leaves a
// file opened, let alone cut; and the cut comes last, so that a refused
// opening never harms the file.
OpenResult open_in_order(std::string_view name, const OpenRequest& request,
                         const OpeningMaker& make) {
  const std::string_view written = name.substr(0, name.find('\0'));
  // Said here, so that every system (and every wine) agrees.
  if (written.empty()) return {raw::kPathNotFound, nullptr, FailureCause::empty_name};
  std::unique_ptr<OpeningFile> file = make(written);
  if (!file) return {raw::kFault, nullptr, FailureCause::no_memory};

  if (const OpenStep step = file->open(request); failed(step)) return refused(step);
  OpenedFile opened;
  if (const OpenStep step = file->look(opened); failed(step)) return refused(step);
  // Windows refuses folders as files; so does every system here.
  if (opened.kind == FileKind::folder) return {raw::kDenied, nullptr, FailureCause::folder};
  if (const OpenStep step = file->settle(request); failed(step)) return refused(step);
  // Devices and pipes are never cut, so only regular files are refused or cut.
  const bool cuts = request.truncate_nonempty && opened.kind == FileKind::regular;
  // Any name may reach a file the opener holds (a link, another spelling).
  if (cuts && request.held != nullptr && opened.identity &&
      request.held->holds(*opened.identity)) {
    return {raw::kAlreadyOpen, nullptr};
  }
  if (cuts && !file->known_empty()) {
    if (const OpenStep step = file->cut(); failed(step)) return refused(step);
  }
  return {raw::kOk, std::move(file)};
}

}  // namespace stl2wrl
