/*
 * Each tag maps to a queue of clones, and a clone's active flag alone tells whether it is in use:
 * spawning activates an inactive one, and deactivating it by any route frees it. Awake builds the
 * queues, so a spawn before that finds no tag.
 */
#include "game/toolkit/pool_manager.h"

#include "engine/platform/platform.h"
#include "engine/timer/timer.h"

void PoolMananger::Awake() {
  // A later manager leaves `instance` alone but still builds its own pools.
  if (!instance) instance = bd::Ref<PoolMananger>(this);
  InstantiatePool();
}

void PoolMananger::InstantiatePool() {
  poolDictionary.clear();
  bd::Scene& scene = *object()->scene();
  bd::Object* under = parent ? parent->object() : nullptr;
  for (const Pool& pool : pools) {
    if (poolDictionary.contains(pool.tag)) {
      bd::Log("PoolMananger: a second pool with tag " + pool.tag + " is left out");
      continue;
    }
    std::deque<bd::Ref<bd::Object>> queue;
    // Without a template the tag still gets an empty queue, so spawning from it returns null
    // without the warning line.
    if (const bd::Object* original = pool.template_.get()) {
      for (int i = 0; i < pool.size; ++i) {
        bd::Object* clone = scene.Instantiate(*original, under);
        clone->SetActive(false);
        queue.emplace_back(clone);
      }
    }
    poolDictionary.emplace(pool.tag, std::move(queue));
  }
}

bd::Object* PoolMananger::SpawnFromPool(const std::string& tag, bd::Vec3 position,
                                        bd::Quat rotation) {
  auto it = poolDictionary.find(tag);
  if (it == poolDictionary.end()) {
    bd::Log("Pool with tag " + tag + " doesn't exist!");
    return nullptr;
  }
  std::deque<bd::Ref<bd::Object>>& queue = it->second;
  bd::Object* found = nullptr;
  // Rotate through the queue once: each object examined goes to the back, so the next spawn
  // starts after the one just handed out.
  for (size_t n = queue.size(); n > 0 && !found; --n) {
    // With A, B, C queued and A in use, A goes to the back and B is handed out, leaving C, A, B.
    // The count is fixed at the start, so the loop ends after one round even when all are in use.
    bd::Ref<bd::Object> front = queue.front();
    queue.pop_front();
    queue.push_back(front);
    // A pooled object destroyed by someone else is never handed out again.
    if (front && !front->activeSelf()) found = front.get();
  }
  if (!found) return nullptr;
  found->SetActive(true);
  found->transform().SetPositionAndRotation(position, rotation);
  return found;
}

void PoolMananger::DespawnToPool(const std::string& tag) {
  auto it = poolDictionary.find(tag);
  if (it == poolDictionary.end()) {
    bd::Log("Pool with tag" + tag + " doesn't exist!");
    return;
  }
  for (const bd::Ref<bd::Object>& o : it->second)
    if (o && o->activeSelf()) o->SetActive(false);
}

void PoolMananger::DelayDespawn(bd::Object* g, float delayTime) {
  if (!g) return;
  // The timer holds a reference, not the raw pointer, since the object may be destroyed during the
  // delay.
  bd::Ref<bd::Object> target(g);
  bd::TimerScheduler::Get().Once(*this, delayTime, [target] {
    if (target) target->SetActive(false);
  });
}
