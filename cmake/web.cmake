# The web build's libraries. BD_WEB_DEPS is the prefix tools/web/build-deps.sh fills: Bullet and
# FreeType built with emscripten from Debian's sources, and the header-only libraries' headers.
# GLES 3 (as WebGL 2) and EGL's absence are emscripten's; there is no SDL on the web: the browser
# is the window, the input and the audio device (engine/*/…_web.cpp, app/web/).
if(NOT BD_WEB_DEPS OR NOT EXISTS ${BD_WEB_DEPS}/.complete)
  message(FATAL_ERROR "BD_WEB_DEPS must name a prefix built by tools/web/build-deps.sh (./web.sh does both)")
endif()

add_library(glm::glm INTERFACE IMPORTED)
target_include_directories(glm::glm SYSTEM INTERFACE ${BD_WEB_DEPS}/include)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${BD_WEB_DEPS}/include)
add_library(Freetype::Freetype STATIC IMPORTED)
set_target_properties(Freetype::Freetype PROPERTIES
  IMPORTED_LOCATION ${BD_WEB_DEPS}/lib/libfreetype.a
  INTERFACE_INCLUDE_DIRECTORIES ${BD_WEB_DEPS}/include/freetype2)
set(BULLET_INCLUDE_DIRS ${BD_WEB_DEPS}/include/bullet)
set(BULLET_LIBRARIES
  ${BD_WEB_DEPS}/lib/libBulletDynamics.a
  ${BD_WEB_DEPS}/lib/libBulletCollision.a
  ${BD_WEB_DEPS}/lib/libLinearMath.a)

# Exceptions are caught (template and preference parsing report errors through them).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
