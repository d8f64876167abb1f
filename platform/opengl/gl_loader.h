#pragma once
// How the presenter gets the OpenGL entry points beyond 1.1. Each window
// platform has its own way (GLEW over GLX, wglGetProcAddress on Windows); the
// build links the one file of this folder that matches it.

#include <string>

namespace stl2wrl {

class GlLoader {
 public:
  virtual ~GlLoader() = default;
  // Loads the entry points for the current context: an empty text when it
  // worked, else what went wrong, for the user.
  virtual std::string load() = 0;
  // Whether the context offers GL_EXT_framebuffer_object; asked after load.
  virtual bool has_framebuffer_objects() = 0;
  // Draws into the window again rather than into a framebuffer object; only
  // called when framebuffer objects are there.
  virtual void bind_window_framebuffer() = 0;
};

// The loader of the platform the build links.
GlLoader& gl_loader();

}  // namespace stl2wrl
