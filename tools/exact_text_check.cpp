// Reads back the exact number text of every finite float of the 2^32 bit
// patterns with strtof (C locale) and checks it gives the same bits and
// has a VRML float's form. Prints the count checked, progress now and then
// and the first failures; exits 0 only when all read back.

#include <atomic>
#include <bit>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pipeline/vrml_output.h"

namespace {

constexpr uint64_t kPatternCount = uint64_t{1} << 32;
// Work is handed out in blocks small enough to keep both threads busy to the end.
constexpr uint64_t kBlockSize = uint64_t{1} << 20;
constexpr uint64_t kBlocksPerReport = 256;  // a progress line per 2^28 patterns
constexpr int kThreadCount = 2;             // the machine's cores
constexpr std::size_t kFailuresShown = 10;

struct Failure {
  uint32_t bits;
  char text[stl2wrl::pipeline::kExactTextCapacity + 1];
};

struct Check {
  std::atomic<uint64_t> next_block{0};
  std::atomic<uint64_t> blocks_done{0};
  std::atomic<uint64_t> finite_count{0};
  std::atomic<uint64_t> failure_count{0};
  std::mutex shown_lock;  // guards `shown`
  std::vector<Failure> shown;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// " " or "-", digits with at most one '.', then an optional exponent.
bool vrml_float_form(const char* text, int length) {
  int at = 1;
  if (length < 2 || (text[0] != ' ' && text[0] != '-')) return false;
  int digits = 0;
  bool point = false;
  for (; at < length && text[at] != 'e'; ++at) {
    if (text[at] == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(text[at]))) {
      ++digits;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  if (at == length) return true;
  if (++at < length && (text[at] == '+' || text[at] == '-')) ++at;
  if (at == length) return false;
  for (; at < length; ++at)
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  return true;
}

void record_failure(Check& check, uint32_t bits, const char* text, int length) {
  check.failure_count.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(check.shown_lock);
  if (check.shown.size() >= kFailuresShown) return;
  Failure f{bits, {}};
  std::memcpy(f.text, text, static_cast<std::size_t>(length));
  check.shown.push_back(f);
}

void report_progress(Check& check, uint64_t blocks_done) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - check.start).count();
  std::printf("%6.2f%% checked, %" PRIu64 " failures, %.0f s\n",
              100.0 * static_cast<double>(blocks_done * kBlockSize) / kPatternCount,
              check.failure_count.load(), seconds);
  std::fflush(stdout);
}

void check_blocks(Check& check) {
  char text[stl2wrl::pipeline::kExactTextCapacity + 1];
  for (;;) {
    const uint64_t block = check.next_block.fetch_add(1);
    if (block * kBlockSize >= kPatternCount) return;
    const uint64_t first = block * kBlockSize;
    uint64_t finite = 0;
    for (uint64_t pattern = first; pattern < first + kBlockSize; ++pattern) {
      const auto bits = static_cast<uint32_t>(pattern);
      const float value = std::bit_cast<float>(bits);
      if (!std::isfinite(value)) continue;
      ++finite;
      const int length = stl2wrl::pipeline::format_exact(value, text);
      text[length] = '\0';
      char* end = nullptr;
      const float back = std::strtof(text, &end);
      if (end != text + length || std::bit_cast<uint32_t>(back) != bits ||
          !vrml_float_form(text, length)) {
        record_failure(check, bits, text, length);
      }
    }
    check.finite_count.fetch_add(finite, std::memory_order_relaxed);
    const uint64_t done = check.blocks_done.fetch_add(1) + 1;
    if (done % kBlocksPerReport == 0) report_progress(check, done);
  }
}

}  // namespace

int main() {
  Check check;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreadCount; ++i) threads.emplace_back(check_blocks, std::ref(check));
  for (std::thread& t : threads) t.join();

  for (const Failure& f : check.shown)
    std::printf("failure at bits 0x%08" PRIX32 ": \"%s\"\n", f.bits, f.text);
  const uint64_t failures = check.failure_count.load();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - check.start).count();
  std::printf("checked %" PRIu64 " finite floats of %" PRIu64 " bit patterns: %" PRIu64
              " failures in %.0f s\n",
              check.finite_count.load(), kPatternCount, failures, seconds);
  return failures == 0 ? 0 : 1;
}
