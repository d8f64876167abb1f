#pragma once
// Message boxes as real dialogs: a modal box of its own, without an owner
// window, with the exact title, the text's line feeds and the buttons Yes and
// No (Enter answers Yes, Escape No) or OK. Any thread may show one; only that
// thread waits for the answer, the window keeps drawing meanwhile.

#include "runtime/frame/message_box.h"

namespace stl2wrl {

class SdlMessageBoxes final : public MessageBoxBackend {
 public:
  int show(std::string_view text, std::string_view title, uint32_t flags) override;
};

// The answer when no button was pressed: the box could not be shown, or it
// was closed by the window manager. A question is answered No, so that the
// program ends rather than carry on past an error nobody saw; OK stays OK.
int unanswered_box(uint32_t flags);

}  // namespace stl2wrl
