#include "runtime/files/standard_streams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/files/os_streams.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {
namespace {

// The input is taken in pieces of this size: few calls, and a piece that
// costs little beside the buffers of the readers that follow.
constexpr uint64_t kPieceBytes = uint64_t{64} << 10;

// The system sees a name only up to its first NUL, so no name leads here.
const std::string& place_of(StandardStream stream) {
  static const std::string input("\0standard input", 15);
  static const std::string output("\0standard output", 16);
  return stream == StandardStream::input ? input : output;
}

bool is_stream_name(std::string_view name) {
  return name.substr(0, name.find('\0')) == StandardStreams::kStreamName;
}

}  // namespace

// The standard input read to its end, in memory or in a temporary file; or
// the failure that ended the reading, which every opening then answers: the
// stream cannot be read again. Read on any number of threads at once.
class KeptInput {
 public:
  static std::shared_ptr<const KeptInput> take(uint64_t memory_bytes);

  int32_t failure() const { return failure_; }
  FailureCause cause() const { return cause_; }
  int64_t size() const { return size_; }
  std::optional<FileIdentity> identity() const { return identity_; }
  TransferResult read_at(int64_t offset, char* destination, uint64_t count) const;

 private:
  void read_all(OsFile& stream, uint64_t memory_bytes);
  bool keep(const char* bytes, uint64_t count, uint64_t memory_bytes);
  bool move_to_file();
  bool write_to_file(const char* bytes, uint64_t count);
  void fail(int32_t code, FailureCause cause);

  std::vector<char> memory_;
  std::unique_ptr<OsFile> file_;  // once the input outgrew the memory
  int64_t size_ = 0;
  std::optional<FileIdentity> identity_;  // the stream's, not the kept copy's
  int32_t failure_ = raw::kOk;
  FailureCause cause_ = FailureCause::unknown;
};

std::shared_ptr<const KeptInput> KeptInput::take(uint64_t memory_bytes) {
  auto kept = std::make_shared<KeptInput>();
  OpenResult stream = open_standard_stream(StandardStream::input);
  if (stream.code != raw::kOk) {
    kept->fail(stream.code, stream.cause);
    return kept;
  }
  // Guards compare the input with the files they keep apart by this.
  kept->identity_ = stream.file->identity();
  kept->read_all(*stream.file, memory_bytes);
  return kept;
}

// A read stops short only at the end of the stream.
void KeptInput::read_all(OsFile& stream, uint64_t memory_bytes) {
  const std::unique_ptr<char[]> piece(new char[kPieceBytes]);
  for (;;) {
    const TransferResult got = stream.read_at(size_, piece.get(), kPieceBytes);
    if (got.count != 0 && !keep(piece.get(), got.count, memory_bytes)) return;
    if (got.code != raw::kOk) return fail(got.code, got.cause);
    if (got.count < kPieceBytes) return;
  }
}

bool KeptInput::keep(const char* bytes, uint64_t count, uint64_t memory_bytes) {
  if (!file_ && uint64_t(size_) + count <= memory_bytes) {
    memory_.insert(memory_.end(), bytes, bytes + count);
    size_ += int64_t(count);
    return true;
  }
  if (!file_ && !move_to_file()) return false;
  return write_to_file(bytes, count);
}

// What memory held goes first, then the memory is let go.
bool KeptInput::move_to_file() {
  OpenResult file = open_unnamed_temporary();
  if (file.code != raw::kOk) {
    fail(file.code, file.cause);
    return false;
  }
  file_ = std::move(file.file);
  const std::vector<char> held = std::exchange(memory_, {});
  size_ = 0;
  return write_to_file(held.data(), held.size());
}

bool KeptInput::write_to_file(const char* bytes, uint64_t count) {
  const TransferResult put = file_->write_at(size_, bytes, count);
  size_ += int64_t(put.count);
  if (put.code == raw::kOk) return true;
  fail(put.code, put.cause);
  return false;
}

// Answered as an opening's failure: a copy that could not be written whole
// (a full temporary folder) is a fault of the opening.
void KeptInput::fail(int32_t code, FailureCause cause) {
  failure_ = code == raw::kShortWrite ? raw::kFault : code;
  cause_ = cause;
  memory_ = {};
  file_.reset();
}

TransferResult KeptInput::read_at(int64_t offset, char* destination, uint64_t count) const {
  if (offset < 0) return {raw::kNegative};
  if (file_) return file_->read_at(offset, destination, count);
  if (offset >= size_) return {};  // past the end: nothing, and no failure
  const uint64_t moved = std::min(count, uint64_t(size_ - offset));
  std::memcpy(destination, memory_.data() + offset, std::size_t(moved));
  return {raw::kOk, moved};
}

namespace {

// One opening of the kept input. Its identity is the stream's, so that an
// output that is the file the input came from is refused as for any input.
class KeptInputFile final : public OsFile {
 public:
  explicit KeptInputFile(std::shared_ptr<const KeptInput> kept) : kept_(std::move(kept)) {}

  bool can_seek() const override { return true; }
  int64_t size() override { return kept_->size(); }
  TransferResult read_at(int64_t offset, char* destination, uint64_t count) override {
    return kept_->read_at(offset, destination, count);
  }
  // Opened to be read only, as a read-only opening of a file refuses.
  TransferResult write_at(int64_t, const char*, uint64_t) override { return {raw::kDenied}; }
  std::optional<FileIdentity> identity() const override { return kept_->identity(); }

 private:
  std::shared_ptr<const KeptInput> kept_;
};

}  // namespace

StandardStreams::StandardStreams(OsFileSystem& others, uint64_t memory_bytes)
    : others_(others), memory_bytes_(memory_bytes) {}

StandardStreams::~StandardStreams() = default;

OpenResult StandardStreams::open(std::string_view name, const OpenRequest& request) {
  if (!is_stream_name(name)) return others_.open(name, request);
  if (request.read && request.write) return {raw::kDenied, nullptr};
  return request.write ? open_output(request) : open_input();
}

// Never cut; but a regular file the opener holds (the input it reads) must
// not take the output either, as the open of a named file refuses it.
OpenResult StandardStreams::open_output(const OpenRequest& request) {
  OpenResult opened = open_standard_stream(StandardStream::output);
  if (opened.code != raw::kOk || request.held == nullptr) return opened;
  const NameTarget stream = reach_standard_stream(StandardStream::output);
  if (stream.kind == FileKind::regular && stream.identity &&
      request.held->holds(*stream.identity)) {
    return {raw::kAlreadyOpen, nullptr};
  }
  return opened;
}

OpenResult StandardStreams::open_input() {
  std::shared_ptr<const KeptInput> kept;
  {
    const std::lock_guard lock(taking_);
    if (!input_) input_ = KeptInput::take(memory_bytes_);
    kept = input_;
  }
  if (kept->failure() != raw::kOk) return {kept->failure(), nullptr, kept->cause()};
  std::unique_ptr<OsFile> file(new (std::nothrow) KeptInputFile(std::move(kept)));
  if (!file) return {raw::kFault, nullptr, FailureCause::no_memory};
  return {raw::kOk, std::move(file)};
}

NameTarget StandardStreams::reach(std::string_view name, NameUse use) {
  if (!is_stream_name(name)) return others_.reach(name, use);
  const StandardStream stream =
      use == NameUse::replace ? StandardStream::output : StandardStream::input;
  NameTarget target = reach_standard_stream(stream);
  target.place = place_of(stream);
  return target;
}

}  // namespace stl2wrl
