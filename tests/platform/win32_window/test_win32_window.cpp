// The Windows window on a real display (wine on a private Xvfb, started by
// with_display.sh): it opens as the window program needs it, the presenter
// draws a known frame into it through WGL, and messages posted to it reach
// the console as the window procedure hands them over. Without a display
// every test skips.

#include <windows.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/opengl/gl_loader.h"
#include "platform/opengl/presenter.h"
#include "platform/win32_window/win32_message_box.h"
#include "platform/win32_window/win32_window.h"
#include "runtime/console/key_buffer.h"
#include "runtime/console/key_table.h"
#include "runtime/console/window_platform.h"

namespace stl2wrl {

void PrintTo(const KeyEntry& entry, std::ostream* out) {
  *out << "(" << int(entry.character) << ", " << int(entry.scan) << ")";
}

namespace {

constexpr int frame_width = 640;
constexpr int frame_height = 400;
constexpr auto patience = std::chrono::seconds(10);  // only a hang runs out of it

class RecordingAlerts final : public AlertSink {
 public:
  void alert_text(std::string_view text) override { alerts.emplace_back(text); }
  void alert_number(int32_t number) override { alerts.push_back(std::to_string(number)); }
  std::vector<std::string> alerts;
};

// The window's own operations, with the swaps counted and left out, so that
// what the presenter drew stays in the back buffer to be read.
class KeptBackBuffer final : public WindowOps {
 public:
  explicit KeptBackBuffer(WindowOps& window) : window_(window) {}
  void reshape_window(int32_t width, int32_t height) override {
    window_.reshape_window(width, height);
  }
  void enter_full_screen() override { window_.enter_full_screen(); }
  void post_redisplay() override { window_.post_redisplay(); }
  void swap_buffers() override { ++swaps; }

  int swaps = 0;

 private:
  WindowOps& window_;
};

// Every pixel distinct, so that a pixel read back tells where it came from.
uint32_t pattern(int x, int y) {
  return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 |
         uint32_t((x >> 8) | (y >> 8) << 2);
}

// One window for the process, as in the program.
struct Program {
  Program() {
    platform = make_window_platform();
    kept = std::make_unique<KeptBackBuffer>(platform->window().ops());
    presenter = std::make_unique<Presenter>(renderer, requests, words, alerts, *kept);
    presenter->reset_render_state();
    int argc = 1;
    char name[] = "test_win32_window";
    char* argv[] = {name, nullptr};
    opened = platform->window().open(argc, argv, {*presenter, keyboard, words});
  }

  // A finished frame of the pattern, as the display thread hands it over.
  void give_frame(uint64_t number) {
    SoftwareFrame& frame = renderer.frame(0);
    frame.width = frame_width;
    frame.height = frame_height;
    frame.capacity = frame_width * frame_height * 4;
    frame.pixels = std::make_unique<uint32_t[]>(frame_width * frame_height);
    for (int y = 0; y < frame_height; ++y) {
      for (int x = 0; x < frame_width; ++x) frame.pixels[y * frame_width + x] = pattern(x, y);
    }
    frame.number.store(number);
    frame.state.store(FrameState::ready);
  }

  HWND window() const { return reinterpret_cast<HWND>(platform->window().id()); }
  Win32WindowHost& host() { return static_cast<Win32WindowHost&>(platform->window()); }

  // Runs the loop until `done` or the patience runs out.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      host().run_pending();
      Sleep(1);
    }
    return true;
  }

  RequestWords words;
  DisplayWords display_words;
  LowMemoryImage low_memory;
  PresentationRequests requests;
  Keyboard keyboard{low_memory, words, requests};
  RecordingAlerts alerts;
  FrameRenderer renderer{display_words, [this](std::string_view text) { alerts.alert_text(text); }};
  std::unique_ptr<WindowPlatform> platform;
  std::unique_ptr<KeptBackBuffer> kept;
  std::unique_ptr<Presenter> presenter;
  bool opened = false;
};

Program& program() {
  static Program* one = new Program;  // the window lives until the process ends
  return *one;
}

SIZE client_size(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!program().opened) GTEST_SKIP() << "no display with OpenGL for wine";
  }
  Program& p = program();
};

TEST_F(Win32Window, OpensAClientAreaOf640By400TitledUntitledWithoutASizingBorder) {
  ASSERT_TRUE(p.platform->window().created());
  ASSERT_NE(p.window(), nullptr);
  const SIZE size = client_size(p.window());
  EXPECT_EQ(size.cx, frame_width);
  EXPECT_EQ(size.cy, frame_height);
  char title[64] = {};
  GetWindowTextA(p.window(), title, sizeof title);
  EXPECT_STREQ(title, "Untitled");
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(p.window(), GWL_STYLE));
  EXPECT_EQ(style & ~WS_VISIBLE, 0x06CB0000u);
  EXPECT_TRUE(p.alerts.alerts.empty()) << p.alerts.alerts.front();
}

