#pragma once
// Message boxes as Windows' own: MessageBoxA without an owner window, with
// the flags as given (OK, or Yes and No; system modal or not). Any thread may
// show one; only that thread waits for the answer.

#include "runtime/frame/message_box.h"

namespace stl2wrl {

class Win32MessageBoxes final : public MessageBoxBackend {
 public:
  int show(std::string_view text, std::string_view title, uint32_t flags) override;
};

// What MessageBoxA's answer counts as: a box that could not be shown
// answers a question No and stays OK otherwise; a Cancel from a Yes/No box
// counts as No.
int box_answer(int answer, uint32_t flags);

}  // namespace stl2wrl
