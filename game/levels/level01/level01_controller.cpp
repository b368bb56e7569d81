/*
 * Plays the burger level from tap to level end. A tap reaches Level1Controller::Update, which has
 * the plate make a slice, sends it flying to the Hamburger and ticks it off in FoodMenuMessage;
 * the completed order adds the top bun and, after a delay, has Level1Girl eat. Insects travel with
 * this flow: a picked slice takes along those above it and turns dirty, the next slice to land
 * squashes them and marks the burger, and that mark decides the girl's reaction. References held
 * by delayed callbacks are checked before use, since the objects may be gone by then.
 */
#include "game/levels/level01/level01_controller.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/assets/fields.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/game_state.h"
#include "game/core/level_end.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

namespace {

constexpr float kArcHeight = 1.2f;
constexpr float kFlyTime = 0.4f;
constexpr float kInsectBox = 0.2f;  // half width of the box swept down from an insect
constexpr float kMenuLinger = 1.2f;
constexpr float kMenuShrink = 0.4f;
// Counted from the completed order, when the last slice and the top bun have just taken off. It
// has to stay above kFlyTime: an insect under either of them marks the burger on landing, and that
// must happen before the girl judges it.
constexpr float kEatDelay = 1.2f;
constexpr float kPassDelay = 1.2f;
// Matches the numbered cases in ConvertIntToFoodType; the menu's sprites are listed in the same
// order.
constexpr int kMenuSize = 6;
constexpr int kMaxOrderLines = 4;

}  // namespace

// ---- Food -------------------------------------------------------------------------------------

void Food::SetDirty(bool isDirty, CockroachMode* mode) {
  // The flag and the insect list are separate: without an insect just the flag changes, and
  // clearing the flag leaves the list as it was. An insect is listed once.
  _isDirty = isDirty;
  if (!mode) return;
  for (const auto& m : _cockroachModes)
    if (m.get() == mode) return;
  _cockroachModes.emplace_back(mode);
}

void Food::UpdatPosByPath(bool vibrate, float arcHeight, bd::Vec3 pos, float duration,
                          Callback onComplete, int resolution) {
  const bool isTop = foodType == FoodType::BurgerTop;
  MoveObject::UpdatPosByPath(
      vibrate, arcHeight, pos, duration,
      [isTop, onComplete = std::move(onComplete)] {
        if (isTop) bd::Log("AAA");
        if (onComplete) onComplete();
      },
      resolution);
}

// ---- FoodPlate --------------------------------------------------------------------------------

void FoodPlate::Awake() {
  // Empty references go first because the comparison dereferences both sides. The order from
  // lowest to highest is what GetTopTrans relies on when it searches from the back.
  std::erase_if(modes, [](const bd::Ref<bd::Transform>& m) { return !m; });
  std::stable_sort(modes.begin(), modes.end(),
                   [](const auto& a, const auto& b) { return a->position().y < b->position().y; });
}

void FoodPlate::OnTriggerEnter(bd::Collider& other) {
  if (!other.object()->CompareTag("NotGood")) return;
  bd::Transform* t = &other.object()->transform();
  // An insect can be reported more than once; a single entry lets one exit remove it completely.
  // Being listed means near the plate, not on its top slice, which PickFood tests separately.
  for (const auto& c : cockroachs)
    if (c.get() == t) return;
  cockroachs.emplace_back(t);
}

void FoodPlate::OnTriggerExit(bd::Collider& other) {
  if (!other.object()->CompareTag("NotGood")) return;
  bd::Transform* t = &other.object()->transform();
  // References to insects destroyed in the meantime are swept out as well.
  std::erase_if(cockroachs, [t](const bd::Ref<bd::Transform>& c) { return !c || c.get() == t; });
}

bd::Transform* FoodPlate::GetTopTrans() const {
  // A slice model that has been taken is merely switched off, so the highest active one is the
  // top. With five models and the upper two off, the third from the bottom is returned; with all
  // off the plate is empty.
  for (auto it = modes.rbegin(); it != modes.rend(); ++it)
    if (*it && (*it)->object()->activeSelf()) return it->get();
  return nullptr;
}

