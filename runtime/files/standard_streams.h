#pragma once
// The name "-" as the standard streams, over another file system that every
// other name goes to (a file named "-" is still "./-"). Opened to be
// written, "-" is the standard output as it is (os_streams.h): never cut,
// so an appending output keeps what it held. Opened to be read, it is the
// standard input, read to its end once and kept, in memory when it is small
// and in an unnamed temporary file when it is not, since readers take their
// bytes at positions and some read a file more than once; every later
// opening reads the same kept bytes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "runtime/files/os_file.h"

namespace stl2wrl {

class KeptInput;

class StandardStreams final : public OsFileSystem {
 public:
  static constexpr std::string_view kStreamName = "-";
  // An STL file of this size holds about 20 000 facets: inputs up to it are
  // kept in memory, larger ones cost their size on disk rather than in RAM.
  static constexpr uint64_t kMemoryInputBytes = uint64_t{1} << 20;

  // `others` must outlive this. `memory_bytes`: the most of the input kept
  // in memory.
  explicit StandardStreams(OsFileSystem& others = system_files(),
                           uint64_t memory_bytes = kMemoryInputBytes);
  ~StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  // "-" to be written is the standard output, to be read the input; to be
  // both it is refused (raw::kDenied), as no stream is both.
  OpenResult open(std::string_view name, const OpenRequest& request) override;
  // "-" given to be replaced reaches the standard output, given to be
  // opened the standard input; its place is no name's.
  NameTarget reach(std::string_view name, NameUse use) override;

 private:
  OpenResult open_output(const OpenRequest& request);
  OpenResult open_input();

  OsFileSystem& others_;
  const uint64_t memory_bytes_;
  std::mutex taking_;  // the input is taken once, whichever thread opens it first
  std::shared_ptr<const KeptInput> input_;
};

}  // namespace stl2wrl
