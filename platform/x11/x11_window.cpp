#include "platform/x11/x11_window.h"

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include <unistd.h>

#include "runtime/console/key_callbacks.h"
#include "runtime/console/redraw_timing.h"
#include "runtime/console/window_sizing.h"

// Xlibint.h comes after every C++ header: it defines min and max as macros.
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // the wire-to-event hooks
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef min
#undef max

namespace stl2wrl {
namespace {

// Pause and Break travel through freeglut as F12 events whose pointer x is
// this value: X sends 16-bit coordinates, so no real event can carry it.
constexpr int carrier_x = 0x40000000;
constexpr int keycode_count = 256;  // X keycodes are one byte

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// A key that X turns into another character with Ctrl than the window
// procedure the key translation was made for: the event is given the key
// that makes X produce that character with Ctrl.
struct CtrlKey {
  KeyCode from = 0;
  KeyCode to = 0;
};

struct HostState {
  std::optional<WindowParts> parts;
  Display* display = nullptr;
  Window window = 0;
  std::atomic<bool> created{false};
  Atom wm_protocols = None;
  Atom wm_delete_window = None;
  KeyCode pause_key = 0;
  KeyCode break_key = 0;
  KeyCode carrier_key = 0;
  std::array<CtrlKey, 3> ctrl_keys{};
  // Keys whose plain or shifted symbol is a character with a row in the key
  // translation.
  std::bitset<keycode_count> character_keys;
  // The code each Pause or Break key reported going down, so that its release
  // reports the same one even when Ctrl went up first. Display lock held.
  std::array<uint32_t, keycode_count> down_code{};
  WireToEvent key_press = nullptr;
  WireToEvent key_release = nullptr;
  WireToEvent client_message = nullptr;
};

HostState host;

// The console's event hook, once there is somewhere to send events.
void report_event(int32_t kind, int32_t code, int32_t value) {
  if (host.parts) window_event_hook(host.parts->keyboard, host.parts->words, kind, code, value);
}

// The hooks below run inside Xlib with the display locked: they may change
// the event and call the window event hook, but never call Xlib.

// A close request is kept from freeglut, which would destroy the window.
void take_close_request(XEvent& event) {
  if (event.type != ClientMessage || event.xclient.message_type != host.wm_protocols ||
      static_cast<Atom>(event.xclient.data.l[0]) != host.wm_delete_window) {
    return;
  }
  event.xclient.data.l[0] = None;
  report_event(kWindowEventClose, 0, 0);
}

// Pause, Ctrl+Pause (Break) and Break become carrier events, so that freeglut
// delivers them in their place among the other keys. False when the event is
// to be dropped because it was reported here already.
bool carry_pause_key(XEvent& event) {
  const unsigned keycode = event.xkey.keycode;
  if (keycode >= keycode_count || (keycode != host.pause_key && keycode != host.break_key)) {
    return true;
  }
  const bool ctrl = (event.xkey.state & ControlMask) != 0;
  uint32_t code = keycode == host.pause_key && !ctrl ? key_code::kPause : key_code::kBreak;
  if (event.type == KeyPress) {
    host.down_code[keycode] = code;
  } else {
    if (host.down_code[keycode] != 0) code = host.down_code[keycode];
    host.down_code[keycode] = 0;
  }
  const int32_t value = event.type == KeyPress ? 1 : -1;
  if (host.carrier_key == 0) {  // a keymap without F12: report now, out of order
    report_event(kWindowEventKey, static_cast<int32_t>(code), value);
    return false;
  }
  event.xkey.keycode = host.carrier_key;
  event.xkey.state = 0;
  event.xkey.x = carrier_x;
  event.xkey.y = static_cast<int>(code);
  return true;
}

// Ctrl+Enter types a line feed and Ctrl+Backspace a delete, as the key
// translation expects; X would give a carriage return and a backspace. True
// when the event was changed.
bool match_ctrl_characters(XEvent& event) {
  if ((event.xkey.state & ControlMask) == 0) return false;
  for (const CtrlKey& key : host.ctrl_keys) {
    if (key.from == 0 || key.to == 0 || event.xkey.keycode != key.from) continue;
    event.xkey.keycode = key.to;
    return true;
  }
  return false;
}

// With Ctrl, X makes control characters of its own from many keys (Ctrl+2 and
// Ctrl+` a NUL, Ctrl+3 an Escape, Ctrl+8 a Delete) and freeglut would report
// Ctrl with them. A character key reaches freeglut without Ctrl instead, so it
// gives its plain or shifted character, and the key translation, which has
// seen the Ctrl key go down, types what that key's row says for Ctrl.
void let_key_row_decide(XEvent& event) {
  const unsigned keycode = event.xkey.keycode;
  if (keycode < keycode_count && host.character_keys[keycode]) event.xkey.state &= ~ControlMask;
}

// Every key event passes here before freeglut sees it. False drops it.
bool translate_key_event(XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return true;
  if (!match_ctrl_characters(event)) let_key_row_decide(event);
  return carry_pause_key(event);
}

Bool wire_key_press(Display* display, XEvent* event, xEvent* wire) {
  if (!host.key_press(display, event, wire)) return False;
  return translate_key_event(*event) ? True : False;
}

Bool wire_key_release(Display* display, XEvent* event, xEvent* wire) {
  if (!host.key_release(display, event, wire)) return False;
  return translate_key_event(*event) ? True : False;
}

Bool wire_client_message(Display* display, XEvent* event, xEvent* wire) {
  if (!host.client_message(display, event, wire)) return False;
  take_close_request(*event);
  return True;
}

// Events read before the hooks were in place wait in the queue: treat them
// alike. Keeps every event queued.
Bool fix_queued_event(Display*, XEvent* event, XPointer) {
  take_close_request(*event);
  translate_key_event(*event);
  return False;
}

// A symbol that X turns into a character the key translation has a row for.
bool has_character_row(KeySym symbol) {
  return (symbol >= XK_space && symbol <= XK_asciitilde) || symbol == XK_Tab ||
         symbol == XK_KP_Space || symbol == XK_KP_Tab || symbol == XK_KP_Equal ||
         (symbol >= XK_KP_Multiply && symbol <= XK_KP_9);
}

// Read once, when the window opens: the hooks may not ask X.
std::bitset<keycode_count> find_character_keys(Display* d) {
  int first = 0;
  int last = 0;
  XDisplayKeycodes(d, &first, &last);
  std::bitset<keycode_count> keys;
  for (int code = first; code <= last && code < keycode_count; ++code) {
    for (unsigned level : {0u, 1u}) {  // plain and shifted, first group
      if (has_character_row(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, level)))
        keys.set(static_cast<std::size_t>(code));
    }
  }
  return keys;
}

void install_event_hooks() {
  Display* d = host.display;
  host.wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  host.wm_delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // Keycodes are looked up now: looking them up inside a hook would deadlock.
  host.pause_key = XKeysymToKeycode(d, XK_Pause);
  host.break_key = XKeysymToKeycode(d, XK_Break);
  host.carrier_key = XKeysymToKeycode(d, XK_F12);
  const KeyCode line_feed = XKeysymToKeycode(d, XK_j);  // Ctrl+J is a line feed
  host.ctrl_keys = {{
      {XKeysymToKeycode(d, XK_Return), line_feed},
      {XKeysymToKeycode(d, XK_KP_Enter), line_feed},
      {XKeysymToKeycode(d, XK_BackSpace), XKeysymToKeycode(d, XK_Delete)},
  }};
  host.character_keys = find_character_keys(d);
  host.client_message = XESetWireToEvent(d, ClientMessage, wire_client_message);
  host.key_press = XESetWireToEvent(d, KeyPress, wire_key_press);
  host.key_release = XESetWireToEvent(d, KeyRelease, wire_key_release);
  XEvent unused;
  XCheckIfEvent(d, &unused, fix_queued_event, nullptr);
}

// Size hints with equal minimum and maximum make the window unresizable for
// the user; full screen needs them lifted.
void set_size_hints(int32_t width, int32_t height, bool fixed) {
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  if (fixed) {
    hints->flags = USSize | PMinSize | PMaxSize;
    hints->width = hints->min_width = hints->max_width = width;
    hints->height = hints->min_height = hints->max_height = height;
  }
  XSetWMNormalHints(host.display, host.window, hints);
  XFree(hints);
}

class GlutWindowOps final : public WindowOps {
 public:
  void reshape_window(int32_t width, int32_t height) override {
    set_size_hints(width, height, true);
    glutReshapeWindow(width, height);  // freeglut leaves full screen first
  }
  void enter_full_screen() override {
    set_size_hints(0, 0, false);
    glutFullScreen();
  }
  void post_redisplay() override { glutPostRedisplay(); }
  void swap_buffers() override { glutSwapBuffers(); }
};

const char* display_name(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-display") == 0) return argv[i + 1];
  }
  return nullptr;  // DISPLAY
}