Food* FoodPlate::CreateFood(bd::Transform& mode) {
  if (!perfab) {
    bd::Log("Level1: plate \"" + object()->name() + "\" has no slice template (perfab)");
    return nullptr;
  }
  // The clone becomes a sibling of the plate, not a child, so the plate's own shake and squash do
  // not carry over to it.
  bd::Object* clone = engine()->scene().Instantiate(*perfab, object()->parent());
  clone->transform().SetPositionAndRotation(mode.position(), mode.rotation());
  clone->SetActive(true);
  Food* food = clone->GetComponent<Food>();
  if (!food) bd::Log("Level1: the slice template of \"" + object()->name() + "\" has no Food");
  return food;
}

// Refills the plate, since the active flags are the sole record of what has been taken.
void FoodPlate::ShowAllMode() {
  for (auto& m : modes)
    if (m) m->object()->SetActive(true);
}

Food* FoodPlate::PickFood() {
  if (!IsCanPick) return nullptr;
  bd::Transform* topModel = GetTopTrans();
  if (!topModel) return nullptr;
  // The slice is made before its model is hidden, so a failure here costs the plate nothing. The
  // model must also stay active until the insects have been tested, because the box sweep looks
  // for its collider; it is switched off last.
  Food* food = CreateFood(*topModel);
  if (!food) return nullptr;
  if (!cockroachs.empty()) {
    // A copy: picking an insect up switches its collider off, and its trigger exit edits the
    // list there and then.
    const auto listed = cockroachs;
    const unsigned mask = bd::Layers::GetMask("Ignore Raycast");
    std::vector<CockroachMode*> riders;
    for (const auto& c : listed) {
      if (!c || !CheakCockroachOnTheTop(*c, kInsectBox, *topModel, mask)) continue;
      if (auto* insect = c->object()->GetComponent<CockroachMode>()) riders.push_back(insect);
    }
    // PickUp has to come before the insects are put on the slice. It treats the current parent as
    // the track and moves the insect out of it, so in the other order it would take the insect off
    // the slice again.
    for (auto* insect : riders) insect->PickUp();
    AddCockroachsToFood(*food, riders);
  }
  topModel->object()->SetActive(false);
  return food;
}

bd::Transform* FoodPlate::CheakCockroachOnTheTop(bd::Transform& cockroachTran, float radis,
                                                 bd::Transform& targetTran, unsigned mask) const {
  bd::PhysicsWorld* physics = bd::PhysicsWorld::Of(engine());
  if (!physics) return nullptr;
  // The box has half sizes 0.2, 0.4 and 0.2 for a radis of 0.2 and is swept 4 units down. All hits
  // are searched, not just the nearest, so another collider in between does not hide the model.
  const auto hits = physics->BoxCastAll(cockroachTran.position(), {radis, 2 * radis, radis},
                                        {0, -1, 0}, cockroachTran.rotation(), 4.0f, mask);
  for (const auto& h : hits)
    if (h.collider && &h.collider->object()->transform() == &targetTran) return &cockroachTran;
  return nullptr;
}

void FoodPlate::AddCockroachsToFood(Food& food, const std::vector<CockroachMode*>& cockroachModes) {
  bd::Random& random = bd::Random::Global();
  for (CockroachMode* insect : cockroachModes) {
    bd::Transform& t = insect->transform();
    // The world pose is kept, so the jump starts where the insect was crawling and ends in the
    // slice's local space, following it through its flight.
    insect->object()->SetParent(food.object(), true);
    // Half the height is the same rise AddFoodSlice allows per slice, so the insect sits where the
    // next slice will land. The small random shift keeps several insects from ending on exactly
    // the same spot.
    const bd::Vec3 onTop{random.Range(0.001f, 0.01f), food.height * 0.5f,
                         random.Range(0.001f, 0.01f)};
    bd::TweenEngine::Get().LocalJump(t, onTop, 1.2f, 1, 0.3f);
    food.SetDirty(true, insect);
    bd::Log("Level1: a cockroach rides off on a slice");
  }
}

// ---- Hamburger --------------------------------------------------------------------------------

void Hamburger::Show() {
  if (!down) {
    bd::Log("Level1: the burger has no bottom bun");
    return;
  }
  // The bottom bun is put in place at once and then goes through AddFoodSlice like the others, so
  // that it is listed, counts towards height and is what the first picked slice lands on.
  down->UpdateWithOutTween(false, {0, height / 2, 0});
  AddFoodSlice(*down);
}

