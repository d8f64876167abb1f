// Compares the fast single-precision text with the step-by-step reference for
// every one of the 2^32 bit patterns. Prints progress now and then, the
// mismatch count and the first mismatches; exits 0 only when all agree.

#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "reference/single_text.h"
#include "runtime/values/number_text.h"

namespace {

// Does not fit in 32 bits, so counts and loop variables compared with it are 64 bits wide.
constexpr uint64_t kPatternCount = uint64_t{1} << 32;
// Work is handed out in blocks small enough to keep both threads busy to the end.
constexpr uint64_t kBlockSize = uint64_t{1} << 20;
// There are 2^32 / 2^20 = 4096 blocks, so a full run prints 16 lines, each 6.25% further.
constexpr uint64_t kBlocksPerReport = 256;  // a progress line per 2^28 patterns
constexpr int kThreadCount = 2;             // the machine's cores
constexpr std::size_t kMismatchesShown = 10;

// Holds copies, since a worker overwrites its buffers at the next pattern. The extra byte keeps a
// full-length text zero-terminated for printf.
struct Mismatch {
  uint32_t bits;
  char fast[stl2wrl::kSingleTextCapacity + 1];
  char reference[stl2wrl::kSingleTextCapacity + 1];
};

// Shared by the workers: the counters are atomic, and the list is changed under its lock.
struct Check {
  std::atomic<uint64_t> next_block{0};
  std::atomic<uint64_t> blocks_done{0};
  std::atomic<uint64_t> mismatch_count{0};
  std::mutex shown_lock;  // guards `shown`
  std::vector<Mismatch> shown;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

void record_mismatch(Check& check, uint32_t bits, const char* fast, int fast_length,
                     const char* reference, int reference_length) {
  check.mismatch_count.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(check.shown_lock);
  // Further mismatches are still counted above, but their texts are dropped. The ones kept are the
  // first to be recorded, not necessarily the lowest patterns.
  if (check.shown.size() >= kMismatchesShown) return;
  Mismatch m{bits, {}, {}};
  std::memcpy(m.fast, fast, static_cast<std::size_t>(fast_length));
  std::memcpy(m.reference, reference, static_cast<std::size_t>(reference_length));
  check.shown.push_back(m);
}

void report_progress(Check& check, uint64_t blocks_done) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - check.start).count();
  std::printf("%6.2f%% checked, %" PRIu64 " mismatches, %.0f s\n",
              100.0 * static_cast<double>(blocks_done * kBlockSize) / kPatternCount,
              check.mismatch_count.load(), seconds);
  std::fflush(stdout);
}

void check_blocks(Check& check) {
  char fast[stl2wrl::kSingleTextCapacity];
  char reference[stl2wrl::kSingleTextCapacity];
  for (;;) {
    // Each fetch hands a block to one thread. Block 4096 starts at 2^32, which ends the loop.
    const uint64_t block = check.next_block.fetch_add(1);
    if (block * kBlockSize >= kPatternCount) return;
    const uint64_t first = block * kBlockSize;
    for (uint64_t pattern = first; pattern < first + kBlockSize; ++pattern) {
      const auto bits = static_cast<uint32_t>(pattern);
      const float value = std::bit_cast<float>(bits);
      const int fast_length = stl2wrl::format_single(value, fast);
      const int reference_length = stl2wrl::reference::single_text(value, reference);
      // Lengths are compared first, so memcmp reads only characters that both formatters produced.
      if (fast_length != reference_length ||
          std::memcmp(fast, reference, static_cast<std::size_t>(fast_length)) != 0) {
        record_mismatch(check, bits, fast, fast_length, reference, reference_length);
      }
    }
    // fetch_add returns the old count, hence the + 1. Each total is seen by one thread, so no
    // progress line is printed twice.
    const uint64_t done = check.blocks_done.fetch_add(1) + 1;
    if (done % kBlocksPerReport == 0) report_progress(check, done);
  }
}

}  // namespace

int main() {
  Check check;
  std::vector<std::thread> threads;
  // std::ref is required because std::thread copies its arguments, and a Check with atomics and a
  // mutex cannot be copied.
  for (int i = 0; i < kThreadCount; ++i) threads.emplace_back(check_blocks, std::ref(check));
  // After the joins no worker is left to change the results, so the list is read without its lock.
  for (std::thread& t : threads) t.join();

  for (const Mismatch& m : check.shown) {
    std::printf("mismatch at bits 0x%08" PRIX32 ": fast \"%s\", reference \"%s\"\n", m.bits, m.fast,
                m.reference);
  }
  const uint64_t mismatches = check.mismatch_count.load();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - check.start).count();
  std::printf("checked %" PRIu64 " bit patterns: %" PRIu64 " mismatches in %.0f s\n", kPatternCount,
              mismatches, seconds);
  return mismatches == 0 ? 0 : 1;
}
