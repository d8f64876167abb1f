/*
 * Answers message boxes without a person: one backend records each box and replies from a queue,
 * the other prints it and replies by a fixed choice. A mutex in each guards its state, as boxes
 * may come from several threads.
 */
#include "runtime/frame/message_box.h"

#include <ostream>

namespace stl2wrl {
namespace {

bool is_yes_no(uint32_t flags) {
  // Masking drops the modal bit: 0x1004 & 0xF is 4, a Yes/No box.
  return (flags & box::button_mask) == box::yes_no;
}

}  // namespace

void ScriptedMessageBoxes::answer_next(int button) {
  std::lock_guard lock(mutex_);
  answers_.push_back(button);
}

int ScriptedMessageBoxes::show(std::string_view text, std::string_view title, uint32_t flags) {
  std::lock_guard lock(mutex_);
  shown_.push_back({std::string(text), std::string(title), flags});
  // A queued answer goes to whichever box comes next, so an OK box uses one up too.
  if (!answers_.empty()) {
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  return is_yes_no(flags) ? fallback_ : box::id_ok;
}

std::vector<ScriptedMessageBoxes::Shown> ScriptedMessageBoxes::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::string HeadlessMessageBoxes::one_line(std::string_view text, std::string_view title) {
  std::string line(title);
  line += ": ";
  for (char c : text) {
    // "Line:12\nOverflow" titled "Unhandled Error #6" becomes "Unhandled Error #6: Line:12 /
    // Overflow".
    if (c == '\n')
      line += " / ";
    else
      line += c;
  }
  return line;
}

int HeadlessMessageBoxes::show(std::string_view text, std::string_view title, uint32_t flags) {
  std::lock_guard lock(mutex_);
  any_shown_ = true;
  // Flushed at once, since the process may end right after a fatal box.
  out_ << one_line(text, title) << '\n' << std::flush;
  if (!is_yes_no(flags)) return box::id_ok;
  return continue_on_error_ ? box::id_yes : box::id_no;
}

bool HeadlessMessageBoxes::any_shown() const {
  std::lock_guard lock(mutex_);
  return any_shown_;
}

}  // namespace stl2wrl
