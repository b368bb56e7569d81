// The 32 named layers. Indices 0 … 31; a mask has bit (1 << layer) set for each layer it takes.
#pragma once

#include <string>
#include <string_view>

namespace bd {

class Layers {
 public:
  // -1 when the name is unknown.
  static int NameToLayer(std::string_view name);
  static std::string LayerToName(int layer);  // "" when unnamed
  static void SetName(int layer, std::string name);
  // The mask of the named layers; unknown names add nothing.
  template <class... N>
  static unsigned GetMask(N... names) {
    unsigned m = 0;
    ((m |= MaskOf(names)), ...);
    return m;
  }
  static constexpr unsigned kAll = 0xffffffffu;
  static constexpr int kIgnoreRaycast = 2;
  static constexpr unsigned kDefaultRaycastMask = ~(1u << kIgnoreRaycast);

 private:
  static unsigned MaskOf(std::string_view name) {
    int l = NameToLayer(name);
    return l < 0 ? 0u : (1u << l);
  }
};

}  // namespace bd
