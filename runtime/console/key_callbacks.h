#pragma once
// What the freeglut keyboard callbacks and the window's event hook do,
// without freeglut: the window code registers thin wrappers that pass in
// glutGetModifiers() and the key, or the event it saw.

#include <cstdint>

#include "runtime/console/console_words.h"
#include "runtime/console/keyboard.h"

namespace stl2wrl {

// The modifier bits of glutGetModifiers().
constexpr int kModifierShift = 1;
constexpr int kModifierCtrl = 2;
constexpr int kModifierAlt = 4;

void on_keyboard(Keyboard& keyboard, unsigned char character, int modifiers);
void on_keyboard_up(Keyboard& keyboard, unsigned char character, int modifiers);
void on_special(Keyboard& keyboard, int key);
void on_special_up(Keyboard& keyboard, int key);

// The key code of a freeglut special key, or 0 for keys this system ignores.
uint32_t special_key_code(int key);

// The kinds of event the window reports beyond freeglut's callbacks.
constexpr int32_t kWindowEventClose = 1;  // the user asked to close the window
constexpr int32_t kWindowEventKey = 2;    // Pause or Break went down or up

// The window's event hook: the close request sets bit 0 of exit_request; the
// key `code` (Pause 100019 or Break 100318) goes down for a `value` above 0,
// else up. 0 when handled, -1 for any other kind or key.
int32_t window_event_hook(Keyboard& keyboard, RequestWords& words, int32_t kind, int32_t code,
                          int32_t value);

}  // namespace stl2wrl
