// X requests the window tests make that the command-line tools do not:
//   window_tool close <window>        sends WM_DELETE_WINDOW, as a close button does
//   window_tool shot <window> <file>  saves what the window shows as a binary PPM
//   window_tool sizes <window>        prints "ready", then "size <w> <h>" at every
//                                     change of the window's size, until killed
// Exit status 0 on success.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

int send_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(display, window, False, NoEventMask, &event)) return 1;
  XSync(display, False);
  return 0;
}

// Channel value of `pixel` under `mask`, scaled to 8 bits.
unsigned channel(unsigned long pixel, unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  int bits = 0;
  while (mask >> bits & 1) ++bits;
  const unsigned value = static_cast<unsigned>((pixel >> shift) & mask);
  return bits >= 8 ? value >> (bits - 8) : value << (8 - bits);
}

int save_shot(Display* display, Window window, const char* path) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 1;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return 1;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image->width << ' ' << image->height << "\n255\n";
  std::vector<char> row(static_cast<std::size_t>(image->width) * 3);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      row[x * 3] = static_cast<char>(channel(pixel, image->red_mask));
      row[x * 3 + 1] = static_cast<char>(channel(pixel, image->green_mask));
      row[x * 3 + 2] = static_cast<char>(channel(pixel, image->blue_mask));
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  XDestroyImage(image);
  return out ? 0 : 1;
}

int watch_sizes(Display* display, Window window) {
  XSelectInput(display, window, StructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  int width = 0;
  int height = 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ConfigureNotify) continue;
    if (event.xconfigure.width == width && event.xconfigure.height == height) continue;
    width = event.xconfigure.width;
    height = event.xconfigure.height;
    std::printf("size %d %d\n", width, height);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window window = std::strtoul(argv[2], nullptr, 0);
  int status = 2;
  if (std::strcmp(argv[1], "close") == 0) status = send_close(display, window);
  if (std::strcmp(argv[1], "shot") == 0 && argc == 4) status = save_shot(display, window, argv[3]);
  if (std::strcmp(argv[1], "sizes") == 0) status = watch_sizes(display, window);
  XCloseDisplay(display);
  return status;
}