Food* Hamburger::GetTopFoodSlide() const {
  for (auto it = foods.rbegin(); it != foods.rend(); ++it)
    if (*it) return it->get();
  return nullptr;
}

void Hamburger::AddFoodSlice(Food& food) {
  for (const auto& f : foods)
    if (f.get() == &food) return;
  // Read before the new slice is listed, or the slice would find itself. Each flight keeps its own
  // slice below, so several slices in the air at once still squash the right insects.
  bd::Ref<Food> below(GetTopFoodSlide());
  foods.emplace_back(&food);
  // The resting place is half the summed heights: starting from 0, slices of 0.2 and 0.3 put the
  // next one at 0.25. It is computed before this slice's own height is added.
  const bd::Vec3 target = transform().TransformPoint({0, height / 2, 0});
  bd::Ref<Hamburger> self(this);
  bd::Ref<Food> landed(&food);
  food.UpdatPosByPath(
      true, kArcHeight, target, kFlyTime,
      [self, below, landed] {
        if (below && below->IsDirty()) {
          for (const auto& insect : below->cockroachModes())
            if (insect) insect->KillEffect();
          if (self) self->IsHaveOther = true;
        }
        VibratorManager::Trigger(1);
        // A soft squash as the slice lands on the stack.
        if (landed)
          bd::TweenEngine::Get().PunchScale(landed->transform(), {0.12f, -0.3f, 0.12f}, 0.25f, 6);
      },
      10);
  if (addFoodSliceAction) addFoodSliceAction();
  // Added at take-off rather than on landing, so a slice sent while this one is still flying gets
  // the place above it.
  height += food.height;
}

void Hamburger::FinshTop(std::function<void()> callback) {
  (void)callback;  // the bun's landing is reported by AddFoodSlice's arrival rule instead
  if (!top) {
    bd::Log("Level1: the burger has no top bun");
    return;
  }
  // Joining the burger with its world pose kept lets the bun fly from where it lies, and later go
  // to the girl's hand with the rest.
  top->object()->SetParent(object(), true);
  AddFoodSlice(*top);
  // Set as the bun takes off, not when it lands. The bun also covers the last picked slice, so
  // insects riding on that one are squashed too.
  IsOver = true;
}

void Hamburger::PlayEffect() {
  VibratorManager::Trigger(1);
  // Hidden, not destroyed: EatHamburger still reads IsHaveOther after this step.
  object()->SetActive(false);
}

// Corrects the list and the height alone; neither this slice nor those above it are moved. A slice
// that is not listed leaves the height untouched.
void Hamburger::RemoveFoodSlide(Food& food) {
  auto it =
      std::find_if(foods.begin(), foods.end(), [&](const auto& f) { return f.get() == &food; });
  if (it == foods.end()) return;
  foods.erase(it);
  height -= food.height;
}

// ---- FoodItemUi -------------------------------------------------------------------------------

void FoodItemUi::Show(int count, const bd::SpriteRef* sprite) {
  if (sprite && image) image->SetSprite(*sprite);
  // Picks beyond the order drive the count below 0, and such a line still reads as done. Without a
  // sprite the icon set earlier stays, which is how FinshFood updates just the figure.
  const bool done = count <= 0;
  if (okImage) okImage->SetEnabled(done);
  if (_text) {
    _text->SetEnabled(!done);
    if (!done) _text->SetText(std::to_string(count));
  }
  if (countBadge) countBadge->SetActive(!done);
}

void FoodItemUi::Hide() {
  object()->SetActive(false);
}

// ---- FoodMenuMessage --------------------------------------------------------------------------

Food::FoodType FoodMenuMessage::ConvertIntToFoodType(int index) {
  switch (index) {
    case 0:
      return Food::FoodType::Bacon;
    case 1:
      return Food::FoodType::Cheese;
    case 2:
      return Food::FoodType::Cutlet;
    case 3:
      return Food::FoodType::Onion;
    case 4:
      return Food::FoodType::Salad;
    case 5:
      return Food::FoodType::PepperRead;
    default:
      return Food::FoodType::BurgerTop;
  }
}

