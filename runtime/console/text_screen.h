#pragma once
// The text screen: the eight 80 x 25 screen pages over the TextVideoArea, the
// page copies that line input works on, the three page references, and the
// printing that writes cells. The program thread is its only user; the display
// thread reads nothing here but display_text_page() and the page it returns.

#include <atomic>
#include <cstdint>

#include "runtime/console/console_sleep.h"
#include "runtime/console/page_table.h"
#include "runtime/console/text_page.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/low_memory.h"
#include "runtime/values/rt_string.h"

namespace stl2wrl {

class TextScreen {
 public:
  static constexpr int32_t kScreenPages = 8;  // 16 would fit the area; the mode offers 8
  static constexpr int32_t kColumns = 80;
  static constexpr int32_t kRows = 25;
  // 80 x 25 cells take 4,000 bytes; pages sit at 4 KiB steps of the area.
  static constexpr int32_t kPageStride = 4096;
  static constexpr int32_t kBellMilliseconds = 250;
  static constexpr uint8_t kBlank = 32;

  TextScreen(ErrorSink& errors, LowMemoryImage& low_memory,
             SleepFunction sleep = sleep_milliseconds);
  ~TextScreen();
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  // Makes the eight screen pages, blanks the whole area and selects page 0.
  // At start-up, before any other thread looks at the screen.
  void set_text_mode();

  // Prints s on the write page (s is not consumed); ends the line when asked.
  void print_string(const RtString* s, bool newline);
  // Starts a new line when s would not fit on the rest of the current one.
  void fit_to_line(const RtString* s);
  void new_line();
  void put_char(uint8_t character);  // the cursor does not move
  void clear_text_view();            // the form-feed clear
  void set_view_rows(int32_t top, int32_t bottom);

  void select_write_page(int32_t page);
  void select_source_page(int32_t page);
  // A new off-screen copy of the page, or 0 when memory runs out.
  int32_t copy_page(int32_t page);
  void copy_cells(int32_t source, int32_t destination);
  void free_page(int32_t page);

  int32_t write_page() const { return write_page_; }
  int32_t source_page() const { return source_page_; }
  int32_t display_page() const { return display_page_.load(); }
  int32_t screen_page(int32_t index) const { return screen_pages_[index]; }

  // A live page by number, or nullptr.
  TextPage* find_page(int32_t page) const { return pages_.live_page(page); }
  // The page the presentation shows; safe from any thread once the mode is set.
  const TextPage* display_text_page() const { return display_text_.load(); }

 private:
  void setup_screen_page(TextPage& page, uint8_t* cells);
  bool print_byte(TextPage& page, uint8_t c, bool owe_break_at_edge, bool& wrapped);
  TextPage* writing_page() const { return pages_.live_page(write_page_); }

  ErrorSink& errors_;
  LowMemoryImage& low_memory_;
  SleepFunction sleep_;
  PageTable pages_;
  int32_t screen_pages_[kScreenPages] = {};
  int32_t write_page_ = 0;   // where printing goes
  int32_t source_page_ = 0;  // what reading operations use
  // What the presentation shows; written by the program thread, read by the display thread.
  std::atomic<int32_t> display_page_{0};
  std::atomic<const TextPage*> display_text_{nullptr};
};

}  // namespace stl2wrl
