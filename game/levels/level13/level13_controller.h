// Level 13, matching pairs: lines are drawn between three people and three belongings; the third
// line passes the level when every pair is right and fails it otherwise.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "game/core/level.h"

enum class E_Left { Man = 0, Girl = 1, Child = 2 };
enum class E_Right { Bra = 0, Ball = 1, Dumbbell = 2 };

class Level13Controller : public bd::Component {
 public:
  bd::Ref<bd::Object> leftObj;
  bd::Ref<bd::Object> rightObj;
  std::vector<bd::Ref<bd::Object>> manLines;
  std::vector<bd::Ref<bd::Object>> girlLines;
  std::vector<bd::Ref<bd::Object>> childLines;
  std::array<bool, 3> leftBool{};
  std::array<bool, 3> rightBool{};
  std::array<bool, 3> leftLockBool{};
  std::array<bool, 3> rightLockBool{};
  int index = 0;
  bool isPlay = false;
  bd::Ref<LevelItem> levelItem;

  void Start() override;
  void Update() override;

  void Initialize();
  void UpShake(bd::Transform& obj);
  void LeftCloseLine(int num);
  void RightCloseLine(int num);
  static int CheckCount(const std::string& objname);

  static constexpr float kLoweredHeight = -0.2450534f;

 private:
  std::vector<bd::Ref<bd::Object>>& LinesOf(int left);
  bool LineShown(int left, int right);
  void SetLine(int left, int right, bool shown);
  void Tap();
  void PairCheck();
  void LowerFreeBadges();
  // Lights the "Glow" ring of every badge that is picked and waits for its partner.
  void ShowSelection();
  void Judge();
};

void RegisterLevel13();