int FoodMenuMessage::ConvertFoodTypeToInt(Food::FoodType foodType) {
  // Searches the other conversion instead of repeating its table, so the two cannot disagree.
  // Types that are not on the menu, such as BurgerTop, give -1.
  for (int i = 0; i < kMenuSize; ++i)
    if (ConvertIntToFoodType(i) == foodType) return i;
  return -1;
}

std::vector<FoodMenuMessage::FoodInfo> FoodMenuMessage::GetFoodInfoMenu(int spriteCount,
                                                                        bd::Random& random) {
  std::vector<FoodInfo> menu;
  int remaining = kMaxOrderLines;
  for (int i = 0; i < spriteCount; ++i) {
    int c = random.Range(0, 3);  // drawn for every index, so the draws line up across seeds
    if (remaining == 0) continue;
    // If nothing has been chosen by the last index, its draw is repeated from 1 upwards, so an
    // order has at least one line whenever there is a sprite; an empty order could not be
    // completed by picking. In general, draws of 1, 2, 0, 1, 1, 2 give lines for indices 0, 1, 3
    // and 4, and the last draw is dropped because four lines are full.
    if (c == 0 && menu.empty() && i == spriteCount - 1) c = random.Range(1, 3);
    if (c == 0) continue;
    menu.emplace_back(ConvertIntToFoodType(i), c);
    --remaining;
  }
  return menu;
}

void FoodMenuMessage::Awake() {
  // A wrong number is logged but does not stop the level: with four sprites the order is drawn
  // from the first four ingredients.
  if (static_cast<int>(sprites.size()) != kMenuSize)
    bd::Log("Level1: the menu needs " + std::to_string(kMenuSize) + " ingredient sprites, has " +
            std::to_string(sprites.size()));
  HideAll();
}

const bd::SpriteRef* FoodMenuMessage::GetSpriteByFoodType(Food::FoodType foodType) const {
  const int i = ConvertFoodTypeToInt(foodType);
  return i >= 0 && i < static_cast<int>(sprites.size()) ? &sprites[static_cast<size_t>(i)]
                                                        : nullptr;
}

void FoodMenuMessage::HideAll() {
  for (auto& line : foodItemUis)
    if (line) line->Hide();
}

void FoodMenuMessage::RequestMenu(std::function<void()> callback) {
  finshCallBack = std::move(callback);
  _menu.clear();
  _menu = GetFoodInfoMenu(static_cast<int>(sprites.size()), bd::Random::Global());
  ApplyMenu();
  // The bubble pops up with its order.
  bd::TweenEngine& tw = bd::TweenEngine::Get();
  // A tween still running on the bubble would fight the pop-up over the same scale, so it is ended
  // before the small starting scale is set.
  tw.Kill(transform());
  object()->SetActive(true);
  transform().SetLocalScale({0.2f, 0.2f, 0.2f});
  tw.Scale(transform(), 1.0f, 0.35f).SetEase(bd::Ease::kOutBack);
}

void FoodMenuMessage::ApplyMenu() {
  for (size_t a = 0; a < foodItemUis.size(); ++a) {
    FoodItemUi* line = foodItemUis[a].get();
    if (!line) continue;
    if (a < _menu.size()) {
      line->Show(_menu[a].count, GetSpriteByFoodType(_menu[a].foodType));
      line->object()->SetActive(true);
    } else {
      line->Hide();
    }
  }
  // Arms the completion call for the new order; it stands before the early return so that it also
  // happens when the template's own layout is kept.
  _isFinsh = false;
  if (lineSpacing <= 0) return;
  const size_t shown = std::min(_menu.size(), foodItemUis.size());
  for (size_t a = 0; a < shown; ++a) {
    auto* rt =
        foodItemUis[a] ? dynamic_cast<bd::RectTransform*>(&foodItemUis[a]->transform()) : nullptr;
    if (!rt) continue;
    // Centres the row: three lines at a spacing of 100 sit at -100, 0 and 100, and the bubble
    // becomes 340 wide. shown is at least 1 inside the loop, so the unsigned subtraction cannot
    // wrap.
    rt->SetAnchoredPosition({(static_cast<float>(a) - (shown - 1) * 0.5f) * lineSpacing, 0});
  }
  if (bubble) bubble->SetSizeDelta({shown * lineSpacing + 40, bubble->sizeDelta().y});
}

