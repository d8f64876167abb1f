#include "pipeline/gzip_drain.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace stl2wrl::pipeline {
namespace {

// Deflate's history: a chunk primed with this much of what came before it
// finds the same matches a single stream would across the cut.
constexpr std::size_t kHistoryBytes = 32 * 1024;
// Raw deflate: the drain writes the one gzip header and trailer itself.
constexpr int kRawDeflate = -15;
constexpr int kMemoryLevel = 8;
// A flush's empty stored block and the bits before it, beyond deflate's
// bound for the chunk's bytes.
constexpr std::size_t kFlushBytes = 16;
// Memory stays bounded on a large machine: each thread adds a compressor
// and a chunk's room, about 2.5 MiB.
constexpr unsigned kMostThreads = 16;
// Chunks waiting for a thread, beside the one each compresses: a thread
// that finishes finds the next one ready.
constexpr unsigned kQueuedChunks = 2;
// Magic, deflate, no flags, no time, no extra flags, "unknown" as the
// system: the same bytes from every build.
constexpr std::array<unsigned char, 10> kGzipHeader = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 255};

// One processor stays the writer's, making the text.
unsigned threads_for(const GzipTuning& tuning) {
  if (tuning.threads != 0) return tuning.threads;
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors > 1 ? processors - 1 : 1u, 1u, kMostThreads);
}

// One chunk of the output: the history before it, its bytes, and what they
// compress to. The writer's thread fills it; then one compressing thread
// owns it until it is written.
struct Chunk {
  std::unique_ptr<Bytef[]> in;  // kHistoryBytes of room for the history, then the bytes
  std::size_t history = 0;
  std::size_t size = 0;
  bool last = false;  // ends the stream
  // Never cleared: only the pages the compressed bytes reach are touched.
  std::unique_ptr<Bytef[]> out;
  std::size_t out_room = 0;
  std::size_t made = 0;  // bytes of `out` the chunk compressed to
  uLong crc = 0;
  int32_t failure = raw::kOk;
  FailureCause failure_cause = FailureCause::unknown;
  bool compressed = false;  // under the drain's lock: ready to be written

  Bytef* bytes() { return in.get() + kHistoryBytes; }
};

