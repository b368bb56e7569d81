// The GPU context in a browser: WebGL 2 (GLES 3.0 to the renderer) on the page's canvas. The
// page sizes the canvas; the browser presents each frame when the animation-frame callback
// returns. There is no offscreen context here: a browser always has its canvas.
#include <emscripten/html5.h>

#include <cstring>

#include "engine/render/gl.h"
#include "engine/render/render.h"

namespace bd {

namespace {

constexpr const char* kCanvas = "#canvas";

class WebContext final : public GpuContext {
 public:
  ~WebContext() override {
    if (gl_ > 0) emscripten_webgl_destroy_context(gl_);
    render_internal::SetContextAlive(false);
    render_internal::BumpContextEpoch();
  }

  bool Init(const WindowDesc& d, std::string* error) {
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    a.alpha = false;  // the sky fills every pixel; an opaque canvas composites faster
    a.depth = true;
    a.stencil = true;
    a.antialias = d.msaaSamples > 1;
    a.premultipliedAlpha = false;
    a.preserveDrawingBuffer = false;
    a.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    gl_ = emscripten_webgl_create_context(kCanvas, &a);
    if (gl_ <= 0) {
      if (error) *error = "web: this browser gives no WebGL 2 context";
      return false;
    }
    emscripten_webgl_make_context_current(gl_);
    render_internal::BumpContextEpoch();
    render_internal::SetContextAlive(true);
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    description = std::string("web canvas: ") + (r ? r : "?") + ", " + (v ? v : "?");
    return true;
  }

  ContextKind kind() const override { return ContextKind::Window; }
  int width() const override {
    int w = 0, h = 0;
    emscripten_webgl_get_drawing_buffer_size(gl_, &w, &h);
    return w;
  }
  int height() const override {
    int w = 0, h = 0;
    emscripten_webgl_get_drawing_buffer_size(gl_, &w, &h);
    return h;
  }
  void MakeCurrent() override { emscripten_webgl_make_context_current(gl_); }
  unsigned framebuffer() const override { return 0; }
  void Present() override {}  // the browser composites once the frame's callback returns
  void Resize(int w, int h) override { emscripten_set_canvas_element_size(kCanvas, w, h); }
  // The drawing buffer: valid after drawing and before the callback returns.
  Image ReadPixels() override {
    const int w = width(), h = height();
    Image img(w, h);
    if (w <= 0 || h <= 0) return img;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> rows(size_t(w) * size_t(h) * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    const size_t stride = size_t(w) * 4;
    for (int y = 0; y < h; ++y) {
      uint8_t* dst = &img.rgba[size_t(h - 1 - y) * stride];
      std::memcpy(dst, &rows[size_t(y) * stride], stride);
      for (size_t x = 3; x < stride; x += 4) dst[x] = 255;
    }
    return img;
  }

 private:
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl_ = 0;
};

}  // namespace

std::unique_ptr<GpuContext> GpuContext::CreateHeadless(int, int, std::string* error, int) {
  if (error) *error = "web: no offscreen context in the browser; draw to the canvas";
  return nullptr;
}

std::unique_ptr<GpuContext> GpuContext::CreateWindowed(const WindowDesc& desc, std::string* error) {
  auto c = std::make_unique<WebContext>();
  if (!c->Init(desc, error)) return nullptr;
  return c;
}

}  // namespace bd
