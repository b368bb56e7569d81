// Private to engine/render: the GLES 3 headers and the context epoch that GPU copies check.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>

namespace bd::render_internal {

// Bumped whenever a context is created or destroyed; a GPU copy made under another epoch is
// stale and is remade (or, when the context is gone, simply forgotten).
uint64_t ContextEpoch();
void BumpContextEpoch();
bool ContextAlive();
void SetContextAlive(bool alive);

}  // namespace bd::render_internal
