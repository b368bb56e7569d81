// Level 1, the hamburger order: a girl orders up to four ingredients; each tap on a plate flies
// its top slice in an arc onto the burger; when the order is complete the top bun closes it and
// she eats it, happily, or with disgust when a cockroach rode a slice onto the burger and was
// squashed there. The level always passes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/engine.h"
#include "engine/math/math.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/core/level.h"
#include "game/levels/level01/cockroach.h"
#include "game/toolkit/character_events.h"
#include "game/toolkit/move_object.h"

// One slice of the burger (an ingredient or a bun).
class Food : public MoveObject {
 public:
  enum class FoodType : int32_t {
    BurgerTop = 0,
    Bacon = 1,
    Onion = 2,
    Cheese = 3,
    Salad = 4,
    PepperRead = 5,
    Cutlet = 6,
    BurgerDown = 7,
  };

  float height = 2;  // stacking height: the next slice lands height / 2 above this one
  FoodType foodType = FoodType::BurgerTop;

  bool IsDirty() const { return _isDirty; }
  const std::vector<bd::Ref<CockroachMode>>& cockroachModes() const { return _cockroachModes; }
  void SetDirty(bool isDirty, CockroachMode* mode);

  // The arc move; the top bun logs "AAA" when it lands.
  void UpdatPosByPath(bool vibrate, float arcHeight, bd::Vec3 pos, float duration,
                      Callback onComplete = {}, int resolution = 10) override;

 private:
  bool _isDirty = false;
  std::vector<bd::Ref<CockroachMode>> _cockroachModes;
};

// A plate with a stack of slice models; a tap takes the top one as a new Food.
class FoodPlate : public bd::Component {
 public:
  std::vector<bd::Ref<bd::Transform>> modes;  // lowest first once awake
  bool IsCanPick = false;
  bd::Ref<bd::Object> perfab;                      // the Food cloned for each slice taken
  std::vector<bd::Ref<bd::Transform>> cockroachs;  // insects inside the plate's trigger

  void Awake() override;
  void OnTriggerEnter(bd::Collider& other) override;
  void OnTriggerExit(bd::Collider& other) override;

  Food* PickFood();
  bd::Transform* GetTopTrans() const;
  Food* CreateFood(bd::Transform& mode);
  void ShowAllMode();
  // `cockroachTran` when a box swept down from the insect touches `targetTran` on `mask`.
  bd::Transform* CheakCockroachOnTheTop(bd::Transform& cockroachTran, float radis,
                                        bd::Transform& targetTran, unsigned mask) const;
  void AddCockroachsToFood(Food& food, const std::vector<CockroachMode*>& cockroachModes);
};

// The burger being built on its board, bottom bun first.
class Hamburger : public bd::Component {
 public:
  std::vector<bd::Ref<Food>> foods;
  float height = 0;
  bd::Ref<Food> down;
  bd::Ref<Food> top;
  std::function<void()> addFoodSliceAction;
  bool IsOver = false;
  bool IsHaveOther = false;  // a cockroach was squashed in it

  void Show();
  void AddFoodSlice(Food& food);
  void FinshTop(std::function<void()> callback = {});
  void PlayEffect();
  Food* GetTopFoodSlide() const;
  void RemoveFoodSlide(Food& food);
  bd::Vec3 GetTopPos() const { return {0, height / 2, 0}; }
};

// One line of the order bubble: an icon with its count or, once served, a tick.
class FoodItemUi : public bd::Component {
 public:
  bd::Ref<bd::UIImage> image;
  bd::Ref<bd::Text> _text;
  bd::Ref<bd::UIImage> okImage;
  bd::Ref<bd::Object> countBadge;  // the round badge behind the count, shown with it

  void Show(int count, const bd::SpriteRef* sprite = nullptr);
  void Hide();
};

// The order and its bubble.
class FoodMenuMessage : public bd::Component {
 public:
  struct FoodInfo {
    Food::FoodType foodType = Food::FoodType::BurgerTop;
    int32_t count = 0;
    FoodInfo() = default;
    FoodInfo(Food::FoodType type, int32_t c) : foodType(type), count(c) {}
  };

  std::vector<bd::SpriteRef> sprites;  // the six ingredient icons in menu order
  std::vector<bd::Ref<FoodItemUi>> foodItemUis;
  // When set, the shown lines are centred this far apart and the bubble fits around them.
  float lineSpacing = 0;
  bd::Ref<bd::RectTransform> bubble;
  std::function<void()> finshCallBack;
  std::vector<FoodInfo> _menu;
  bool _isFinsh = false;

  static Food::FoodType ConvertIntToFoodType(int index);
  static int ConvertFoodTypeToInt(Food::FoodType foodType);
  // The random order: up to four ingredients in menu order, each wanted once or twice, never
  // empty.
  static std::vector<FoodInfo> GetFoodInfoMenu(int spriteCount, bd::Random& random);

  void Awake() override;
  void RequestMenu(std::function<void()> callback);
  void FinshFood(Food::FoodType foodType);
  void HideAll();
  const bd::SpriteRef* GetSpriteByFoodType(Food::FoodType foodType) const;

 private:
  void ApplyMenu();
};

// The customer behind the counter.
class Level1Girl : public bd::Component {
 public:
  bd::Ref<bd::Animator> _animator;
  bd::Ref<AnimatorEvent> _animatorEvent;
  int _passHash = 0;
  bd::Ref<bd::Transform> hand;
  bd::Vec3 holdPosition{0, 0, 0};  // where in the hand the burger sits, and how it is turned
  bd::Vec3 holdRotation{0, 0, 0};
  // While she eats, the burger shrinks to this share of its size on the board and sits this far
  // along the hold's up axis (negative is lower), so her face and her reaction stay in sight.
  float holdScale = 1.0f;
  float holdLift = 0.0f;
  bd::Ref<Level3GirlFace> girlFace;
  bd::Ref<bd::Object> happlyEffect;
  bd::Ref<bd::Object> sadEffect;
  bd::Ref<bd::Object> effect;
  bd::Ref<bd::Object> happlyBurst;  // shown with happlyEffect
  float eatFallback = 3.0f;         // seconds after which the eating steps run without their events

  void Awake() override;
  void EatHamburger(Hamburger& hamburger, std::function<void()> callBack);
  void PlayEffect(bool isHapply);
};

class Level1Controller : public bd::Component {
 public:
  bd::Ref<FoodMenuMessage> foodMenuMessage;
  bd::Ref<Hamburger> targetHamburger;
  bd::Ref<Level1Girl> level1Girl;
  bd::Ref<LevelItem> levelItem;
  bool IsFinsh = false;

  void Start() override;
  void Update() override;
  void OnDisable() override;

  // The tap on a plate, as the pointer ray found it.
  void PickFrom(FoodPlate& plate);

 private:
  void OnOrderComplete();
};

void RegisterLevel1();
