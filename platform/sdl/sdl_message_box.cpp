#include "platform/sdl/sdl_message_box.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstdio>
#include <string>

namespace stl2wrl {
namespace {

constexpr Uint32 enter_and_escape =
    SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;

constexpr std::array<SDL_MessageBoxButtonData, 2> yes_no_buttons = {{
    {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, box::id_yes, "Yes"},
    {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, box::id_no, "No"},
}};
constexpr std::array<SDL_MessageBoxButtonData, 1> ok_button = {{
    {enter_and_escape, box::id_ok, "OK"},
}};

bool is_yes_no(uint32_t flags) {
  return (flags & box::button_mask) == box::yes_no;
}

}  // namespace

int unanswered_box(uint32_t flags) {
  return is_yes_no(flags) ? box::id_no : box::id_ok;
}

int SdlMessageBoxes::show(std::string_view text, std::string_view title, uint32_t flags) {
  const std::string message(text);  // SDL wants terminated texts
  const std::string caption(title);
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.title = caption.c_str();
  box.message = message.c_str();
  if (is_yes_no(flags)) {
    box.numbuttons = static_cast<int>(yes_no_buttons.size());
    box.buttons = yes_no_buttons.data();
  } else {
    box.numbuttons = static_cast<int>(ok_button.size());
    box.buttons = ok_button.data();
  }
  int button = -1;
  // SDL shows the box from a child process of its own: no SDL_Init, no shared
  // display connection, so any thread may be here while the window runs.
  const bool shown = SDL_ShowMessageBox(&box, &button) == 0;
  SDL_TLSCleanup();  // SDL's per-thread error text would outlive a thread that ends
  if (!shown) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
    return unanswered_box(flags);
  }
  return button < 0 ? unanswered_box(flags) : button;
}

MessageBoxBackend& dialog_boxes() {
  static SdlMessageBoxes boxes;
  return boxes;
}

}  // namespace stl2wrl
