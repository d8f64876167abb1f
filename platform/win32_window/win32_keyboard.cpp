#include "platform/win32_window/win32_keyboard.h"

#include <windows.h>

#include <array>
#include <utility>

namespace stl2wrl {
namespace {

constexpr SHORT toggled_bit = 1;
constexpr SHORT down_bit = static_cast<SHORT>(0x8000);

// Each reported key with its virtual key, left and right told apart.
constexpr std::array<std::pair<uint32_t, int>, 7> reported_keys = {{
    {key_code::kScrollLockKey, VK_SCROLL},
    {key_code::kLeftShift, VK_LSHIFT},
    {key_code::kRightShift, VK_RSHIFT},
    {key_code::kLeftCtrl, VK_LCONTROL},
    {key_code::kRightCtrl, VK_RCONTROL},
    {key_code::kLeftAlt, VK_LMENU},
    {key_code::kRightAlt, VK_RMENU},
}};

bool toggled(int virtual_key) {
  return (GetKeyState(virtual_key) & toggled_bit) != 0;
}

}  // namespace

// The toggles come from GetKeyState, whichever thread asks, as the display
// thread's polling has always had them.
LockStates Win32KeyboardState::lock_states() {
  return {toggled(VK_SCROLL), toggled(VK_CAPITAL), toggled(VK_NUMLOCK)};
}

std::vector<uint32_t> Win32KeyboardState::keys_down() {
  std::vector<uint32_t> down;
  for (const auto& [key, virtual_key] : reported_keys) {
    if ((GetAsyncKeyState(virtual_key) & down_bit) != 0) down.push_back(key);
  }
  return down;
}

}  // namespace stl2wrl
