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