void FoodMenuMessage::FinshFood(Food::FoodType foodType) {
  // Stays -1 when the ingredient was not ordered; the slice is then on the burger all the same,
  // but no line reacts.
  int changed = -1;
  for (size_t i = 0; i < _menu.size(); ++i) {
    if (_menu[i].foodType != foodType) continue;
    --_menu[i].count;
    changed = static_cast<int>(i);
    break;
  }
  for (size_t a = 0; a < foodItemUis.size(); ++a) {
    FoodItemUi* line = foodItemUis[a].get();
    if (!line) continue;
    if (a < _menu.size())
      line->Show(_menu[a].count);
    else
      line->Hide();
  }
  // The order may have more lines than the template has rows, so the index is checked against the
  // rows as well.
  if (changed >= 0 && changed < static_cast<int>(foodItemUis.size()) && foodItemUis[changed]) {
    bd::Transform& t = foodItemUis[changed]->transform();
    bd::TweenEngine::Get().Kill(t);
    // Back to full size first, so a quick second pick does not take a half-finished punch as its
    // resting scale.
    t.SetLocalScale({1, 1, 1});
    bd::TweenEngine::Get().PunchScale(t, {0.35f, 0.35f, 0}, 0.3f, 6);
  }
  if (_isFinsh) return;
  for (const auto& info : _menu)
    if (info.count > 0) return;
  // Set before the callback runs, so neither a further pick nor a call from inside the callback
  // reports the order again. With Cheese 2 and Onion 1, it is reached on the pick that brings the
  // last count to 0, and later extras stop at the check above.
  _isFinsh = true;
  if (finshCallBack) finshCallBack();
  bd::TimerScheduler::Get().Once(*this, kMenuLinger, [this] {
    bd::TweenEngine::Get()
        .Scale(transform(), 0.0f, kMenuShrink)
        .SetEase(bd::Ease::kInBack)
        .OnComplete([obj = bd::Ref<bd::Object>(object())] {
          if (obj) obj->SetActive(false);
        });
  });
}

// ---- Level1Girl -------------------------------------------------------------------------------

void Level1Girl::Awake() {
  _animator = object()->GetComponent<bd::Animator>();
  _animatorEvent = object()->GetComponent<AnimatorEvent>();
  _passHash = bd::Animator::StringToHash("IsPass");
  if (!hand) return;
  // The burger sits upright in the palm, not along the hand's bone.
  bd::Object* hold = engine()->scene().CreateObject("BurgerHold", hand->object());
  hold->transform().SetLocalPosition(holdPosition);
  hold->transform().SetLocalEulerAngles(holdRotation);
  // From here on hand means the new holder, so EatHamburger can aim at a local position near zero
  // without knowing about the bone. Without a hand the burger is not moved, but the later eating
  // steps still run.
  hand = &hold->transform();
}

void Level1Girl::EatHamburger(Hamburger& hamburger, std::function<void()> callBack) {
  // The three steps call each other backwards: exit runs mark, and mark runs start. If exit is the
  // first to come, the burger is still taken, then hidden, then judged, in that order, and the
  // callback follows. This relies on each step running just once, so that a key event arriving
  // late does nothing.
  if (_animator) _animator->CrossFade("Eat", 0.2f);
  bd::Ref<Level1Girl> self(this);
  bd::Ref<Hamburger> burger(&hamburger);
  // Each step runs at its key event or, should the cross-fade be cut short and the event never
  // come, after the fallback; the later steps first take any earlier one that was skipped.
  auto start = OnceOrAfter(*this, eatFallback, [self, burger] {
    if (!self || !burger || !self->hand) return;
    bd::Transform& t = burger->transform();
    t.object()->SetParent(self->hand->object(), true);
    bd::TweenEngine& tw = bd::TweenEngine::Get();
    tw.LocalMove(t, {0, self->holdLift, 0}, 0.2f);
    tw.LocalRotate(t, bd::math::kIdentity, 0.2f);
    // The scale is read after the change of parent, which has altered the local scale to keep the
    // world size; holdScale is therefore relative to the size seen on screen.
    tw.Scale(t, t.localScale() * self->holdScale, 0.2f);
  });
  auto mark = OnceOrAfter(*this, eatFallback, [start, burger]() mutable {
    start();
    if (burger) burger->PlayEffect();
  });
  auto exit = OnceOrAfter(*this, eatFallback,
                          [self, burger, mark, callBack = std::move(callBack)]() mutable {
                            mark();
                            // The reaction comes from the mark the landing slices left on the
                            // burger. A burger that no longer exists counts as a good one.
                            if (self) self->PlayEffect(!(burger && burger->IsHaveOther));
                            if (callBack) callBack();
                          });
  if (_animatorEvent)
    _animatorEvent->RegistorEvent(start, mark, exit);
  else
    bd::Log("Level1: the girl has no AnimatorEvent; eating runs on its fallback");
}