// Mesa offers framebuffer objects; without a current context there is no
// OpenGL version, and the presenter says so in the words GLEW uses.
TEST_F(Win32Window, TheLoaderFindsFramebufferObjectsAndMissesAMissingContext) {
  EXPECT_EQ(gl_loader().load(), "");
  EXPECT_TRUE(gl_loader().has_framebuffer_objects());
  HDC device = wglGetCurrentDC();
  HGLRC context = wglGetCurrentContext();
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  p.presenter->context_ready();
  ASSERT_TRUE(wglMakeCurrent(device, context));
  const std::vector<std::string> alert = {"Missing GL version"};
  EXPECT_EQ(p.alerts.alerts, alert);
  EXPECT_FALSE(gl_loader().has_framebuffer_objects());
  p.alerts.alerts.clear();
  p.presenter->context_ready();
  EXPECT_TRUE(p.alerts.alerts.empty());
}

TEST_F(Win32Window, TheTimerPresentsTheNewestFrameOnePixelForOne) {
  p.give_frame(1);
  const int swaps = p.kept->swaps;
  ASSERT_TRUE(p.run_until([&] { return p.kept->swaps > swaps; }));

  std::vector<unsigned char> bytes(frame_width * frame_height * 4);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, frame_width, frame_height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  int wrong = 0;
  std::string first;
  for (int y = 0; y < frame_height; ++y) {
    for (int x = 0; x < frame_width; ++x) {
      const unsigned char* pixel = &bytes[((frame_height - 1 - y) * frame_width + x) * 4];
      const uint32_t got = uint32_t(pixel[0]) << 16 | pixel[1] << 8 | pixel[2];
      if (got == (pattern(x, y) & 0xFFFFFF)) continue;
      if (wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Win32Window, TheCloseButtonAsksForTheEndAndKeepsTheWindow) {
  PostMessageA(p.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(p.run_until([&] { return (p.words.exit_request.load() & 1) != 0; }));
  p.host().run_pending();
  EXPECT_TRUE(IsWindow(p.window()));
  EXPECT_TRUE(IsWindowVisible(p.window()));
  p.words.exit_request.store(0);
}

// A key message as the keyboard driver posts it: the scan code in bits 16 to
// 23, and for a release the previous-state and transition bits.
void post_key(HWND window, UINT message, WPARAM key, UINT scan) {
  constexpr LPARAM released_bits = LPARAM(3) << 30;
  LPARAM l_param = 1 | LPARAM(scan) << 16;
  if (message == WM_KEYUP) l_param |= released_bits;
  PostMessageA(window, message, key, l_param);
}

// Each key goes down, is typed, and goes up before the next: TranslateMessage
// queues a key's character behind the messages posted already.
TEST_F(Win32Window, PostedKeysAreTypedWithTheirCharactersAndReleased) {
  struct Key {
    WPARAM virtual_key;
    UINT scan;
    KeyEntry typed;
    uint32_t held;  // the key code that the key-down holds
  };
  KeyBuffer buffer(p.low_memory);
  for (const Key& key : {Key{'A', 0x1E, {'a', 0x1E}, 'a'}, Key{VK_F1, 0x3B, {0, 0x3B}, 0x3B00},
                         Key{VK_DELETE, 0x53, {0, 0x53}, 0x5300}}) {
    post_key(p.window(), WM_KEYDOWN, key.virtual_key, key.scan);
    KeyEntry typed;
    ASSERT_TRUE(p.run_until([&] { return buffer.take(typed); })) << key.virtual_key;
    EXPECT_EQ(typed, key.typed) << key.virtual_key;
    EXPECT_EQ(p.keyboard.is_key_held(key.held), 1) << key.virtual_key;
    post_key(p.window(), WM_KEYUP, key.virtual_key, key.scan);
    EXPECT_TRUE(p.run_until([&] { return p.keyboard.is_key_held(key.held) == 0; }))
        << key.virtual_key;
  }
  EXPECT_TRUE(buffer.empty()) << "key-ups type nothing";
}

TEST_F(Win32Window, PauseStopsTheProgramAndTheNextKeyResumesItUntyped) {
  post_key(p.window(), WM_KEYDOWN, VK_PAUSE, 0x45);
  ASSERT_TRUE(p.run_until([&] { return (p.words.suspend_flag.load() & 1) != 0; }));
  post_key(p.window(), WM_KEYDOWN, 'A', 0x1E);  // resumes, untyped
  ASSERT_TRUE(p.run_until([&] { return (p.words.suspend_flag.load() & 1) == 0; }));
  p.host().run_pending();  // the character, if any, comes after the key-down
  KeyBuffer buffer(p.low_memory);
  EXPECT_TRUE(buffer.empty());
}

// Alt+Enter as the window delivers it: a system character with Alt held.
// Posted messages carry no keyboard state, so Alt is held for the console.
TEST_F(Win32Window, AltEnterGoesFullScreenAndTheFifthComesBackWindowed) {
  p.give_frame(1);
  p.keyboard.key_down(key_code::kLeftAlt);
  const SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const auto client_is = [&](SIZE wanted) {
    return [&p = p, wanted] {
      const SIZE size = client_size(p.window());
      return size.cx == wanted.cx && size.cy == wanted.cy;
    };
  };
  PostMessageA(p.window(), WM_SYSCHAR, '\r', 0);
  ASSERT_TRUE(p.run_until(client_is(screen)));
  EXPECT_EQ(p.presenter->sizing().window_width(), screen.cx) << "the reshape reached the client";
  for (int press = 2; press <= 5; ++press) {
    PostMessageA(p.window(), WM_SYSCHAR, '\r', 0);
    p.host().run_pending();
    ASSERT_TRUE(p.run_until(
        [&] { return p.requests.fullscreen_request.load() == PresentationRequests::kNoRequest; }));
  }
  ASSERT_TRUE(p.run_until(client_is({frame_width, frame_height})));
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(p.window(), GWL_STYLE));
  EXPECT_EQ(style & ~WS_VISIBLE, 0x06CB0000u);
  KeyBuffer buffer(p.low_memory);
  EXPECT_TRUE(buffer.empty()) << "Alt+Enter types nothing";
  p.keyboard.key_up(key_code::kLeftAlt);
}

// The presentation notes that it asked for a size after asking: word of the
// new size must come later, from the loop, or the note would outlive it.
TEST_F(Win32Window, ASizeAskedForArrivesFromTheLoopNotWithinTheCall) {
  const int32_t before = p.presenter->sizing().window_width();
  p.platform->window().ops().reshape_window(frame_width + 100, frame_height);
  EXPECT_EQ(p.presenter->sizing().window_width(), before);
  p.host().run_pending();
  EXPECT_EQ(client_size(p.window()).cx, frame_width + 100);
  EXPECT_EQ(p.presenter->sizing().window_width(), frame_width + 100);
}

// The window comes back at its own pace, as with freeglut, so that the
// presentation sees the new size after asking for it and can then go on to
// full screen.
TEST_F(Win32Window, AMaximizedWindowIsBroughtBackAndCanThenGoFullScreen) {
  p.give_frame(1);
  ShowWindow(p.window(), SW_MAXIMIZE);
  ASSERT_TRUE(IsZoomed(p.window()));
  ASSERT_NE(client_size(p.window()).cx, frame_width);
  ASSERT_TRUE(p.run_until([&] {
    const SIZE size = client_size(p.window());
    return size.cx == frame_width && size.cy == frame_height && !IsZoomed(p.window());
  }));
  p.keyboard.key_down(key_code::kLeftAlt);
  PostMessageA(p.window(), WM_SYSCHAR, '\r', 0);
  EXPECT_TRUE(
      p.run_until([&] { return client_size(p.window()).cx == GetSystemMetrics(SM_CXSCREEN); }));
  p.keyboard.key_up(key_code::kLeftAlt);
}

TEST_F(Win32Window, TheRealKeyboardReportsTheLockToggles) {
  BYTE state[256] = {};
  ASSERT_TRUE(GetKeyboardState(state));
  BYTE before[256];
  std::copy(std::begin(state), std::end(state), before);
  state[VK_CAPITAL] = 1;  // the toggle bit
  state[VK_NUMLOCK] = 0;
  state[VK_SCROLL] = 1;
  ASSERT_TRUE(SetKeyboardState(state));
  const LockStates locks = p.platform->keyboard().lock_states();
  EXPECT_TRUE(locks.caps_lock);
  EXPECT_FALSE(locks.num_lock);
  EXPECT_TRUE(locks.scroll_lock);
  SetKeyboardState(before);  // Caps Lock would shift the keys of later tests
}

// Keyboard input as the keyboard makes it (SendInput): the system keeps the
// key state, so the modifiers come from it as each message was sent and the characters
// from TranslateMessage as they would from a real keyboard.
void send_keys(std::initializer_list<std::pair<WORD, bool>> strokes) {
  std::vector<INPUT> inputs;
  for (const auto& [key, down] : strokes) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Left-hand modifiers only: wine's SendInput records a right Shift as the left
// one in the key state. The message tests show the right-hand keys apart.
TEST_F(Win32Window, KeyboardInputWithModifiersIsTypedThroughTheirColumns) {
  SetForegroundWindow(p.window());
  SetFocus(p.window());
  struct Chord {
    WORD modifier;
    WORD key;
    uint32_t held;  // the modifier's key code while it is down
    KeyEntry typed;
  };
  KeyBuffer buffer(p.low_memory);
  for (const Chord& chord : {Chord{VK_LSHIFT, 'A', key_code::kLeftShift, {'A', 0x1E}},
                             Chord{VK_LCONTROL, 'A', key_code::kLeftCtrl, {1, 0x1E}},
                             Chord{VK_LCONTROL, VK_RETURN, key_code::kLeftCtrl, {10, 0x1C}},
                             Chord{VK_LMENU, 'X', key_code::kLeftAlt, {0, 0x2D}},
                             Chord{VK_LSHIFT, VK_TAB, key_code::kLeftShift, {0, 0x0F}}}) {
    send_keys({{chord.modifier, true}, {chord.key, true}});
    KeyEntry typed;
    ASSERT_TRUE(p.run_until([&] { return buffer.take(typed); })) << chord.key;
    EXPECT_EQ(typed, chord.typed) << chord.key;
    EXPECT_EQ(p.keyboard.is_key_held(chord.held), 1) << chord.key;
    send_keys({{chord.key, false}, {chord.modifier, false}});
    EXPECT_TRUE(p.run_until([&] { return p.keyboard.is_key_held(chord.held) == 0; })) << chord.key;
  }
  p.host().run_pending();
  EXPECT_TRUE(buffer.empty());
}

// Message boxes, each shown on a thread of its own as the program's threads
// show them, and answered from here through the box's own controls.
HWND wait_for_box(const char* title) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // The dialog class; visible once its buttons are in place.
    HWND box = FindWindowA("#32770", title);
    if (box != nullptr && IsWindowVisible(box)) return box;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    Sleep(10);
  }
}

std::string control_text(HWND box, int id) {
  char text[256] = {};
  GetDlgItemTextA(box, id, text, sizeof text);
  return text;
}

// Wine's boxes hold every button and hide those not asked for.
bool shows_button(HWND box, int id) {
  HWND button = GetDlgItem(box, id);
  return button != nullptr && IsWindowVisible(button);
}

constexpr int box_text_id = 0xFFFF;  // the static control that holds a box's text

TEST_F(Win32Window, AQuestionBoxShowsItsTextAndTitleAndAnswersWithTheButtonPressed) {
  Win32MessageBoxes boxes;
  int answer = 0;
  std::jthread shower([&] {  // joins also when an assertion ends the test early
    answer = boxes.show("Bad file name\nContinue?", "Error 64", box::system_modal | box::yes_no);
  });
  HWND box = wait_for_box("Error 64");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(control_text(box, box_text_id), "Bad file name\nContinue?");
  EXPECT_TRUE(shows_button(box, IDYES));
  EXPECT_TRUE(shows_button(box, IDNO));
  EXPECT_FALSE(shows_button(box, IDOK));
  SendMessageA(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
  shower.join();
  EXPECT_EQ(answer, box::id_no);
}

// Windows gives a Yes/No box no Escape; wine answers Cancel, which counts as No.
TEST_F(Win32Window, EscapeInAQuestionBoxAnswersNo) {
  Win32MessageBoxes boxes;
  int answer = 0;
  std::jthread shower([&] { answer = boxes.show("Continue?", "Escape", box::yes_no); });
  HWND box = wait_for_box("Escape");
  ASSERT_NE(box, nullptr);
  PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 1 | LPARAM(0x01) << 16);
  shower.join();
  EXPECT_EQ(answer, box::id_no);
}

TEST_F(Win32Window, AnAlertHasOnlyOk) {
  Win32MessageBoxes boxes;
  int answer = 0;
  std::jthread shower([&] { answer = boxes.show("gluBuild2DMipmaps failed", "Alert", box::ok); });
  HWND box = wait_for_box("Alert");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(shows_button(box, IDOK));
  EXPECT_FALSE(shows_button(box, IDNO));
  SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  shower.join();
  EXPECT_EQ(answer, box::id_ok);
}

}  // namespace
}  // namespace stl2wrl
