#pragma once
// A large text STL file read in two halves on two threads, the second
// starting at a line whose first word is "facet". The halves stand for the
// file only when both read without a fault and the first ends between
// facets inside a solid; otherwise the caller reads the file whole, in
// order, so that a message and its line number are exactly that reading's.
// The facets held carry the file's solids: the second half's first facets
// are the first half's last solid's.

#include <atomic>
#include <cstdint>
#include <string>

#include "pipeline/held_facets.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

// Below this a second thread saves less than it costs to start.
inline constexpr int64_t kSmallestFileInHalves = 1 << 20;

// The offset of the first word "facet" that starts a line at or after
// `from`, looked for a short way only; -1 when there is none there.
int64_t find_facet_line(OsFile& file, int64_t from);

// Reads `file` into `held` in two halves split at `split`. False, with
// nothing held, when the halves cannot stand for the file, or when a stop
// (non-zero in `stop_signal`, if given) ended the reading.
// `bounds`, when given, takes every facet of both halves.
bool read_text_halves(OsFile& file, const std::string& name, int64_t split, HeldFacets& held,
                      const std::atomic<int>* stop_signal = nullptr, Bounds* bounds = nullptr);

// The same at a line near the file's middle; false for a file too small to
// be worth it or with no such line there.
bool read_text_in_halves(OsFile& file, const std::string& name, HeldFacets& held,
                         const std::atomic<int>* stop_signal = nullptr, Bounds* bounds = nullptr);

}  // namespace stl2wrl::pipeline