// freeglut ends the process loudly, and with exit handlers that other threads
// would race, when it finds no display or no GLX: look first, quietly.
bool display_offers_glx(const char* name) {
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return false;
  int error_base = 0;
  int event_base = 0;
  const bool glx = glXQueryExtension(display, &error_base, &event_base);
  XCloseDisplay(display);
  return glx;
}

void glut_tick(int);

// The redisplay ticks on freeglut's timer.
class GlutTicks final : public RedisplayTicks {
 public:
  void post_redisplay() override { glutPostRedisplay(); }
  void tick_after(std::chrono::milliseconds delay) override {
    glutTimerFunc(static_cast<unsigned>(delay.count()), glut_tick, 0);
  }
};

GlutTicks glut_ticks;

void glut_tick(int) { redisplay_tick(glut_ticks); }

void glut_display() {
  host.parts->client.present_frame();
}

void glut_keyboard(unsigned char character, int, int) {
  on_keyboard(host.parts->keyboard, character, glutGetModifiers());
}

void glut_keyboard_up(unsigned char character, int, int) {
  on_keyboard_up(host.parts->keyboard, character, glutGetModifiers());
}

void glut_special(int key, int x, int y) {
  if (x == carrier_x) {
    report_event(kWindowEventKey, y, 1);
  } else {
    on_special(host.parts->keyboard, key);
  }
}

