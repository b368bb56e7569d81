// GPU contexts: headless EGL on Mesa's surfaceless platform into a framebuffer object, or an SDL2
// window with a GLES 3.0 context.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/render/gl.h"
#include "engine/render/render.h"

namespace bd {

namespace {

// Needs a current context and a single-sampled framebuffer, and leaves that framebuffer bound for
// reading. An empty size returns the image without touching GL.
Image ReadFramebuffer(GLuint fbo, int w, int h) {
  Image img(w, h);
  if (w <= 0 || h <= 0) return img;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  // Rows are packed without padding, which matches the stride computed below.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<uint8_t> rows(size_t(w) * size_t(h) * 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL returns the bottom row first; images keep the top row first. Screenshots are opaque.
  const size_t stride = size_t(w) * 4;
  for (int y = 0; y < h; ++y) {
    // With h = 4, GL row 0 lands in image row 3 and row 3 in row 0.
    uint8_t* dst = &img.rgba[size_t(h - 1 - y) * stride];
    std::memcpy(dst, &rows[size_t(y) * stride], stride);
    for (size_t x = 3; x < stride; x += 4) dst[x] = 255;
  }
  return img;
}

// The current context draws on the CPU.
bool SoftwareRasteriser() {
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // glGetString returns null when no context is current. That counts as not being a software
  // rasteriser.
  if (!r) return false;
  for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
    if (std::strstr(r, name)) return true;
  }
  return false;
}

std::string GlDescription() {
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(r ? r : "?") + ", " + (v ? v : "?");
}

// ---------------------------------------------------------------------------------------------

class HeadlessContext final : public GpuContext {
 public:
  ~HeadlessContext() override {
    // The destructor also cleans up after an Init that failed halfway, so each step checks that
    // its handle was created.
    if (ctx_ != EGL_NO_CONTEXT) {
      // The context must be current while its framebuffers are deleted, because GL calls act on
      // whichever context is current. It is then released before being destroyed.
      eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_);
      DestroyTargets();
      eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(dpy_, ctx_);
    }
    if (dpy_ != EGL_NO_DISPLAY) eglTerminate(dpy_);
    eglReleaseThread();
    render_internal::SetContextAlive(false);
    render_internal::BumpContextEpoch();
  }

  // On failure the reason goes to error, if given, and the object is left half built.
  // CreateHeadless then discards it, and the destructor releases what exists.
  bool Init(int w, int h, int samples, std::string* error) {
    // This is an extension entry point, so it has to be looked up at run time and may be absent.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return Fail(error, "eglGetPlatformDisplayEXT is missing");
    dpy_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy_ == EGL_NO_DISPLAY) return Fail(error, "no surfaceless EGL display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy_, &major, &minor)) return Fail(error, "eglInitialize failed");
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return Fail(error, "eglBindAPI(GLES) failed");
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(dpy_, configAttribs, &config, 1, &count);
    const char* exts = eglQueryString(dpy_, EGL_EXTENSIONS);
    const bool noConfig = exts && std::strstr(exts, "EGL_KHR_no_config_context");
    // Having no matching config is acceptable when the driver can create a context without one.
    // The context creation below then passes EGL_NO_CONFIG_KHR.
    if (count == 0 && !noConfig) return Fail(error, "no EGL config for GLES 3");
    const EGLint ctxAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                 EGL_NONE};
    ctx_ = eglCreateContext(dpy_, count ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, ctxAttribs);
    if (ctx_ == EGL_NO_CONTEXT) return Fail(error, "eglCreateContext (GLES 3) failed");
    // No surface is bound, so there is no default framebuffer to draw into. All drawing goes to
    // the targets made by CreateTargets.
    if (!eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_))
      return Fail(error, "eglMakeCurrent (surfaceless) failed");
    render_internal::BumpContextEpoch();
    render_internal::SetContextAlive(true);
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // The limit can be queried only once the context is current. With a maximum of 8, a request
    // for 16 becomes 8; a request for 1 becomes 0, since one sample needs no resolve step.
    samples_ = std::clamp(samples, 0, int(maxSamples));
    if (samples_ == 1) samples_ = 0;
    // A software rasteriser tests and stores every sample on the CPU: there multisampling costs
    // more than all the shading, so the frame is drawn single-sampled and the renderer smooths
    // its edges in one pass instead.
    if (SoftwareRasteriser()) samples_ = 0;
    // samples_ must be final by now, because it decides whether the multisampled target is created
    // at all.
    CreateTargets(w, h);
    // This tests the framebuffer that CreateTargets left bound, which is the multisampled one when
    // there is one.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      return Fail(error, "offscreen framebuffer incomplete");
    description = "headless EGL (surfaceless): " + GlDescription() +
                  (samples_ ? ", " + std::to_string(samples_) + "x MSAA" : "");
    return true;
  }

  ContextKind kind() const override { return ContextKind::Headless; }
  int width() const override { return w_; }
  int height() const override { return h_; }
  void MakeCurrent() override { eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_); }
  // Drawing goes to the multisampled target when it exists. The picture reaches fbo_ only through
  // Present.
  unsigned framebuffer() const override { return samples_ ? msaaFbo_ : fbo_; }
  void Present() override {
    if (samples_) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
      // Blitting from a multisampled to a single-sampled framebuffer resolves the samples. Only
      // colour is copied, and both rectangles have the same size, as GLES requires for a resolve.
      glBlitFramebuffer(0, 0, w_, h_, 0, 0, w_, h_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glFlush();
  }
  // Recreating the targets discards their contents and gives new framebuffer ids, so callers must
  // ask framebuffer() again afterwards.
  void Resize(int w, int h) override {
    if (w == w_ && h == h_) return;
    MakeCurrent();
    DestroyTargets();
    CreateTargets(w, h);
  }
  // Reads the single-sampled target, since glReadPixels can't read a multisampled one. With MSAA
  // on, Present has to run first or the image is stale.
  Image ReadPixels() override { return ReadFramebuffer(fbo_, w_, h_); }

 private:
  bool Fail(std::string* error, const char* what) {
    if (error) *error = std::string("headless GPU context: ") + what;
    return false;
  }
  void CreateTargets(int w, int h) {
    // Sizes below 1 are raised to 1, so a zero-sized request still gives a complete framebuffer.
    w_ = std::max(w, 1);
    h_ = std::max(h, 1);
    auto makeFbo = [&](GLuint& fbo, GLuint& color, GLuint& depth, int samples) {
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glGenRenderbuffers(1, &color);
      glBindRenderbuffer(GL_RENDERBUFFER, color);
      // A sample count of 0 gives ordinary single-sampled storage, so the same helper serves both
      // targets.
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w_, h_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
      glGenRenderbuffers(1, &depth);
      glBindRenderbuffer(GL_RENDERBUFFER, depth);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w_, h_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                depth);
    };
    // The order matters: the target made last stays bound, and that is the one that will be drawn
    // into.
    makeFbo(fbo_, color_, depth_, 0);
    if (samples_) makeFbo(msaaFbo_, msaaColor_, msaaDepth_, samples_);
  }
  // Ids are zeroed after deletion, so calling this twice, or with no multisampled target, is
  // harmless.
  void DestroyTargets() {
    for (GLuint* fb : {&fbo_, &msaaFbo_}) {
      if (*fb) glDeleteFramebuffers(1, fb);
      *fb = 0;
    }
    for (GLuint* rb : {&color_, &depth_, &msaaColor_, &msaaDepth_}) {
      if (*rb) glDeleteRenderbuffers(1, rb);
      *rb = 0;
    }
  }

  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  EGLContext ctx_ = EGL_NO_CONTEXT;
  int w_ = 0, h_ = 0, samples_ = 0;
  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
  GLuint msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
};

