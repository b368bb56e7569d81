// Level 9, packing the box: five beach items are dragged from the towel into an open box. Items
// that touch each other or the box's walls are tinted as a warning; when all five lie in the box
// apart from each other and the walls, the lid closes and the level passes. An item pushed into
// the juice glass beside the box tips it over and shows a crying face, without ending the level.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "game/core/level.h"

namespace bd {
class Camera;
}

// The items, in the order of the children of "Blankets".
enum class Blankets { ChanZi = 0, KunZi = 1, MaoZi = 2, TanZi = 3, YanJing = 4 };

// The item's Blankets value by name; -1 for any other name.
int BlanketIndex(const std::string& name);

// The warning tints: red for every item, blue for the blanket.
inline const bd::Color kConflictRed{1, 0, 0, 0.3137255f};
inline const bd::Color kConflictBlue{0, 0, 1, 0.23529412f};

// Starts the level on the first tap, lifts the item under a pressed pointer off gravity and
// gives it back gravity when the pointer is released over it.
class Level9Controller : public bd::Component {
 public:
  bd::Ref<bd::Object> CM1;
  bd::Ref<bd::Object> CM2;
  bd::Ref<LevelItem> levelItem;
  static inline bool isPlay = false;  // input and conflict tints are live

  void Start() override;
  void Update() override;

 private:
  void SetGravityUnderPointer(bool useGravity, int pulse);
};

// Moves its item over a horizontal plane while the pointer drags on it.
class Drag : public bd::Component {
 public:
  bd::Ref<bd::Camera> mainCamera;  // the camera of "GameCamera"
  float height = 0.5f;             // the plane the item moves on

  // The plane's bounds for the item's centre, tied to the layout of the level.
  static constexpr float kMinX = -0.26f, kMaxX = 1.07f, kMinZ = 25.1f, kMaxZ = 27.0f;

  void Start() override;
  void OnMouseDrag() override;

  // Where the item goes for a pointer at `screen`: the world point at the item's distance from
  // the camera, slid along the camera's forward axis to the plane, then clamped.
  static bd::Vec3 DragPoint(const bd::Camera& camera, bd::Vec2 screen, float distance,
                            float height);
};

// A starting area: items lying in it are not yet moved and are never tinted by each other.
class ChangerColor : public bd::Component {
 public:
  // Per item: false while it lies in a starting area or after another item tinted it.
  static inline std::map<std::string, bool> isChangeColor;

  void Start() override;
  void OnTriggerStay(bd::Collider& other) override;
  void OnTriggerExit(bd::Collider& other) override;

  static void Init();
};

// On each item: tints the items it touches, and restores them when the contact ends.
class ColorController : public bd::Component {
 public:
  std::map<int, bd::Color> oldColor;  // by Blankets value
  bd::Ref<bd::Object> ColorParent;
  bd::Color newColor = kConflictRed;
  bd::Color newColor2 = kConflictBlue;
  // Set by every conflict contact and cleared by every end of one: the latest event wins.
  static inline bool IsCloseBos = true;
  // The item contacts there are now (toucher, item), items and walls alike, whatever play
  // state they began in: the lid's test reads these, so a contact that began while tinting
  // was off still keeps the lid open.
  static inline std::set<std::pair<std::string, std::string>> liveContacts;

  void Start() override;
  void OnCollisionEnter(const bd::Collision& c) override { Touch(c); }
  void OnCollisionStay(const bd::Collision& c) override { Touch(c); }
  void OnCollisionExit(const bd::Collision& c) override;

 private:
  void Touch(const bd::Collision& c);
};

// On the box's walls: tints an item touching them, whatever the play state.
class BoxColorController : public bd::Component {
 public:
  std::map<std::string, bd::Color> oldColor;  // by item name, from the first contact
  bd::Color newColor = kConflictRed;
  bd::Color newColor2 = kConflictBlue;

  void OnCollisionEnter(const bd::Collision& c) override { Touch(c); }
  void OnCollisionStay(const bd::Collision& c) override { Touch(c); }
  void OnCollisionExit(const bd::Collision& c) override;

 private:
  void Touch(const bd::Collision& c);
};

// On the box's inner trigger: counts the items inside and, with all five in and nothing in
// conflict, closes the lid and passes the level.
class CheckPiont : public bd::Component {
 public:
  int num = 0;
  bd::Ref<bd::Transform> GaiZi;  // the lid
  bd::Ref<bd::Object> Happy;
  bd::Ref<bd::Object> Cry;       // the loss display's face, put away when Happy shows
  bd::Ref<bd::Object> ColorObj;  // its children are the items
  bd::Ref<bd::Object> Obj;       // the sibling "Blankets"
  std::vector<bd::Ref<bd::Object>> BlanketsObj;
  std::map<std::string, bd::Color> allColor;  // the items' own colours

  static constexpr float kTestDelay = 0.3f;
  static constexpr float kLidTime = 2.0f;
  static constexpr float kLidCheck = 2.5f;
  static constexpr float kPassDelay = 2.0f;

  void Start() override;
  void OnTriggerEnter(bd::Collider& other) override;
  void OnTriggerExit(bd::Collider& other) override;

  void CloseTest();
};

// The guarded object: an item reaching it tips it over and shows the crying emoji.
class LoseCheck : public bd::Component {
 public:
  bd::Ref<bd::Object> Cry;
  void OnTriggerEnter(bd::Collider& other) override;
};

// A button hook that passes the level.
class test : public bd::Component {
 public:
  void next();
};

void RegisterLevel9();
