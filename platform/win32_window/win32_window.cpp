#include "platform/win32_window/win32_window.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "platform/win32_window/win32_keys.h"
#include "runtime/console/key_callbacks.h"
#include "runtime/console/redraw_timing.h"
#include "runtime/console/window_sizing.h"

namespace stl2wrl {
namespace {

constexpr char class_name[] = "stl2wrl window";
constexpr char title[] = "Untitled";
// Caption, system menu, minimize and maximize boxes, no sizing border.
constexpr DWORD windowed_style =
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD full_screen_style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr BYTE colour_bits = 24;
constexpr BYTE alpha_bits = 8;
constexpr BYTE depth_bits = 24;
constexpr SHORT key_down_bit = static_cast<SHORT>(0x8000);

using Clock = std::chrono::steady_clock;

// The handles are filled in by open and set back to null if it fails. `created` is atomic so that
// another thread can ask for it while the window thread sets it.
struct HostState {
  std::optional<WindowParts> parts;
  HWND window = nullptr;
  HDC device = nullptr;
  HGLRC context = nullptr;
  std::atomic<bool> created{false};
  bool visible = true;  // not while minimized
  bool redisplay = false;
  bool full_screen = false;
  RECT windowed_place{};  // where the window was before full screen
  Clock::time_point timer_due{};
  KeyTranslator keys;
  ModifierWatch modifiers;
};

HostState host;

// GetKeyState: the key as it was when the message being handled was sent,
// not as it is now. Alt let go a moment after Return would otherwise be up
// already when Alt+Return is handled, which then reaches the console as a
// plain Return.
bool down_when_sent(int virtual_key) {
  return (GetKeyState(virtual_key) & key_down_bit) != 0;
}

// The six modifiers as ModifierWatch takes them, at the message's time.
uint8_t modifiers_down() {
  constexpr int keys[modifier_key_count] = {VK_LCONTROL, VK_RCONTROL, VK_LSHIFT,
                                            VK_RSHIFT,   VK_LMENU,    VK_RMENU};
  uint8_t down = 0;
  for (int i = 0; i < modifier_key_count; ++i) {
    if (down_when_sent(keys[i])) down = static_cast<uint8_t>(down | 1u << i);
  }
  return down;
}

// glutGetModifiers() for the message being handled.
int message_modifiers() {
  // GetKeyState follows the messages this thread has taken from its queue, so it tells what was
  // held when the key was struck, not what is held now. Its result is negative when the key is
  // down.
  int modifiers = 0;
  if (GetKeyState(VK_SHIFT) < 0) modifiers |= kModifierShift;
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= kModifierCtrl;
  if (GetKeyState(VK_MENU) < 0) modifiers |= kModifierAlt;
  return modifiers;
}

void report_modifier_changes() {
  const WindowParts& parts = *host.parts;
  // The 0 for the modifiers has no effect: these reports are all special keys, whose callbacks
  // take no modifiers.
  for (const KeyReport& report : host.modifiers.changes(modifiers_down()))
    deliver_key(report, 0, parts.keyboard, parts.words);
}

// The one character ToAscii makes of a released key, 0 for none or several.
uint32_t released_character(WPARAM virtual_key, LPARAM l_param) {
  BYTE state[256];
  if (!GetKeyboardState(state)) return 0;
  constexpr int scan_shift = 16;
  constexpr UINT scan_mask = 0xFF;
  // Bits 16 to 23 of the message's l_param hold the scan code: 0xC01E0001 gives 0x1E.
  const UINT scan = static_cast<UINT>(l_param >> scan_shift) & scan_mask;
  WORD characters = 0;
  // Any result but 1 counts as no character: 0 is a key without one, 2 means two characters, and a
  // negative value is a dead key.
  if (ToAscii(static_cast<UINT>(virtual_key), scan, state, &characters, 0) != 1) return 0;
  return characters & 0xFF;
}

void handle_key_message(UINT message, WPARAM w_param, LPARAM l_param) {
  KeyMessage key{message, static_cast<uint32_t>(w_param), 0};
  // A press gets its character from the WM_CHAR that follows, but a release has no such message
  // and must be asked about here.
  if (message == WM_KEYUP || message == WM_SYSKEYUP)
    key.up_character = released_character(w_param, l_param);
  const WindowParts& parts = *host.parts;
  deliver_key(host.keys.translate(key), message_modifiers(), parts.keyboard, parts.words);
}

bool is_key_message(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
      return true;
    default:
      return false;
  }
}

// Key messages are the console's, except that Alt+F4 still closes the window
// as everywhere else on Windows; the rest of the system keys would open the
// window menu, which takes the keys that follow.
bool leave_to_system(UINT message, WPARAM w_param) {
  return message == WM_SYSKEYDOWN && w_param == VK_F4;
}

LRESULT handle_message(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  if (is_key_message(message)) {
    handle_key_message(message, w_param, l_param);
    // Alt+F4 has been reported to the console as F4 by now; the default procedure then turns it
    // into the close request, which comes back as WM_CLOSE.
    if (!leave_to_system(message, w_param)) return 0;
    return DefWindowProcA(window, message, w_param, l_param);
  }
  switch (message) {
    case WM_CLOSE:  // the window stays until the process ends in order
      window_event_hook(host.parts->keyboard, host.parts->words, kWindowEventClose, 0, 0);
      return 0;
    case WM_SIZE:
      // Minimizing is not passed on as a size; it only holds back frames until a later WM_SIZE
      // shows the window again.
      host.visible = w_param != SIZE_MINIMIZED;
      if (host.visible) host.parts->client.window_reshaped(LOWORD(l_param), HIWORD(l_param));
      return 0;
    case WM_PAINT:
      // Without this the area would stay invalid and Windows would keep making WM_PAINT messages,
      // so the loop that empties the queue would not end.
      ValidateRect(window, nullptr);
      host.redisplay = true;
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the presentation covers the whole client area
    default:
      return DefWindowProcA(window, message, w_param, l_param);
  }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // Messages sent while CreateWindowExA is still running arrive before host.window is set, and
  // take the default handling.
  if (!host.parts || host.window == nullptr) {
    return DefWindowProcA(window, message, w_param, l_param);
  }
  // Modifiers go first, so that the console knows of a Ctrl press before the character typed with
  // it.
  report_modifier_changes();
  return handle_message(window, message, w_param, l_param);
}

// The outer size that gives a client area of width x height.
SIZE outer_size(int32_t width, int32_t height, DWORD style) {
  RECT rect{0, 0, width, height};
  AdjustWindowRect(&rect, style, FALSE);
  // AdjustWindowRect moves the left and top edges below zero, so the size is a difference: edges
  // of -3 and 803 make a width of 806.
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void leave_full_screen_at(int32_t width, int32_t height) {
  // A plain resize leaves the window where it is, and windowed_place is ignored. Only on the way
  // out of full screen is SWP_NOMOVE dropped, which puts the window back at the place saved on
  // entry.
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE;
  if (host.full_screen) {
    SetWindowLongPtrA(host.window, GWL_STYLE, windowed_style | WS_VISIBLE);
    // A style set with SetWindowLongPtrA shows in the frame only after SWP_FRAMECHANGED.
    flags = (flags & ~SWP_NOMOVE) | SWP_FRAMECHANGED;
    host.full_screen = false;
  } else if (IsZoomed(host.window)) {
    ShowWindow(host.window, SW_RESTORE);
  }
  const SIZE outer = outer_size(width, height, windowed_style);
  SetWindowPos(host.window, nullptr, host.windowed_place.left, host.windowed_place.top, outer.cx,
               outer.cy, flags);
}

void enter_full_screen_now() {
  // A second entry would save the full-screen rectangle as the windowed place and lose the real
  // one.
  if (host.full_screen) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // Asked before anything is changed, so a failure leaves the window as it was.
  if (!GetMonitorInfoA(MonitorFromWindow(host.window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  GetWindowRect(host.window, &host.windowed_place);
  SetWindowLongPtrA(host.window, GWL_STYLE, full_screen_style | WS_VISIBLE);
  const RECT& screen = monitor.rcMonitor;
  SetWindowPos(host.window, HWND_TOP, screen.left, screen.top, screen.right - screen.left,
               screen.bottom - screen.top, SWP_FRAMECHANGED);
  host.full_screen = true;
}

// Size changes wait for the loop, as freeglut's do: the presentation asks for
// a size and expects word of it after it has noted the request, not within
// the call.
class Win32WindowOps final : public WindowOps {
 public:
  void reshape_window(int32_t width, int32_t height) override {
    reshape_ = SIZE{width, height};
    // The later request wins over a waiting full screen. The reverse does not hold: a resize
    // followed by full screen carries out both, and the new size becomes the one saved as the
    // windowed place.
    full_screen_ = false;
  }
  void enter_full_screen() override { full_screen_ = true; }
  void post_redisplay() override { host.redisplay = true; }
  void swap_buffers() override { SwapBuffers(host.device); }

  void carry_out() {
    // Requests made before the window exists are kept, not dropped, because this returns ahead of
    // the resets.
    if (host.window == nullptr) return;
    if (reshape_) leave_full_screen_at(reshape_->cx, reshape_->cy);
    if (full_screen_) enter_full_screen_now();
    reshape_.reset();
    full_screen_ = false;
  }

 private:
  std::optional<SIZE> reshape_;
  bool full_screen_ = false;
};

Win32WindowOps window_ops;

// The program's own icon (its resource 1), or the system's when it has none.
HICON program_icon() {
  constexpr WORD icon_resource = 1;
  if (HICON own = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(icon_resource))) return own;
  return LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
}

bool register_class() {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_OWNDC;  // the context keeps its device context
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class.hIcon = program_icon();
  window_class.lpszClassName = class_name;
  return RegisterClassExA(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool make_context(HDC device) {
  PIXELFORMATDESCRIPTOR wanted{};
  wanted.nSize = sizeof wanted;
  wanted.nVersion = 1;
  wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  wanted.iPixelType = PFD_TYPE_RGBA;
  wanted.cColorBits = colour_bits;
  wanted.cAlphaBits = alpha_bits;
  wanted.cDepthBits = depth_bits;
  wanted.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(device, &wanted);
  if (format == 0) return false;
  PIXELFORMATDESCRIPTOR found{};
  DescribePixelFormat(device, format, sizeof found, &found);
  const DWORD needed = PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  // ChoosePixelFormat gives the nearest match, not a guaranteed one, so the format found is
  // checked. This comes before SetPixelFormat because a window's pixel format can be set only
  // once.
  if ((found.dwFlags & needed) != needed || found.cDepthBits == 0) return false;
  if (!SetPixelFormat(device, format, &found)) return false;
  host.context = wglCreateContext(device);
  // If making it current fails, the context stays in host.context for close_failed_window to
  // delete.
  return host.context != nullptr && wglMakeCurrent(device, host.context);
}

void close_failed_window() {
  if (host.context != nullptr) wglDeleteContext(host.context);
  if (host.device != nullptr) ReleaseDC(host.window, host.device);
  DestroyWindow(host.window);
  host.context = nullptr;
  host.device = nullptr;
  host.window = nullptr;
}

// The redisplay ticks on the loop's own timer, which the loop's wait ends at.
class LoopTicks final : public RedisplayTicks {
 public:
  void post_redisplay() override { host.redisplay = true; }
  void tick_after(std::chrono::milliseconds delay) override {
    host.timer_due = Clock::now() + delay;
  }
};

LoopTicks loop_ticks;

}  // namespace

bool Win32WindowHost::open(int&, char**, const WindowParts& parts) {
  host.parts.emplace(parts);
  if (!register_class()) return false;
  const SIZE outer =
      outer_size(WindowSizing::kStartWidth, WindowSizing::kStartHeight, windowed_style);
  HWND window =
      CreateWindowExA(0, class_name, title, windowed_style, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx,
                      outer.cy, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return false;
  host.window = window;
  host.device = GetDC(window);
  if (host.device == nullptr || !make_context(host.device)) {
    close_failed_window();
    return false;
  }
  host.created.store(true);
  ShowWindow(window, SW_SHOWNORMAL);
  parts.client.context_ready();
  RECT client{};
  GetClientRect(window, &client);
  parts.client.window_reshaped(client.right, client.bottom);
  start_redisplay_ticks(loop_ticks);
  return true;
}

void Win32WindowHost::run_pending() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);  // makes the character messages
    DispatchMessageA(&message);
  }
  if (Clock::now() >= host.timer_due) redisplay_tick(loop_ticks);
  if (host.redisplay && host.visible) {
    host.redisplay = false;
    host.parts->client.present_frame();
  }
  window_ops.carry_out();
}

void Win32WindowHost::run_loop() {
  for (;;) {
    run_pending();
    // Rounded up: with 0.4 ms left, cutting off would give a timeout of 0 and the loop would spin
    // until the timer was due. A due time already past gives 0. Any new message ends the wait
    // early.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(host.timer_due - Clock::now());
    const DWORD timeout = wait.count() > 0 ? static_cast<DWORD>(wait.count()) : 0;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, QS_ALLINPUT);
  }
}

bool Win32WindowHost::created() const {
  return host.created.load();
}

// The window handle as a number; 0 before open and after a failed one.
uint64_t Win32WindowHost::id() const {
  return reinterpret_cast<uintptr_t>(host.window);
}

WindowOps& Win32WindowHost::ops() {
  return window_ops;
}

}  // namespace stl2wrl
