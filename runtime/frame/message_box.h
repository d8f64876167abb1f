#pragma once
// Message boxes behind a seam: the window program shows real dialogs, the
// headless host writes reports to a stream, tests script the answers.

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace stl2wrl {

namespace box {
constexpr uint32_t ok = 0;
constexpr uint32_t yes_no = 4;
constexpr uint32_t system_modal = 0x1000;
constexpr uint32_t button_mask = 0xF;

constexpr int id_ok = 1;
constexpr int id_yes = 6;
constexpr int id_no = 7;
}  // namespace box

class MessageBoxBackend {
 public:
  virtual ~MessageBoxBackend() = default;
  // Shows a modal box and blocks the calling thread until it is answered;
  // returns the code of the button pressed.
  virtual int show(std::string_view text, std::string_view title, uint32_t flags) = 0;
};

// The window program's real dialogs: the boxes of the window platform the
// build links, which defines this. One for the whole process.
MessageBoxBackend& dialog_boxes();

// Records every box and answers from a queue; with the queue empty it answers
// OK boxes with OK and Yes/No boxes with `fallback`.
class ScriptedMessageBoxes final : public MessageBoxBackend {
 public:
  struct Shown {
    std::string text;
    std::string title;
    uint32_t flags;
  };

  explicit ScriptedMessageBoxes(int fallback = box::id_no) : fallback_(fallback) {}
  void answer_next(int button);
  int show(std::string_view text, std::string_view title, uint32_t flags) override;
  std::vector<Shown> shown() const;

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<Shown> shown_;
  int fallback_;
};

// For the headless host: each box becomes one line "title: text" on `out`,
// with the text's line feeds shown as " / "; Yes/No boxes are answered Yes
// when `continue_on_error`, else No. Remembers whether any box was shown.
class HeadlessMessageBoxes final : public MessageBoxBackend {
 public:
  HeadlessMessageBoxes(std::ostream& out, bool continue_on_error)
      : out_(out), continue_on_error_(continue_on_error) {}
  int show(std::string_view text, std::string_view title, uint32_t flags) override;
  bool any_shown() const;

  static std::string one_line(std::string_view text, std::string_view title);

 private:
  mutable std::mutex mutex_;
  std::ostream& out_;
  bool continue_on_error_;
  bool any_shown_ = false;
};

}  // namespace stl2wrl
