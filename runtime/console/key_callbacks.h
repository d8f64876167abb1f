#pragma once
// What the freeglut keyboard callbacks do, without freeglut: the window code
// registers thin wrappers that pass in glutGetModifiers() and the key.

#include <cstdint>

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

}  // namespace stl2wrl
