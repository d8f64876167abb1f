#include "runtime/console/line_input.h"

#include <utility>
#include <vector>

#include "runtime/values/error_numbers.h"

namespace stl2wrl {
namespace {

constexpr int32_t kTabWidth = 8;  // a tab pads the typed line to a multiple of 8

enum class Quote { none, inside, closed };

// Keys that line input treats specially.
constexpr uint8_t kBellKey = 7;
constexpr uint8_t kBackspaceKey = 8;
constexpr uint8_t kTabKey = 9;
constexpr uint8_t kEnterKey = 13;

// Line feed, home, form feed and the cursor codes: they would move the cursor
// away from the end of the line, so they do nothing here.
bool ignored_key(uint8_t key) {
  return (key >= 10 && key <= 12) || (key >= 28 && key <= 31);
}

}  // namespace

// The state of one line_input call.
struct LineInput::Call {
  std::span<const InputTarget> targets;
  RtString* candidate = nullptr;  // what is being validated
  RtString* accepted = nullptr;   // the typed line as last accepted
  RtString* key = nullptr;
  RtString* scratch = nullptr;  // one byte, for the re-render
  std::vector<RtString*> fields;
  int32_t pending_spaces = 0;  // still owed for a tab
  int32_t snapshot = 0;        // the write page as input began
  int32_t work_page = 0;       // where a re-render is made
  int32_t real_page = 0;
  int16_t start_column = 0;
  int16_t start_row = 0;
  uint8_t start_wrap = 0;
  uint8_t saved_cursor_visible = 0;
  int32_t saved_auto_display = 0;
  int32_t saved_source_page = 0;
  uint32_t mark = 0;
};

LineInput::LineInput(ErrorSink& errors, StringStore& strings, TextScreen& screen,
                     LowMemoryImage& low_memory, ConsoleWords& words, SleepFunction sleep)
    : errors_(errors),
      strings_(strings),
      screen_(screen),
      words_(words),
      sleep_(std::move(sleep)),
      buffer_(low_memory) {}

RtString* LineInput::take_key() {
  if (errors_.error_pending()) return strings_.new_string(0, true);
  sleep_(0);
  KeyEntry entry;
  if (!buffer_.take(entry)) return strings_.new_string(0, true);
  const bool extended = entry.character == 0 && entry.scan != 0;
  RtString* key = strings_.new_string(extended ? 2 : 1, true);
  key->text[0] = static_cast<char>(entry.character);
  if (extended) key->text[1] = static_cast<char>(entry.scan);
  return key;
}

void LineInput::line_input(std::span<const InputTarget> targets, bool newline) {
  if (errors_.error_pending()) return;
  Call call;
  call.targets = targets;
  if (!start(call)) return;
  if (key_wait_hook_ != nullptr) key_wait_hook_->before_key_wait();
  Next next = Next::validate;
  for (;;) {
    if (next == Next::validate) {
      if (!validate(call)) {  // a rejected key is taken back at once
        next = remove_last(call);
        continue;
      }
      strings_.assign_string(call.accepted, call.candidate);
    }
    next = Next::validate;
    if (!wait_for_key(call)) return;  // the program is ending: nothing is restored
    const auto key = static_cast<uint8_t>(call.key->text[0]);
    if (key == kEnterKey) {
      finish(call, newline);
      return;
    }
    if (key == kBellKey) {
      screen_.print_string(call.key, false);  // rings; the line is unchanged
    } else if (key == kTabKey) {
      call.pending_spaces = kTabWidth - call.accepted->length % kTabWidth;
    } else if (key == kBackspaceKey) {
      next = remove_last(call);
    } else if (!ignored_key(key)) {
      append_key(call);
    }
  }
}

// Saves what the call changes and makes its pages and strings. False when a
// page copy failed, which is fatal.
bool LineInput::start(Call& call) {
  call.saved_auto_display = words_.auto_display.exchange(1);
  call.saved_source_page = screen_.source_page();
  call.real_page = screen_.write_page();
  screen_.select_source_page(call.real_page);
  if (!copy_pages(call)) {  // only reached when the fatal error returned
    words_.auto_display.store(call.saved_auto_display);
    screen_.select_source_page(call.saved_source_page);
    return false;
  }
  TextPage& page = *screen_.find_page(call.real_page);
  call.start_column = page.cursor_column.load();
  call.start_row = page.cursor_row.load();
  call.start_wrap = page.pending_wrap.load();
  call.mark = strings_.temporaries_mark();
  call.saved_cursor_visible = page.cursor_visible.exchange(1);

  call.candidate = strings_.new_string(0, false);
  call.accepted = strings_.new_string(0, false);
  call.key = strings_.new_string(0, false);
  call.scratch = strings_.new_string(1, false);
  for (std::size_t i = 0; i < call.targets.size(); ++i) {
    call.fields.push_back(strings_.new_string(0, false));
  }
  // Fixed-length targets fill with spaces, the others become empty.
  for (const InputTarget& target : call.targets) {
    if ((target.type & InputTarget::kStringVariable) != 0) {
      strings_.assign_string(target.target, strings_.shared_empty_string());
    }
  }
  return true;
}

bool LineInput::copy_pages(Call& call) {
  call.snapshot = screen_.copy_page(call.real_page);
  if (call.snapshot == 0) {
    errors_.raise_error(kNoMemoryForSnapshot);
    return false;
  }
  call.work_page = screen_.copy_page(call.real_page);
  if (call.work_page == 0) {
    errors_.raise_error(kNoMemoryForWorkPage);
    screen_.free_page(call.snapshot);
    return false;
  }
  return true;
}

// Splits the candidate into fields and assigns the last one reached; false
// when the text cannot stand (too many fields, text after a closing quote, a
// field longer than its fixed-length target).
bool LineInput::validate(Call& call) {
  const RtString& text = *call.candidate;
  std::size_t field = 0;
  Quote quote = Quote::none;
  bool at_field_start = true;
  int32_t start = 0;  // a field's bytes are always one run of the text
  int32_t length = 0;
  for (int32_t i = 0; i < text.length; ++i) {
    const char byte = text.text[i];
    if (byte == ',' && quote != Quote::inside) {
      if (field + 1 >= call.targets.size()) return false;
      ++field;
      quote = Quote::none;
      at_field_start = true;
      start = i + 1;
      length = 0;
    } else if (byte == '"' && at_field_start) {
      quote = Quote::inside;
      at_field_start = false;
      start = i + 1;
    } else if (byte == '"' && quote == Quote::inside) {
      quote = Quote::closed;
    } else if (quote == Quote::closed) {
      return false;
    } else {
      ++length;
      at_field_start = false;
    }
  }
  return assign_field(call, field, start, length);
}

bool LineInput::assign_field(Call& call, std::size_t field, int32_t start, int32_t length) {
  if (field >= call.targets.size()) return false;  // no targets at all: nothing fits
  const InputTarget& target = call.targets[field];
  // Only string targets exist in this system; a numeric one receives nothing.
  if ((target.type & InputTarget::kStringVariable) == 0) return true;
  if (target.target->fixed_length && target.target->length < length) return false;
  strings_.assign_string(call.fields[field],
                         strings_.mid_part(call.candidate, start + 1, length, true));
  strings_.assign_string(target.target, call.fields[field]);
  return true;
}

// Waits until a one-byte key arrives: an owed tab space, or a key from the
// KeyBuffer. Extended keys (two bytes) are passed over. False on stop_flag.
bool LineInput::wait_for_key(Call& call) {
  for (;;) {
    if (call.pending_spaces > 0) {
      --call.pending_spaces;
      strings_.assign_string(call.key, strings_.shared_space_string());
    } else {
      sleep_(kKeyPollMilliseconds);
      strings_.assign_string(call.key, take_key());
      strings_.release_temporaries(call.mark);
    }
    if (words_.stop_flag.load() != 0) return false;
    if (call.key->length == 1) return true;
  }
}

// Appends the key to the line and echoes it; at the length limit the key is
// ignored without any sign.
void LineInput::append_key(Call& call) {
  if (call.accepted->length >= kMaxLineLength) return;
  strings_.assign_string(call.accepted, strings_.concat_strings(call.accepted, call.key));
  screen_.print_string(call.key, false);
  strings_.assign_string(call.candidate, call.accepted);
}

LineInput::Next LineInput::remove_last(Call& call) {
  if (call.candidate->length == 0) return Next::wait_for_key;
  strings_.assign_string(call.candidate,
                         strings_.left_part(call.candidate, call.candidate->length - 1));
  rerender(call);
  return Next::validate;
}

// Prints the candidate again, from the snapshot, on the work page, then puts
// the result on the real page in one copy: a frame never sees the line erased.
void LineInput::rerender(Call& call) {
  const int32_t real = screen_.write_page();
  screen_.copy_cells(call.snapshot, call.work_page);
  screen_.select_write_page(call.work_page);
  TextPage& work = *screen_.find_page(call.work_page);
  work.cursor_column.store(call.start_column);
  work.cursor_row.store(call.start_row);
  work.pending_wrap.store(call.start_wrap);
  for (int32_t i = 0; i < call.candidate->length; ++i) {
    call.scratch->text[0] = call.candidate->text[i];  // printing allocates nothing
    screen_.print_string(call.scratch, false);
  }
  screen_.select_write_page(real);
  screen_.copy_cells(call.work_page, real);
  TextPage& page = *screen_.find_page(real);
  page.cursor_column.store(work.cursor_column.load());
  page.cursor_row.store(work.cursor_row.load());
  page.pending_wrap.store(work.pending_wrap.load());
}

void LineInput::finish(Call& call, bool newline) {
  for (RtString* field : call.fields) strings_.release_string(field);
  call.fields.clear();
  if (newline) screen_.print_string(strings_.shared_empty_string(), true);
  release_call_strings(call);
  screen_.find_page(call.real_page)->cursor_visible.store(call.saved_cursor_visible);
  screen_.free_page(call.snapshot);
  screen_.free_page(call.work_page);
  if (call.saved_auto_display == 0) {
    // Manual frames: ask for one frame showing the finished line and wait for
    // it. A process that is ending draws no more frames, so stop_flag ends the wait.
    words_.auto_display.store(-1);
    while (words_.auto_display.load() != 0 && words_.stop_flag.load() == 0) {
      sleep_(kFrameWaitMilliseconds);
    }
  } else {
    words_.auto_display.store(call.saved_auto_display);
  }
  screen_.select_source_page(call.saved_source_page);
}

void LineInput::release_call_strings(Call& call) {
  for (RtString* s : {call.candidate, call.accepted, call.key, call.scratch}) {
    strings_.release_string(s);
  }
}

}  // namespace stl2wrl
