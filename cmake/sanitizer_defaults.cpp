#include <dlfcn.h>

#include <initializer_list>

// Linked into every executable of a sanitizer build, so that a plain run (ctest, the soak, a
// developer's shell) reports real faults and fails on them, without the leaks the graphics and
// sound drivers keep for the life of the process. Options in the environment still win.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1";
}

extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa\n"
         "leak:libGLX_mesa\n"
         "leak:libgallium\n"
         "leak:swrast_dri\n"
         "leak:libLLVM\n"
         "leak:libdrm\n"
         "leak:libglapi\n"
         "leak:libasound\n"
         "leak:libdbus\n"
         "leak:libSDL2\n"
         "leak:libpulse\n"
         "leak:libX11\n";
}

// The graphics driver is loaded and unloaded by EGL at run time; once unloaded, the leaks it
// keeps cannot be traced to it and no suppression can name them. Pinning the driver's libraries
// in memory keeps their frames readable, so the suppressions above apply and nothing else does.
__attribute__((constructor)) static void PinGraphicsDriver() {
  for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "libglapi.so.0",
                          "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                          "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"})
    dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
}