void Level1Girl::PlayEffect(bool isHapply) {
  if (_animator) _animator->SetBool(_passHash, isHapply);
  // Shared by both reactions. The callbacks below copy the references because girlFace may call
  // them after this method has returned; without a face they run at once.
  auto show = [](const bd::Ref<bd::Object>& o) {
    if (!o) return;
    o->SetActive(true);
    if (auto* ps = o->GetComponent<bd::ParticleEffect>()) ps->Play();
  };
  if (isHapply) {
    VibratorManager::Trigger(4);
    auto done = [show, e = happlyEffect, burst = happlyBurst] {
      show(e);
      show(burst);
    };
    if (girlFace)
      girlFace->ShowHapply(0.3f, done);
    else
      done();
  } else {
    VibratorManager::Trigger(3);
    auto done = [show, sad = sadEffect, e = effect] {
      show(sad);
      show(e);
    };
    if (girlFace)
      girlFace->ShowHate(0.4f, done);
    else
      done();
  }
}

// ---- Level1Controller -------------------------------------------------------------------------

void Level1Controller::Start() {
  bd::Log("获取汉堡");
  if (!targetHamburger || !foodMenuMessage || !level1Girl)
    bd::Log("Level1: the controller needs foodMenuMessage, targetHamburger and level1Girl");
  // The bottom bun must be in the stack before picks arrive, as it is what the first slice lands
  // on.
  if (targetHamburger) targetHamburger->Show();
  IsFinsh = false;
  bd::Ref<Level1Controller> self(this);
  if (foodMenuMessage)
    foodMenuMessage->RequestMenu([self] {
      if (self) self->OnOrderComplete();
    });
}

void Level1Controller::OnDisable() {
  // Afterwards PickFrom turns picks away at its first check, and enabling the controller again
  // does not bring the reference back.
  targetHamburger = {};
}

void Level1Controller::Update() {
  // The checks below run in a fixed order: the first tap may start play, then the state is tested,
  // so the same press passes on to the plates. Taps on the interface are dropped before the ray is
  // cast.
  bd::Input& in = engine()->input();
  // The press that starts the level also picks when it lands on a plate.
  StartOnFirstTap(engine(), levelItem.get());
  if (!GameState::IsStateStart() || !in.GetMouseButtonDown(0)) return;
  if (levelItem && levelItem->IsRaycastUI()) return;
  if (IsFinsh) return;  // the order is served: taps do nothing until the level is gone
  bd::Camera* cam = bd::Camera::main();
  bd::PhysicsWorld* physics = bd::PhysicsWorld::Of(engine());
  if (!cam || !physics) return;
  const bd::Ray ray = cam->ScreenPointToRay(in.mousePosition());
  bd::RaycastHit hit;
  // Solid colliders only: the plates' insect volumes are triggers and must not catch taps.
  if (!physics->Raycast(ray.origin, ray.direction, &hit, bd::kInfinity,
                        bd::Layers::GetMask("TargetRaycast"), bd::QueryTriggers::kIgnore) ||
      !hit.collider)
    return;
  // The plate component has to sit on the same object as the collider that was hit; parents are
  // not searched.
  if (auto* plate = hit.collider->object()->GetComponent<FoodPlate>()) PickFrom(*plate);
}

