// The entry points through GLEW, which finds them over GLX.

#include <GL/glew.h>

#include "platform/opengl/gl_loader.h"

namespace stl2wrl {
namespace {

class GlewLoader final : public GlLoader {
 public:
  std::string load() override {
    const GLenum status = glewInit();
    if (status == GLEW_OK) return {};
    return reinterpret_cast<const char*>(glewGetErrorString(status));
  }
  bool has_framebuffer_objects() override { return glewIsSupported("GL_EXT_framebuffer_object"); }
  void bind_window_framebuffer() override { glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0); }
};

}  // namespace

GlLoader& gl_loader() {
  static GlewLoader loader;
  return loader;
}

}  // namespace stl2wrl
