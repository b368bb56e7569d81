// Pools of pre-cloned scene objects keyed by a tag, so that effects show without cloning during
// play. Pooled objects are cloned once, when the pool manager is created, live as long as it
// does and are only activated and deactivated; a spawned object returns to its pool by being
// deactivated (by its owner, by DespawnToPool or by DelayDespawn).
// Depends on engine/scene, engine/timer (delayed despawns), engine/assets (the Pool field) and
// engine/platform (warning lines).
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "engine/math/math.h"

class PoolMananger : public bd::Component {
 public:
  struct Pool {
    std::string tag;
    bd::Ref<bd::Object> template_;  // "template" in templates: the object to clone
    int size = 0;
  };

  // The first pool manager created that still exists.
  static inline bd::Ref<PoolMananger> instance;

  bd::Ref<bd::Transform> parent;  // parent of every clone; empty: the scene root
  std::vector<Pool> pools;
  std::unordered_map<std::string, std::deque<bd::Ref<bd::Object>>> poolDictionary;

  PoolMananger() = default;
  // A clone builds its own pools on creation.
  PoolMananger(const PoolMananger& o) : bd::Component(o), parent(o.parent), pools(o.pools) {}

  void Awake() override;

  // Clones every pool's template `size` times under `parent`, inactive. A second pool with a tag
  // already built is reported and left out.
  void InstantiatePool();
  // The next inactive object of the pool, activated and placed (world position and rotation);
  // null for an unknown tag (with a warning line) or when every object is in use.
  bd::Object* SpawnFromPool(const std::string& tag, bd::Vec3 position, bd::Quat rotation);
  // Deactivates every object of the pool.
  void DespawnToPool(const std::string& tag);
  // Deactivates `g` after `delayTime` seconds of scaled game time, unless this manager is gone.
  void DelayDespawn(bd::Object* g, float delayTime);
};
