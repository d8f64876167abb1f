#pragma once
// The table of page records, screen pages and copies alike. Records are
// numbered from 0; the first two are reserved and never handed out. A record
// is live while its `text_mode` flag is set: every record handed out here is
// set up as a text page at once, and a freed one is cleared to zero.

#include <cstdint>

#include "runtime/console/text_page.h"
#include "runtime/values/error_sink.h"

namespace stl2wrl {

class PageTable {
 public:
  // Records come in stretches that never move, so the display thread can keep
  // a pointer to its page while the table grows.
  static constexpr int32_t kStretch = 4096;
  static constexpr int32_t kReserved = 2;  // records 0 and 1 are never handed out

  // Makes the first stretch; no memory for it raises 502.
  explicit PageTable(ErrorSink& errors);
  ~PageTable();
  PageTable(const PageTable&) = delete;
  PageTable& operator=(const PageTable&) = delete;

  // A zeroed record: the most recently freed one, else the next never used.
  // Returns 0 (a reserved number) when the table cannot grow (502 raised).
  int32_t take_record();
  // Clears the record and pushes it on the free stack (503 if that cannot grow).
  void free_record(int32_t number);

  // The record, or nullptr when the number was never handed out.
  TextPage* record(int32_t number) const;
  // The record when it is a live page, else nullptr.
  TextPage* live_page(int32_t number) const;

  int32_t records_made() const { return next_unused_; }
  int32_t free_count() const { return free_count_; }

 private:
  bool add_stretch();
  bool push_free(int32_t number);

  ErrorSink& errors_;
  TextPage** stretches_ = nullptr;  // each kStretch records of storage
  int32_t stretch_count_ = 0;
  int32_t next_unused_ = kReserved;
  int32_t* free_stack_ = nullptr;
  int32_t free_count_ = 0;
  int32_t free_capacity_ = 0;
};

}  // namespace stl2wrl
