/*
 * Reads the real keyboard by asking the X server over a connection of its own, without using key
 * events. The constructor connects and looks up the indicator names and keycodes once; lock_states
 * and keys_down then query with them, taking turns through a mutex because they share the
 * connection. Without a server the object still works and gives empty answers.
 */
#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace stl2wrl {
namespace {

constexpr int keymap_bytes = 32;  // XQueryKeymap: one bit for each of 256 keycodes

// Whether any of `codes` is down in `keymap`.
bool any_down(const std::array<char, keymap_bytes>& keymap, const std::vector<KeyCode>& codes) {
  for (KeyCode code : codes) {
    // Keycode 50 is bit 2 of byte 6, so the mask is 4.
    if (keymap[code / 8] & (1 << (code % 8))) return true;
  }
  return false;
}

}  // namespace

struct X11KeyboardState::Connection {
  Display* display = nullptr;
  Atom caps_lock = None;
  Atom num_lock = None;
  Atom scroll_lock = None;
  // Each reported key with the keycodes that stand for it on this server.
  std::vector<std::pair<uint32_t, std::vector<KeyCode>>> keys;

  // A keysym that the server's layout lacks gives keycode 0 and is left out. An empty list means
  // the key is not reported as down.
  std::vector<KeyCode> codes(std::initializer_list<KeySym> keysyms) const {
    std::vector<KeyCode> found;
    for (KeySym keysym : keysyms) {
      const KeyCode code = XKeysymToKeycode(display, keysym);
      if (code != 0) found.push_back(code);
    }
    return found;
  }

  // `on` counts only when the query succeeds; a keyboard without an indicator of that name reads
  // as off.
  bool indicator(Atom name) const {
    Bool on = False;
    return name != None && XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr) &&
           on;
  }
};

X11KeyboardState::X11KeyboardState() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  connection_ = std::make_unique<Connection>();
  Connection& c = *connection_;
  c.display = display;
  // The lock states are the keyboard's indicators, whatever modifier drives them.
  c.caps_lock = XInternAtom(display, "Caps Lock", False);
  // False has the server make the atom if it does not exist yet, so a missing indicator shows up
  // in the later query and not here.
  c.num_lock = XInternAtom(display, "Num Lock", False);
  c.scroll_lock = XInternAtom(display, "Scroll Lock", False);
  c.keys = {
      {key_code::kScrollLockKey, c.codes({XK_Scroll_Lock})},
      {key_code::kLeftShift, c.codes({XK_Shift_L})},
      {key_code::kRightShift, c.codes({XK_Shift_R})},
      {key_code::kLeftCtrl, c.codes({XK_Control_L})},
      {key_code::kRightCtrl, c.codes({XK_Control_R})},
      {key_code::kLeftAlt, c.codes({XK_Alt_L})},
      // AltGr layouts have no Alt_R.
      {key_code::kRightAlt, c.codes({XK_Alt_R, XK_ISO_Level3_Shift})},
  };
}

// Takes no lock, so no other call may still be running on the object.
X11KeyboardState::~X11KeyboardState() {
  if (connection_) XCloseDisplay(connection_->display);
}

bool X11KeyboardState::connected() const {
  return connection_ != nullptr;
}

LockStates X11KeyboardState::lock_states() {
  std::lock_guard guard(mutex_);
  if (!connection_) return {};
  const Connection& c = *connection_;
  return {c.indicator(c.scroll_lock), c.indicator(c.caps_lock), c.indicator(c.num_lock)};
}

std::vector<uint32_t> X11KeyboardState::keys_down() {
  std::lock_guard guard(mutex_);
  if (!connection_) return {};
  const Connection& c = *connection_;
  std::array<char, keymap_bytes> keymap{};
  // One query gives the state of the whole keyboard, so the keys reported together were down at
  // the same moment.
  XQueryKeymap(c.display, keymap.data());
  std::vector<uint32_t> down;
  for (const auto& [key, codes] : c.keys) {
    // One keycode down is enough: right Alt counts when either Alt_R or the AltGr key is held.
    if (any_down(keymap, codes)) down.push_back(key);
  }
  return down;
}

}  // namespace stl2wrl
