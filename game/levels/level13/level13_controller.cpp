/*
 * Turns taps on two rows of three badges into lines between them and judges the result. A tap
 * marks a badge as picked; once each row has a picked badge without a partner, PairCheck locks
 * both, shows their line and raises index. Tapping a joined badge first hides its line and frees
 * both ends. Update judges right after the tap, so the third line ends the level in the frame it
 * appears.
 */
#include "game/levels/level13/level13_controller.h"

#include "engine/assets/fields.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/level_end.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::LevelEnd;

void Level13Controller::Start() {
  GameState::GameWait();
  isPlay = true;
  Initialize();
}

void Level13Controller::Initialize() {
  leftBool = rightBool = leftLockBool = rightLockBool = {};
}

// Gives the badge's place in its row, which also indexes the flags and lines. Any other name gives
// 4, which the k < 3 tests in Tap turn away.
int Level13Controller::CheckCount(const std::string& objname) {
  if (objname == "Man" || objname == "Bra") return 0;
  if (objname == "Girl" || objname == "Ball") return 1;
  if (objname == "Child" || objname == "Dumbbell") return 2;
  return 4;
}

std::vector<bd::Ref<bd::Object>>& Level13Controller::LinesOf(int left) {
  return left == 0 ? manLines : left == 1 ? girlLines : childLines;
}

bool Level13Controller::LineShown(int left, int right) {
  auto& lines = LinesOf(left);
  return right < static_cast<int>(lines.size()) && lines[right] && lines[right]->activeSelf();
}

void Level13Controller::SetLine(int left, int right, bool shown) {
  auto& lines = LinesOf(left);
  if (right < static_cast<int>(lines.size()) && lines[right]) lines[right]->SetActive(shown);
}

void Level13Controller::UpShake(bd::Transform& obj) {
  bd::TweenEngine& tw = bd::TweenEngine::Get();
  tw.ShakeScale(obj, 3.0f, 1.0f, 10, 90, true);
  tw.MoveY(obj, 0.0f, 0.1f);
}

// The partner is freed along with the tapped badge. With line (0, 1) shown, tapping left badge 0
// clears the flags of left 0 and right 1, hides the line and lowers index by one.
void Level13Controller::LeftCloseLine(int num) {
  if (num < 0 || num > 2) return;
  for (int j = 0; j < 3; ++j) {
    if (!LineShown(num, j)) continue;
    leftBool[num] = leftLockBool[num] = false;
    rightBool[j] = rightLockBool[j] = false;
    SetLine(num, j, false);
    --index;
  }
}

void Level13Controller::RightCloseLine(int num) {
  if (num < 0 || num > 2) return;
  for (int i = 0; i < 3; ++i) {
    if (!LineShown(i, num)) continue;
    leftBool[i] = leftLockBool[i] = false;
    rightBool[num] = rightLockBool[num] = false;
    SetLine(i, num, false);
    --index;
  }
}

void Level13Controller::Update() {
  if (!isPlay) return;
  bd::Input& in = engine()->input();
  StartOnFirstTap(engine(), levelItem.get());
  if (in.GetMouseButtonDown(0)) Tap();
  Judge();
}

void Level13Controller::Tap() {
  bd::RaycastHit hit;
  if (!RaycastPointer(engine(), hit)) return;
  bd::Object* hitObj = hit.collider->object();
  VibratorManager::Trigger(2);
  UpShake(hitObj->transform());
  const int k = CheckCount(hitObj->name());
  if (hitObj->CompareTag("LeftBadge") && k < 3) {
    LeftCloseLine(k);
    // A row holds one waiting pick at a time, so a new tap replaces it; locked badges keep theirs.
    for (int i = 0; i < 3; ++i)
      if (leftBool[i] && !leftLockBool[i]) leftBool[i] = false;
    leftBool[k] = true;
    leftLockBool[k] = false;
    PairCheck();
  } else if (hitObj->CompareTag("RightBadge") && k < 3) {
    for (int i = 0; i < 3; ++i)
      if (rightBool[i] && !rightLockBool[i]) rightBool[i] = false;
    RightCloseLine(k);
    rightBool[k] = true;
    rightLockBool[k] = false;
    PairCheck();
  }
  // Comes after PairCheck, so a badge joined by this tap is already locked and is not lowered.
  LowerFreeBadges();
  ShowSelection();
}

void Level13Controller::ShowSelection() {
  for (int i = 0; i < 3; ++i) {
    const bool left = isPlay && leftBool[i] && !leftLockBool[i];
    const bool right = isPlay && rightBool[i] && !rightLockBool[i];
    if (bd::Object* badge = leftObj ? leftObj->child(i) : nullptr)
      if (bd::Object* glow = badge->Find("Glow")) glow->SetActive(left);
    if (bd::Object* badge = rightObj ? rightObj->child(i) : nullptr)
      if (bd::Object* glow = badge->Find("Glow")) glow->SetActive(right);
  }
}

void Level13Controller::PairCheck() {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Testing the locks here stops a badge joined earlier in these loops from being joined
      // again.
      if (leftBool[i] && rightBool[j] && !leftLockBool[i] && !rightLockBool[j]) {
        leftLockBool[i] = rightLockBool[j] = true;
        SetLine(i, j, true);
        ++index;
      }
    }
  }
}

void Level13Controller::LowerFreeBadges() {
  // A zero-length move holds every free badge down; the tapped one's 0.1 s rise, started first,
  // keeps setting its own height afterwards and so ends on top.
  bd::TweenEngine& tw = bd::TweenEngine::Get();
  for (int i = 0; i < 3; ++i) {
    if (!leftLockBool[i] && leftObj && leftObj->child(i))
      tw.MoveY(leftObj->child(i)->transform(), kLoweredHeight, 0.0f);
    if (!rightLockBool[i] && rightObj && rightObj->child(i))
      tw.MoveY(rightObj->child(i)->transform(), kLoweredHeight, 0.0f);
  }
}

void Level13Controller::Judge() {
  // The right pairs are Man with Dumbbell (0, 2), Girl with Bra (1, 0) and Child with Ball (2, 1).
  // They are tested first because index is 3 on a pass too.
  if (LineShown(0, 2) && LineShown(1, 0) && LineShown(2, 1)) {
    VibratorManager::Trigger(3);
    isPlay = false;
    LevelEnd::Pass("Level 13");
    return;
  }
  if (index != 3) return;
  // The other six of the nine lines. Hidden ones are coloured as well, which doesn't show.
  const std::pair<int, int> wrong[] = {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 0}, {2, 2}};
  for (auto [i, j] : wrong) {
    auto& lines = LinesOf(i);
    if (j >= static_cast<int>(lines.size()) || !lines[j]) continue;
    if (auto* line = lines[j]->GetComponent<bd::LineRenderer>()) line->SetColor({1, 0, 0, 1});
  }
  VibratorManager::Trigger(3);
  isPlay = false;
  LevelEnd::Over("Level 13");
}

// Lists only the object references; picks, locks and index start from their member initialisers.
void RegisterLevel13() {
  bd::Registry::Get()
      .Register<Level13Controller>("Level13Controller")
      .Field("leftObj", &Level13Controller::leftObj)
      .Field("rightObj", &Level13Controller::rightObj)
      .Field("manLines", &Level13Controller::manLines)
      .Field("girlLines", &Level13Controller::girlLines)
      .Field("childLines", &Level13Controller::childLines)
      .Field("levelItem", &Level13Controller::levelItem);
}