// ---------------------------------------------------------------------------------------------

class WindowContext final : public GpuContext {
 public:
  ~WindowContext() override {
    // The GL context goes before the window it was created for. Either may be missing if Init
    // failed.
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    render_internal::SetContextAlive(false);
    render_internal::BumpContextEpoch();
  }

  bool Init(const WindowDesc& d, std::string* error) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (error) *error = std::string("window: SDL video failed: ") + SDL_GetError();
      return false;
    }
    // EGL under X11 too, so the desktop takes the same path as a phone.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // Tries the requested sample count first, then no multisampling, so a driver that refuses MSAA
    // still gets a window.
    for (int samples : {d.msaaSamples, 0}) {
      // SDL reads these attributes when the window is created, so they are set before it on each
      // attempt.
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
      SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
      SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
      SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 1 ? 1 : 0);
      SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 1 ? samples : 0);
      Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN;
      if (d.resizable) flags |= SDL_WINDOW_RESIZABLE;
      window_ = SDL_CreateWindow(d.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 d.width, d.height, flags);
      if (window_) gl_ = SDL_GL_CreateContext(window_);
      if (gl_) break;
      // The pixel format is fixed with the window, so a failed attempt discards the window too.
      // Clearing the pointer keeps the destructor from destroying it twice.
      if (window_) SDL_DestroyWindow(window_);
      window_ = nullptr;
    }
    if (!gl_) {
      if (error) *error = std::string("window: no GLES 3.0 context: ") + SDL_GetError();
      return false;
    }
    SDL_GL_MakeCurrent(window_, gl_);
    // Swap interval applies to the current context, so this must follow SDL_GL_MakeCurrent.
    SDL_GL_SetSwapInterval(d.vsync ? 1 : 0);
    render_internal::BumpContextEpoch();
    render_internal::SetContextAlive(true);
    description = std::string("window (") + SDL_GetCurrentVideoDriver() + "): " + GlDescription();
    return true;
  }

  ContextKind kind() const override { return ContextKind::Window; }
  // Asks for the size in pixels. On a high-DPI display it can exceed the window size: a window 400
  // units wide may have 800 pixels. It is queried on each call, so user resizing is picked up.
  int width() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
  }
  int height() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
  }
  void MakeCurrent() override { SDL_GL_MakeCurrent(window_, gl_); }
  // 0 is the window's default framebuffer. SDL handles its multisampling, so no separate resolve
  // is needed in Present.
  unsigned framebuffer() const override { return 0; }
  void Present() override { SDL_GL_SwapWindow(window_); }
  void Resize(int w, int h) override { SDL_SetWindowSize(window_, w, h); }
  SDL_Window* window() const override { return window_; }
  // The back buffer: valid after drawing and before Present.
  Image ReadPixels() override { return ReadFramebuffer(0, width(), height()); }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
};

}  // namespace

// Returns null on failure, after the half-built context has been destroyed. On success the new
// context is already current on the calling thread.
std::unique_ptr<GpuContext> GpuContext::CreateHeadless(int width, int height, std::string* error,
                                                       int msaaSamples) {
  auto c = std::make_unique<HeadlessContext>();
  if (!c->Init(width, height, msaaSamples, error)) return nullptr;
  return c;
}

std::unique_ptr<GpuContext> GpuContext::CreateWindowed(const WindowDesc& desc, std::string* error) {
  auto c = std::make_unique<WindowContext>();
  if (!c->Init(desc, error)) return nullptr;
  return c;
}

}  // namespace bd
