#pragma once
// Records of one fixed size addressed by 1-based handles. Records live in
// blocks that are never moved or freed while the list lives, so a record found
// with list_get stays valid on any thread while other threads add to the list.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/console/alert_sink.h"

namespace stl2wrl {

class HandleList {
 public:
  // Only a list shared between threads needs its add-lock and free-lock.
  enum class Locks { none, add_and_free };

  // `record_size` is a multiple of 4, so that the tag behind each record is aligned.
  HandleList(uint32_t record_size, Locks locks, AlertSink& errors);
  ~HandleList();
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;

  // A cleared record and its new handle, reusing freed handles first; 0 after
  // an alert when memory runs out.
  int32_t list_add();
  // -1 when the handle was live and is now free, 0 when it was not live.
  int32_t list_remove(int32_t handle);
  // The record of a live handle, else nullptr. Takes no lock.
  void* list_get(int32_t handle) const;

  uint32_t record_size() const { return record_size_; }

 private:
  std::unique_lock<std::mutex> lock(std::mutex& m) const;
  std::atomic_ref<uint32_t> tag_of(char* record) const;
  char* take_record_slot();
  bool grow_table(int32_t needed);
  bool push_free(int32_t handle);
  void report_no_memory();

  const uint32_t record_size_;
  const uint32_t stride_;  // record, tag, padding to keep records 8-aligned
  const Locks locks_;
  AlertSink& errors_;
  mutable std::mutex add_lock_;
  mutable std::mutex free_lock_;

  // Under the add-lock.
  std::vector<char*> blocks_;
  char* block_ = nullptr;
  uint32_t block_records_ = 0;
  uint32_t block_used_ = 0;
  int32_t table_capacity_ = 0;  // entries, handle 0 unused
  // Replaced tables stay readable until the list dies: a reader that loaded
  // the old table pointer may still be looking at it.
  std::vector<char**> retired_tables_;

  // Read without a lock by list_get; published after the table covers them.
  std::atomic<char**> table_{nullptr};
  std::atomic<int32_t> last_handle_{0};

  // Under the free-lock.
  int32_t* free_stack_ = nullptr;
  int32_t free_count_ = 0;
  int32_t free_capacity_ = 0;
};

}  // namespace stl2wrl