void Level1Controller::PickFrom(FoodPlate& plate) {
  if (IsFinsh || !targetHamburger || !foodMenuMessage) return;
  // Null covers a plate that may not be picked, one with no slices left and one without a usable
  // template; the player sees the same shake for each.
  Food* food = plate.PickFood();
  bd::TweenEngine& tw = bd::TweenEngine::Get();
  if (!food) {
    // An empty plate answers with a shake, nothing else.
    tw.Kill(plate.transform(), true);
    tw.ShakePosition(plate.transform(), {0.06f, 0, 0}, 0.25f, 20);
    return;
  }
  VibratorManager::Trigger(1);
  tw.Kill(plate.transform(), true);
  tw.PunchScale(plate.transform(), {0.08f, -0.08f, 0.08f}, 0.2f, 6);
  // As a child of the burger the slice goes along to the girl's hand and is hidden together with
  // it.
  food->object()->SetParent(targetHamburger->object(), true);
  // Must come before FinshFood. The pick that completes the order makes FinshFood call
  // OnOrderComplete, which adds the top bun at once; the last slice has to be in the stack by
  // then, or the bun would land beneath it.
  targetHamburger->AddFoodSlice(*food);
  foodMenuMessage->FinshFood(food->foodType);
}

void Level1Controller::OnOrderComplete() {
  // Set first, so no further slice can be picked while the bun flies and the girl eats.
  IsFinsh = true;
  bd::Log("汉堡完成！");
  bd::Ref<Level1Controller> self(this);
  // Despite standing first, this body runs after FinshTop below: the bun takes off at 0 s, lands
  // at 0.4 s, eating starts at 1.2 s, and the level passes 1.2 s after the eating callback.
  bd::TimerScheduler::Get().Once(*this, kEatDelay, [self] {
    if (!self || !self->level1Girl || !self->targetHamburger) {
      // Nothing to eat with: the level still ends.
      LevelEnd::Pass("Level1");
      return;
    }
    VibratorManager::Trigger(2);
    self->level1Girl->EatHamburger(*self->targetHamburger, [self] {
      if (!self) return;
      bd::TimerScheduler::Get().Once(*self, kPassDelay, [] { LevelEnd::Pass("Level1"); });
    });
  });
  if (targetHamburger) targetHamburger->FinshTop();
}

void RegisterLevel1() {
  // The names given here and below are the keys level data uses, so renaming one breaks the data
  // that has it. Run-time state, such as the burger's list and height, is left out on purpose of
  // being built anew during play.
  RegisterLevel1Cockroach();
  bd::Registry& r = bd::Registry::Get();
  r.Register<Food>("Food")
      .Inherits<MoveObject>()
      .Field("height", &Food::height)
      .Field("foodType", &Food::foodType);
  r.Register<FoodPlate>("FoodPlate")
      .Field("modes", &FoodPlate::modes)
      .Field("IsCanPick", &FoodPlate::IsCanPick)
      .Field("perfab", &FoodPlate::perfab);
  r.Register<Hamburger>("Hamburger").Field("down", &Hamburger::down).Field("top", &Hamburger::top);
  r.Register<FoodItemUi>("FoodItemUi")
      .Field("image", &FoodItemUi::image)
      .Field("_text", &FoodItemUi::_text)
      .Field("okImage", &FoodItemUi::okImage)
      .Field("countBadge", &FoodItemUi::countBadge);
  r.Register<FoodMenuMessage>("FoodMenuMessage")
      .Field("sprites", &FoodMenuMessage::sprites)
      .Field("foodItemUis", &FoodMenuMessage::foodItemUis)
      .Field("lineSpacing", &FoodMenuMessage::lineSpacing)
      .Field("bubble", &FoodMenuMessage::bubble);
  r.Register<Level1Girl>("Level1Girl")
      .Field("hand", &Level1Girl::hand)
      .Field("holdPosition", &Level1Girl::holdPosition)
      .Field("holdRotation", &Level1Girl::holdRotation)
      .Field("holdScale", &Level1Girl::holdScale)
      .Field("holdLift", &Level1Girl::holdLift)
      .Field("girlFace", &Level1Girl::girlFace)
      .Field("happlyEffect", &Level1Girl::happlyEffect)
      .Field("sadEffect", &Level1Girl::sadEffect)
      .Field("effect", &Level1Girl::effect)
      .Field("happlyBurst", &Level1Girl::happlyBurst)
      .Field("eatFallback", &Level1Girl::eatFallback);
  r.Register<Level1Controller>("Level1Controller")
      .Field("foodMenuMessage", &Level1Controller::foodMenuMessage)
      .Field("targetHamburger", &Level1Controller::targetHamburger)
      .Field("level1Girl", &Level1Controller::level1Girl)
      .Field("levelItem", &Level1Controller::levelItem);
}