// A deflate state that compresses one chunk after another.
class ChunkCompressor {
 public:
  explicit ChunkCompressor(int level) {
    ready_ = deflateInit2(&stream_, level, Z_DEFLATED, kRawDeflate, kMemoryLevel,
                          Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~ChunkCompressor() {
    if (ready_) deflateEnd(&stream_);
  }
  ChunkCompressor(const ChunkCompressor&) = delete;
  ChunkCompressor& operator=(const ChunkCompressor&) = delete;
  bool ready() const { return ready_; }

  // A chunk not ending the stream ends on a byte edge with an empty stored
  // block, so the next one's bytes follow it directly.
  void compress(Chunk& chunk) {
    chunk.crc = crc32(0, chunk.bytes(), uInt(chunk.size));
    if (!ready_ || deflateReset(&stream_) != Z_OK) return fail(chunk, FailureCause::no_memory);
    if (chunk.history != 0 &&
        deflateSetDictionary(&stream_, chunk.bytes() - chunk.history, uInt(chunk.history)) != Z_OK)
      return fail(chunk, FailureCause::unknown);
    const int flush = chunk.last ? Z_FINISH : Z_SYNC_FLUSH;
    stream_.next_in = chunk.bytes();
    stream_.avail_in = uInt(chunk.size);
    // Room for the whole chunk at once, so its bytes never depend on what the
    // place held before.
    const std::size_t room = deflateBound(&stream_, uLong(chunk.size)) + kFlushBytes;
    if (chunk.out_room < room) grow(chunk, room, 0);
    std::size_t made = 0;
    int result = Z_OK;
    do {
      if (made == chunk.out_room) grow(chunk, 2 * chunk.out_room, made);
      stream_.next_out = chunk.out.get() + made;
      stream_.avail_out = uInt(chunk.out_room - made);
      result = deflate(&stream_, flush);
      made = chunk.out_room - stream_.avail_out;
    } while (result == Z_OK && (stream_.avail_out == 0 || chunk.last));
    // A flush that had filled the room exactly finds nothing more to give.
    const bool whole = chunk.last ? result == Z_STREAM_END : result == Z_OK || result == Z_BUF_ERROR;
    if (!whole) return fail(chunk, FailureCause::unknown);
    chunk.made = made;
  }

 private:
  static void grow(Chunk& chunk, std::size_t room, std::size_t keep) {
    auto out = std::make_unique_for_overwrite<Bytef[]>(room);
    if (keep != 0) std::memcpy(out.get(), chunk.out.get(), keep);
    chunk.out = std::move(out);
    chunk.out_room = room;
  }
  static void fail(Chunk& chunk, FailureCause cause) {
    chunk.failure = raw::kFault;
    chunk.failure_cause = cause;
    chunk.made = 0;
  }

  z_stream stream_{};
  bool ready_ = false;
};

class GzipDrain final : public SinkDrain {
 public:
  GzipDrain(OsFile& file, const GzipTuning& tuning)
      : file_(file),
        level_(tuning.level),
        chunk_bytes_(tuning.chunk_bytes),
        threads_(threads_for(tuning)),
        chunks_(threads_ + kQueuedChunks + 1),
        own_compressor_(tuning.level) {
    if (!own_compressor_.ready()) throw std::bad_alloc();
    chunk(0).in = std::make_unique_for_overwrite<Bytef[]>(kHistoryBytes + chunk_bytes_);
    write_out(reinterpret_cast<const char*>(kGzipHeader.data()), kGzipHeader.size());
  }
  ~GzipDrain() override { stop_threads(); }
  GzipDrain(const GzipDrain&) = delete;
  GzipDrain& operator=(const GzipDrain&) = delete;

  // Bytes fill the chunk being made; each full one goes to be compressed.
  // A timed hand-over cuts the chunk there: nothing is then kept back for
  // a later hand-over, and the bytes reach the file as soon as they are
  // compressed (at once while no thread was needed).
  bool take(const char* bytes, std::size_t count, Handover how) override {
    while (count != 0 && failure() == raw::kOk) {
      Chunk& filling = chunk(cut_);
      const std::size_t part = std::min(count, chunk_bytes_ - filling.size);
      std::memcpy(filling.bytes() + filling.size, bytes, part);
      filling.size += part;
      bytes += part;
      count -= part;
      if (filling.size == chunk_bytes_) cut(false);
    }
    if (how == Handover::timed && chunk(cut_).size != 0 && failure() == raw::kOk) cut(false);
    return how == Handover::timed && failure() == raw::kOk;
  }
  // The last chunk ends the stream; once every chunk is written, the
  // trailer: the CRC-32 and the length, modulo 2^32, of all the bytes.
  int32_t close() override {
    if (failure() == raw::kOk) cut(true);
    {
      std::unique_lock lock(mutex_);
      chunk_written_.wait(lock, [&] { return written_ == cut_; });
    }
    stop_threads();
    if (failure() != raw::kOk) return failure();
    std::array<unsigned char, 8> trailer;
    for (int i = 0; i < 4; ++i) {
      trailer[std::size_t(i)] = static_cast<unsigned char>(crc_ >> (8 * i));
      trailer[std::size_t(4 + i)] = static_cast<unsigned char>(length_ >> (8 * i));
    }
    write_out(reinterpret_cast<const char*>(trailer.data()), trailer.size());
    if (failure() != raw::kOk) return failure();
    return file_.close();
  }
  int32_t failure() const override { return failure_.load(std::memory_order_acquire); }
  FailureCause failure_cause() const override {
    return failure() == raw::kOk ? FailureCause::unknown : failure_cause_;
  }

 private:
  Chunk& chunk(uint64_t number) { return chunks_[std::size_t(number % chunks_.size())]; }

  // Hands the chunk being filled on to be compressed and starts the next
  // with the history it ends. Waits only for the next chunk's room, while
  // every chunk is queued or being compressed.
  void cut(bool last) {
    Chunk& done = chunk(cut_);
    done.last = last;
    if (!last) next_chunk(done);
    if (pool_.empty() && (last || done.size != chunk_bytes_ || !start_threads())) {
      compress_here(done);
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      ++cut_;
    }
    chunk_ready_.notify_one();
  }

  void next_chunk(Chunk& done) {
    {
      std::unique_lock lock(mutex_);
      chunk_written_.wait(lock, [&] { return written_ + chunks_.size() > cut_ + 1; });
    }
    Chunk& next = chunk(cut_ + 1);
    if (!next.in) next.in = std::make_unique_for_overwrite<Bytef[]>(kHistoryBytes + chunk_bytes_);
    const std::size_t before = done.history + done.size;
    next.history = std::min(before, kHistoryBytes);
    std::memcpy(next.bytes() - next.history, done.bytes() + done.size - next.history,
                next.history);
    next.size = 0;
  }

  // With no thread started, nothing is in flight: the chunk is the next to
  // write, and taken, so that threads started later begin after it.
  void compress_here(Chunk& done) {
    own_compressor_.compress(done);
    write_chunk(done);
    const std::lock_guard lock(mutex_);
    ++cut_;
    ++taken_;
    ++written_;
  }

  // The first full chunk starts the threads; false when none would start.
  bool start_threads() {
    for (unsigned i = 0; i < threads_; ++i) {
      try {
        pool_.emplace_back([this] { compress_chunks(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return !pool_.empty();
  }

  void stop_threads() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    chunk_ready_.notify_all();
    for (std::thread& thread : pool_) thread.join();
    pool_.clear();
  }

  // A compressing thread: takes the chunks in order, and whichever thread
  // finds the next chunk to write compressed writes it and those after it.
  void compress_chunks() {
    ChunkCompressor compressor(level_);
    std::unique_lock lock(mutex_);
    for (;;) {
      chunk_ready_.wait(lock, [&] { return stopping_ || taken_ < cut_; });
      if (stopping_) return;
      Chunk& mine = chunk(taken_++);
      lock.unlock();
      if (failure() == raw::kOk) compressor.compress(mine);
      lock.lock();
      mine.compressed = true;
      write_compressed(lock);
    }
  }

  // Writes the compressed chunks that come next, in order; one thread at a
  // time, without the lock while it writes.
  void write_compressed(std::unique_lock<std::mutex>& lock) {
    if (writing_) return;
    writing_ = true;
    while (written_ != cut_ && chunk(written_).compressed) {
      Chunk& next = chunk(written_);
      next.compressed = false;
      lock.unlock();
      write_chunk(next);
      lock.lock();
      ++written_;
      chunk_written_.notify_all();
    }
    writing_ = false;
  }

  void write_chunk(Chunk& done) {
    if (failure() != raw::kOk) return;
    if (done.failure != raw::kOk) return set_failure(done.failure, done.failure_cause);
    write_out(reinterpret_cast<const char*>(done.out.get()), done.made);
    crc_ = crc32_combine(crc_, done.crc, z_off_t(done.size));
    length_ += uint32_t(done.size);
  }

  void write_out(const char* bytes, std::size_t count) {
    if (!file_.take(bytes, count, Handover::filled))
      set_failure(file_.failure(), file_.failure_cause());
  }

  void set_failure(int32_t code, FailureCause cause) {
    failure_cause_ = cause;
    failure_.store(code, std::memory_order_release);
  }

  // Written by whichever thread writes (the writer's own while none was
  // started or once all have stopped), one at a time.
  FileDrain file_;
  uLong crc_ = 0;
  uint32_t length_ = 0;  // modulo 2^32, as the trailer holds it
  FailureCause failure_cause_ = FailureCause::unknown;
  // Set once by the thread writing, read by all: nothing is written or
  // compressed after it.
  std::atomic<int32_t> failure_{raw::kOk};

  const int level_;
  const std::size_t chunk_bytes_;
  const unsigned threads_;
  // A ring: chunk n in place n modulo its size, reused once written.
  std::vector<Chunk> chunks_;
  ChunkCompressor own_compressor_;  // the writer's thread's, while no thread is started
  std::vector<std::thread> pool_;   // the writer's thread's

  std::mutex mutex_;
  std::condition_variable chunk_ready_;    // a chunk was cut, or the threads are to stop
  std::condition_variable chunk_written_;  // a chunk was written, its place free again
  // Under mutex_. Chunks cut by the writer's thread, taken by a compressing
  // thread, and written, in order: written_ <= taken_ <= cut_.
  uint64_t cut_ = 0;
  uint64_t taken_ = 0;
  uint64_t written_ = 0;
  bool writing_ = false;            // a compressing thread is writing
  bool stopping_ = false;           // set by the writer's thread at the close
};

}  // namespace

std::unique_ptr<SinkDrain> make_gzip_drain(OsFile& file) {
  return std::make_unique<GzipDrain>(file, GzipTuning{});
}

std::unique_ptr<SinkDrain> make_gzip_drain(OsFile& file, const GzipTuning& tuning) {
  return std::make_unique<GzipDrain>(file, tuning);
}

}  // namespace stl2wrl::pipeline
