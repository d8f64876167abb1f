#pragma once
// The transfer loop of one descriptor, named file or stream: pieces the
// kernel takes whole, at positions or at the descriptor's own place, the
// end, and failures through posix_errors.h.

#include <cstdint>

#include "platform/posix/posix_calls.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::posix {

// What a transfer that the descriptor was not ready for (EAGAIN) does: a
// named file fails, as its table says; a stream, which another program may
// have made non-blocking, waits until it is ready.
enum class WhenNotReady { fail, wait };

struct Descriptor {
  PosixCalls& calls;
  int fd;
  bool positioned;
  WhenNotReady not_ready;
};

TransferResult read_descriptor(const Descriptor& from, int64_t offset, char* destination,
                               uint64_t count);
TransferResult write_descriptor(const Descriptor& to, int64_t offset, const char* source,
                                uint64_t count);

}  // namespace stl2wrl::posix
