// Internals shared by the UI sources (and reachable from tests through the private include path).
#pragma once

#include <vector>

#include "engine/ui/ui.h"

namespace bd::ui_internal {

// Scene order of an object: its path of sibling indices, compared lexicographically.
std::vector<int> OrderKey(const Object* o);

// Visits the active objects drawn by `canvas` in hierarchy (draw) order: the canvas object and
// its descendants, leaving out nested canvases that sort on their own. `enter(o)` returns false
// to skip o's subtree; `leave(o)` runs after o's subtree.
template <class Enter, class Leave>
void WalkCanvas(const Canvas& canvas, Enter&& enter, Leave&& leave) {
  struct Rec {
    static void Go(Object* o, const Canvas& root, Enter& en, Leave& lv) {
      if (!o->activeInHierarchy()) return;
      if (o != root.object())
        if (const Canvas* c = o->GetComponent<Canvas>(); c && c->enabled() && c->overrideSorting)
          return;
      if (!en(o)) return;
      for (size_t i = 0; i < o->children().size(); ++i) Go(o->children()[i].get(), root, en, lv);
      lv(o);
    }
  };
  Rec::Go(canvas.object(), canvas, enter, leave);
}

}  // namespace bd::ui_internal
