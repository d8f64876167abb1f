#include "platform/posix/posix_transfers.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/posix/posix_errors.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl::posix {
namespace {

// The kernel moves at most about 2 GiB per call; whole pieces of 1 GiB keep
// every short answer meaning the end of the file.
constexpr uint64_t kMaxPiece = uint64_t{1} << 30;

// Whether a transfer that failed with `error` is made again: one a signal
// interrupted, and, where the descriptor waits, one it was not ready for,
// once it is; flags the process shares with others are left alone.
bool try_again(const Descriptor& file, short event, int error) {
  if (error == EINTR) return true;
  if (file.not_ready != WhenNotReady::wait) return false;
  if (error != EAGAIN && error != EWOULDBLOCK) return false;
  struct pollfd ready {file.fd, event, 0};
  return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

TransferResult read_descriptor(const Descriptor& from, int64_t offset, char* destination,
                               uint64_t count) {
  TransferResult result;
  while (result.count < count) {
    const std::size_t piece = std::min(count - result.count, kMaxPiece);
    char* into = destination + result.count;
    const ssize_t n = from.positioned
                          ? from.calls.pread(from.fd, into, piece, offset + int64_t(result.count))
                          : from.calls.read(from.fd, into, piece);
    const int error = errno;
    if (n < 0 && try_again(from, POLLIN, error)) continue;
    if (n < 0) {
      result.code = transfer_class(error);
      result.cause = cause_of(error);
      break;
    }
    if (n == 0) break;  // the end of the file, or of the stream
    result.count += uint64_t(n);
  }
  return result;
}

TransferResult write_descriptor(const Descriptor& to, int64_t offset, const char* source,
                                uint64_t count) {
  TransferResult result;
  while (result.count < count) {
    const std::size_t piece = std::min(count - result.count, kMaxPiece);
    const char* from = source + result.count;
    const ssize_t n = to.positioned
                          ? to.calls.pwrite(to.fd, from, piece, offset + int64_t(result.count))
                          : to.calls.write(to.fd, from, piece);
    const int error = errno;
    if (n < 0 && try_again(to, POLLOUT, error)) continue;
    if (n <= 0) {
      // Linux answers a full disk with a short count first, then the error.
      result.code = n == 0 || result.count > 0 ? raw::kShortWrite : transfer_class(error);
      if (n < 0) result.cause = cause_of(error);
      break;
    }
    result.count += uint64_t(n);
  }
  return result;
}

}  // namespace stl2wrl::posix