void glut_special_up(int key, int x, int y) {
  if (x == carrier_x) {
    report_event(kWindowEventKey, y, -1);
  } else {
    on_special_up(host.parts->keyboard, key);
  }
}

void glut_reshape(int width, int height) {
  host.parts->client.window_reshaped(width, height);
}

void register_callbacks() {
  glutDisplayFunc(glut_display);
  start_redisplay_ticks(glut_ticks);
  glutKeyboardFunc(glut_keyboard);
  glutKeyboardUpFunc(glut_keyboard_up);
  glutSpecialFunc(glut_special);
  glutSpecialUpFunc(glut_special_up);
  glutReshapeFunc(glut_reshape);
}

GlutWindowOps glut_ops;

constexpr int lost_status = 1;  // before the program can end in order
constexpr auto lost_wait_step = std::chrono::milliseconds(16);

// Written once on the main thread before the other threads start.
std::function<void()> server_lost;
pid_t owner_process = 0;
std::atomic<bool> loss_reported{false};

// Xlib calls this on the thread that found the connection broken, and exits
// if it returns, so it never does. A copy of the process that a library
// forked to talk to X by itself (a message box) leaves quietly: its parent
// sees the box fail.
int x_server_lost(Display* display) {
  if (getpid() != owner_process) _exit(lost_status);
  if (!loss_reported.exchange(true)) {
    std::fprintf(stderr, "stl2wrl: lost the connection to the X server %s\n",
                 DisplayString(display));
  }
  if (!server_lost) _exit(lost_status);
  server_lost();
  for (;;) std::this_thread::sleep_for(lost_wait_step);  // `lost` broke its promise
}

}  // namespace

void prepare_x11_threads() {
  XInitThreads();
  owner_process = getpid();
  XSetIOErrorHandler(x_server_lost);
}

void on_x_server_lost(std::function<void()> lost) {
  server_lost = std::move(lost);
}

bool X11WindowHost::open(int& argc, char** argv, const WindowParts& parts) {
  host.parts.emplace(parts);
  if (!display_offers_glx(display_name(argc, argv))) return false;
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(WindowSizing::kStartWidth, WindowSizing::kStartHeight);
  if (glutGet(GLUT_DISPLAY_MODE_POSSIBLE) == 0) return false;
  glutCreateWindow("Untitled");
  host.display = glXGetCurrentDisplay();
  host.window = glXGetCurrentDrawable();
  host.created.store(true);
  install_event_hooks();
  set_size_hints(WindowSizing::kStartWidth, WindowSizing::kStartHeight, true);
  parts.client.context_ready();
  register_callbacks();
  return true;
}

void X11WindowHost::run_loop() {
  glutMainLoop();
}

bool X11WindowHost::created() const {
  return host.created.load();
}

uint64_t X11WindowHost::id() const {
  return host.window;
}

WindowOps& X11WindowHost::ops() {
  return glut_ops;
}

}  // namespace stl2wrl
