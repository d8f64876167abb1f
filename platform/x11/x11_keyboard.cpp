#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <initializer_list>
#include <vector>

namespace stl2wrl {
namespace {

constexpr int keymap_bytes = 32;  // XQueryKeymap: one bit for each of 256 keycodes

// Whether any of `codes` is down in `keymap`.
bool any_down(const std::array<char, keymap_bytes>& keymap, const std::vector<KeyCode>& codes) {
  for (KeyCode code : codes) {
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
  std::vector<KeyCode> scroll_key, left_shift, right_shift, left_ctrl, right_ctrl, left_alt,
      right_alt;

  std::vector<KeyCode> codes(std::initializer_list<KeySym> keysyms) const {
    std::vector<KeyCode> found;
    for (KeySym keysym : keysyms) {
      const KeyCode code = XKeysymToKeycode(display, keysym);
      if (code != 0) found.push_back(code);
    }
    return found;
  }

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
  c.num_lock = XInternAtom(display, "Num Lock", False);
  c.scroll_lock = XInternAtom(display, "Scroll Lock", False);
  c.scroll_key = c.codes({XK_Scroll_Lock});
  c.left_shift = c.codes({XK_Shift_L});
  c.right_shift = c.codes({XK_Shift_R});
  c.left_ctrl = c.codes({XK_Control_L});
  c.right_ctrl = c.codes({XK_Control_R});
  c.left_alt = c.codes({XK_Alt_L});
  c.right_alt = c.codes({XK_Alt_R, XK_ISO_Level3_Shift});  // AltGr layouts have no Alt_R
}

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

KeysDown X11KeyboardState::keys_down() {
  std::lock_guard guard(mutex_);
  if (!connection_) return {};
  const Connection& c = *connection_;
  std::array<char, keymap_bytes> keymap{};
  XQueryKeymap(c.display, keymap.data());
  return {any_down(keymap, c.scroll_key),  any_down(keymap, c.left_shift),
          any_down(keymap, c.right_shift), any_down(keymap, c.left_ctrl),
          any_down(keymap, c.right_ctrl),  any_down(keymap, c.left_alt),
          any_down(keymap, c.right_alt)};
}

void seed_keyboard(Keyboard& keyboard, const LockStates& locks, const KeysDown& keys) {
  if (locks.scroll_lock) keyboard.hold_key(key_code::kScrollLockState);
  // The Scroll Lock key goes first: with a Ctrl already held it would be a break.
  const std::array<std::pair<bool, uint32_t>, 9> seeded = {{
      {keys.scroll_lock, key_code::kScrollLockKey},
      {keys.left_shift, key_code::kLeftShift},
      {keys.right_shift, key_code::kRightShift},
      {keys.left_ctrl, key_code::kLeftCtrl},
      {keys.right_ctrl, key_code::kRightCtrl},
      {keys.left_alt, key_code::kLeftAlt},
      {keys.right_alt, key_code::kRightAlt},
      {locks.caps_lock, key_code::kCapsLockState},
      {locks.num_lock, key_code::kNumLockState},
  }};
  for (const auto& [on, code] : seeded) {
    if (on) keyboard.key_down(code);
  }
  keyboard.refresh_keyboard_flags();
  keyboard.reset_key_buffer();
}

void poll_lock_keys(Keyboard& keyboard, X11KeyboardState& real) {
  const LockStates locks = real.lock_states();
  keyboard.poll_lock_keys(locks.scroll_lock, locks.caps_lock, locks.num_lock);
}

}  // namespace stl2wrl
