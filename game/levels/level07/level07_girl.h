// The girls in the sea and the dance stage of the sea rescue.
//
// Level7FallGirl floats with a frightened face, a countdown over her head and an off-screen tip
// until her live time runs out (she sinks and is lost) or the rescuer takes her: she gets a
// swimming ring, trails a link of the rescuer's chain, is flown to a drop point on an arc, and at
// the end walks to the stage and dances. AroundStage is a turning centre with a ring of stand
// points. RecourseTemplates names the level's templates.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/ui/ui.h"

namespace bd {
class Animator;
}
class Level3GirlFace;
class TipsEmojiUi;

class Level7FallGirl : public bd::Component {
 public:
  using Callback = std::function<void()>;

  bd::Ref<bd::Transform> swimmingRingMode;       // scale 0 until the pick-up
  bd::Ref<bd::Transform> girlTran;               // moved up and down in the water
  bd::Ref<bd::Transform> mode;                   // her model is cloned under it
  std::vector<bd::Ref<bd::Object>> faceEffects;  // 0 waiting, 1 picked up, 2 lost
  bd::Ref<bd::Object> waterEffect;               // hidden when she lands
  bd::Ref<Level3GirlFace> level3GirlFace;
  bd::Ref<TipsEmojiUi> tipsEmojiUi;     // set by the level controller
  bd::Ref<bd::Transform> followTarget;  // the chain link she trails; none when free
  // Her label over the head (UI): it follows her on screen and holds the countdown text.
  bd::Ref<bd::RectTransform> hud;
  bd::Ref<bd::Text> countdownText;
  bd::Ref<bd::Object> countdown;  // the countdown's panel, shown while she waits
  float hudHeight = 1.2f;         // metres above her object's origin
  // A label whose point over her head comes within `titleBand` canvas units of the screen's top
  // would run under the level title: it drops beside her instead, its near edge `sideGap` canvas
  // units from her, on the side nearer the screen's edge when it fits there (the middle and the
  // space below her hold the other girls' labels), else on the other.
  float titleBand = 275;
  float sideGap = 35;
  float bobHeight = 0.08f;  // metres the model bobs on the swell
  float bobSpeed = 2.2f;    // radians per second

  bool IsDie() const { return _isDie; }
  bool IsSave() const { return _isSave; }
  float DieTime() const { return _dieTime; }
  bd::Animator* GetAnimator() const { return _animator.get(); }

  void CreateMode(const bd::Object& perfab);
  void PlayGame(float liveTime, Callback dieAction);
  void PickUp(bd::Transform* followTran);
  void UpdateFollowTarget(bd::Transform* followTran) { followTarget = followTran; }
  void RecycleGirl(bd::Vec3 target, float durtaion, Callback callBack);
  void MoveToTargetWin(bd::Vec3 target, float duration, Callback callBack);
  void Dance();
  void Exit();
  // Lets go of her chain link and climbs out of the water, ring and splash put away.
  void LeaveChain();
  void ShowEffect(int index, bool isShow);
  void HideAllEffect();
  void ShowSwimmingRingMode(float duration, Callback callBack);

  void Start() override;
  void Update() override;
  void LateUpdate() override;

 private:
  void Die();
  void PlaceHud();
  void CrossFade(const char* state, float seconds);

  bd::Ref<bd::Animator> _animator;
  Callback _dieAction;
  float _dieTime = 0;
  bool _isDie = true;  // lost, or not yet started
  bool _isSave = false;
  float _bobPhase = 0;
  int _shownSeconds = -1;
  bool _hudAside = false;  // the label sits beside her, clear of the title
};

class AroundStage : public bd::Component {
 public:
  bd::Ref<bd::Transform> center;  // parent of the stand points once they are made
  bd::Ref<bd::Object> perfab;     // a stand point
  float radis = 2;
  int count = 4;  // the level writes the number of girls here before the points are made
  std::vector<bd::Ref<bd::Transform>> points;

  const std::vector<bd::Ref<bd::Transform>>& GetPoints() const { return points; }
  bd::Vec3 GetCenterPos() const;
  bd::Quat LookAtCenter(bd::Vec3 pos) const;
  void Play() { _isPlay = true; }
  void CreateRoundPoint(int n);

  void Start() override;
  void Update() override;

 private:
  bool _isPlay = false;
};

class RecourseTemplates : public bd::Component {
 public:
  std::vector<bd::Ref<bd::Object>> templates;

  RecourseTemplates() = default;
  RecourseTemplates(const RecourseTemplates& o) : bd::Component(o), templates(o.templates) {}

  void Awake() override;
  // The template registered under `name`, or null.
  bd::Object* GetTargetByName(const std::string& name) const;

 private:
  std::map<std::string, bd::Ref<bd::Object>> _dic;
};
