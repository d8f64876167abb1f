#pragma once
// How far a conversion has come, for a watcher on another thread. Only the
// worker writes; it stores with relaxed order, so a step costs it a plain
// move, and a watcher needs no more than a recent figure.

#include <atomic>
#include <cstdint>

namespace stl2wrl {

struct WorkProgress {
  std::atomic<int64_t> total{0};   // work units in all; 0 while unknown
  std::atomic<int64_t> done{0};    // work units finished
  std::atomic<int64_t> facets{0};  // the mesh's facets; 0 while unknown

  void begin(int64_t units, int64_t mesh_facets) {
    facets.store(mesh_facets, std::memory_order_relaxed);
    total.store(units, std::memory_order_relaxed);
  }
  void advance(int64_t units) {
    done.store(done.load(std::memory_order_relaxed) + units, std::memory_order_relaxed);
  }
};

}  // namespace stl2wrl
