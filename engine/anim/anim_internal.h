// Internals of engine/anim shared by its sources and reached by its tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/anim/anim.h"

namespace bd::anim {

// Hemisphere fix-up for rotation keys and slopes for smooth vector keys.
void FinishCurve(AnimationCurve& c);
// Reports a key outside `allowed` as an error at its JSON location.
bool CheckKeys(const nlohmann::json& j, LoadContext& ctx,
               std::initializer_list<const char*> allowed);

// Marks on a line that repeat every `period` (when > 0) or lie there once, crossed by a move
// from `from` to `to` (either way). A mark at `from` counts only when `includeFrom`. The visit
// is in the order of the move; `visit(index, position)` returns false to stop.
// At most `cap` marks are visited, so a degenerate period cannot hang a frame.
template <class F>
void CrossMarks(const std::vector<float>& marks, float period, double from, double to,
                bool includeFrom, F&& visit, int cap = 100000) {
  if (marks.empty() || from == to) return;
  const bool periodic = period > 0;
  const int n = static_cast<int>(marks.size());
  auto inside = [&](int i, double pos) {
    // At the start only the marks of the pass that begins there count: one at the period's end
    // belongs to the pass that ended there.
    if (pos == from) return includeFrom && !(periodic && marks[i] >= period);
    return to > from ? (pos > from && pos <= to) : (pos < from && pos >= to);
  };
  const double lo = std::min(from, to), hi = std::max(from, to);
  // A mark at the period's end shares its place with the next cycle's start; one cycle of
  // margin on each side catches both.
  const long long k0 = periodic ? static_cast<long long>(std::floor(lo / period)) - 1 : 0;
  const long long k1 = periodic ? static_cast<long long>(std::floor(hi / period)) + 1 : 0;
  int visited = 0;
  if (to > from) {
    for (long long k = k0; k <= k1; ++k)
      for (int i = 0; i < n; ++i) {
        const double pos = (periodic ? k * double(period) : 0.0) + marks[i];
        if (!inside(i, pos)) continue;
        if (++visited > cap || !visit(i, pos)) return;
      }
  } else {
    for (long long k = k1; k >= k0; --k)
      for (int i = n - 1; i >= 0; --i) {
        const double pos = (periodic ? k * double(period) : 0.0) + marks[i];
        if (!inside(i, pos)) continue;
        if (++visited > cap || !visit(i, pos)) return;
      }
  }
}

}  // namespace bd::anim
