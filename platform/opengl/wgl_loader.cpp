// The entry points on Windows: opengl32 exports only OpenGL 1.1; the rest
// comes from the driver through wglGetProcAddress, for the current context.

#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <string_view>

#include "platform/opengl/gl_loader.h"

namespace stl2wrl {
namespace {

constexpr std::string_view framebuffer_extension = "GL_EXT_framebuffer_object";

// The extension string is a list of names separated by spaces; a name may
// begin another one, so only whole names count.
bool lists_extension(const char* extensions, std::string_view name) {
  if (extensions == nullptr) return false;
  std::string_view rest(extensions);
  while (!rest.empty()) {
    const std::size_t end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

class WglLoader final : public GlLoader {
 public:
  // The same words GLEW uses, so that a user sees one text on every platform.
  std::string load() override {
    bind_framebuffer_ = nullptr;
    if (glGetString(GL_VERSION) == nullptr) return "Missing GL version";
    if (lists_extension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                        framebuffer_extension)) {
      bind_framebuffer_ = reinterpret_cast<PFNGLBINDFRAMEBUFFEREXTPROC>(
          reinterpret_cast<void*>(wglGetProcAddress("glBindFramebufferEXT")));
    }
    return {};
  }
  bool has_framebuffer_objects() override { return bind_framebuffer_ != nullptr; }
  void bind_window_framebuffer() override {
    if (bind_framebuffer_ != nullptr) bind_framebuffer_(GL_FRAMEBUFFER_EXT, 0);
  }

 private:
  PFNGLBINDFRAMEBUFFEREXTPROC bind_framebuffer_ = nullptr;
};

}  // namespace

GlLoader& gl_loader() {
  static WglLoader loader;
  return loader;
}

}  // namespace stl2wrl
