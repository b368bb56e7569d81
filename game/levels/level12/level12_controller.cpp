/*
 * Seven blankets hold six girls, and the man moves them one at a time by standing on a blanket
 * until its countdown ends. The blanket's trigger claims the man, Update runs the countdown and
 * its display, and Finish either lifts the girl or sets one down, depending on the static tables
 * in SeatsCase. SeatsCase::Seated gives a verdict once all six pink and blue blankets are taken.
 * Those tables are keyed by blanket name, so names must match kStart; Level12Controller deals out
 * the positions in Awake and checks the layout in Start.
 */
#include "game/levels/level12/level12_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/anim.h"
#include "engine/assets/fields.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "game/audio/sound_vibrator.h"
#include "game/core/game_state.h"
#include "game/toolkit/follow_and_areas.h"
#include "game/toolkit/tobrin_toolkit.h"

using Velk_UI::Scripts::Core::GameState;

namespace {

// Blankets and girls carry the same two tags, so a girl lies right exactly when her tag equals her
// blanket's.
constexpr const char* kPink = "PinkGirl";
constexpr const char* kBlue = "BlueGirl";

// The seven blankets and what lies on them when a level begins.
struct StartSeat {
  const char* name;
  bool occupied;
  bool right;
  bool judged;  // has an entry in isTrueDic
};
// Five of the six judged blankets are taken, and only BlueBlanket_3 holds a girl of its own
// colour. PinkBlanket_3 is the one free place, and GreenBlanket is a parking place outside the
// judging.
constexpr StartSeat kStart[] = {
    {"PinkBlanket_1", true, false, true},  {"PinkBlanket_2", true, false, true},
    {"PinkBlanket_3", false, false, true}, {"BlueBlanket_1", true, false, true},
    {"BlueBlanket_2", true, false, true},  {"BlueBlanket_3", true, true, true},
    {"GreenBlanket", true, false, false},
};

}  // namespace

// ---- SeatsCase --------------------------------------------------------------------------------

void SeatsCase::Init() {
  // The tables are shared by the whole level and outlive it, so old entries are cleared before the
  // starting ones are written.
  seatsDic.clear();
  isTrueDic.clear();
  for (const StartSeat& s : kStart) {
    seatsDic[s.name] = s.occupied;
    if (s.judged) isTrueDic[s.name] = s.right;
  }
  manBool = false;
  // Must equal the number of occupied pink and blue blankets in kStart, because Seated counts up
  // from it; a change to one needs the other.
  isSeatNum = 5;
}

bool SeatsCase::Counts(const std::string& blanketTag) {
  return blanketTag == kPink || blanketTag == kBlue;
}

// Records whether the girl just set down matches her blanket, then judges only when this fills the
// sixth pink or blue blanket. From a count of 4 it reaches 5 and returns None. From the starting
// 5, a girl set on PinkBlanket_3 makes 6, and with PinkBlanket_1 still wrong the result is Fail.
SeatsCase::Verdict SeatsCase::Seated(const std::string& blanket, const std::string& blanketTag,
                                     const std::string& girlTag) {
  if (blanketTag == girlTag) {
    isTrueDic[blanket] = true;
  } else {
    isTrueDic[blanket] = false;
    // The green blanket never counts: its entry, just written, goes again.
    isTrueDic.erase("GreenBlanket");
  }
  // This has to come before the increment below, so that parking a girl on green neither raises
  // the count nor brings on a verdict.
  if (!Counts(blanketTag)) return Verdict::None;
  if (++isSeatNum != 6) return Verdict::None;
  const bool allRight =
      std::none_of(isTrueDic.begin(), isTrueDic.end(), [](const auto& e) { return !e.second; });
  return allRight ? Verdict::Pass : Verdict::Fail;
}

// Filled when the template is created, before anything of the level runs, so a replay after
// the level list wraps around starts from the same tables as the first play.
void SeatsCase::Awake() {
  Init();
}

// ---- level12Progress --------------------------------------------------------------------------

void level12Progress::Init(int num) {
  UpdateProgress(0);
  UpdateText(num);
}

void level12Progress::UpdateProgress(float value) {
  if (bd::UIImage* img = fillImage.get()) img->SetFillAmount(value);
}

void level12Progress::UpdateText(int num) {
  if (bd::Text* t = _textTips.get()) t->SetText(std::to_string(num));
}

// Turns the blanket's world position plus offset into an anchor on the canvas. The root canvas is
// driven first so that the size read from it is current; without a canvas the size stays empty.
// The camera comes from the level the blanket belongs to. With no blanket to follow, the anchor is
// the origin.
bd::Vec2 level12Progress::ScreenAnchor() const {
  const bd::Transform* blanket = follow.get();
  if (!blanket) return {0, 0};
  auto* rect = dynamic_cast<const bd::RectTransform*>(&transform());
  const bd::Canvas* c = rect ? rect->canvas() : nullptr;
  std::optional<bd::Vec2> size;
  if (c) {
    if (c->isRootCanvas()) c->DriveRootRect();
    if (auto* cr = dynamic_cast<const bd::RectTransform*>(&c->transform())) size = cr->size();
  }
  const bd::Camera* cam = nullptr;
  if (auto* item = blanket->object()->GetComponentInParent<LevelItem>())
    cam = item->mainCamera.get();
  return TobrinToolkit::WorldToAnchorPos(blanket->position() + offset, cam, size);
}

// The display is a screen overlay: it keeps its size on every screen and never hides behind
// the man, and it is placed after the frame's moves so it never trails the camera.
void level12Progress::LateUpdate() {
  auto* rect = dynamic_cast<bd::RectTransform*>(canvas ? canvas.get() : &transform());
  if (rect) rect->SetAnchoredPosition(ScreenAnchor());
}

// ---- Level12SeatController --------------------------------------------------------------------

void Level12SeatController::Start() {
  IsPlay(false);
  if (!triggerEventArea)
    triggerEventArea =
        bd::Ref<TriggerEventArea>(object()->GetComponentInChildren<TriggerEventArea>(true));
  TriggerEventArea* area = triggerEventArea.get();
  if (!area) {
    bd::Log("Level12: blanket \"" + object()->name() + "\" has no trigger area");
    return;
  }
  // The handlers hold a Ref instead of a bare this, so an event that arrives after the blanket is
  // gone finds null and does nothing.
  bd::Ref<Level12SeatController> self(this);
  area->enterEvent.Add([self](bd::Collider& c) {
    if (auto* s = self.get()) s->OnEnter(c);
  });
  area->exitEvent.Add([self](bd::Collider& c) {
    if (auto* s = self.get()) s->OnExit(c);
  });
}

void Level12SeatController::OnEnter(bd::Collider& other) {
  if (!other.object()->CompareTag("Player")) return;
  auto* man = other.object()->GetComponentInParent<Level12ManController>();
  if (!man) return;
  // Stored before the claim is tried, because OnExit needs the man even when ClaimSeat refused and
  // no countdown began.
  level12ManController = bd::Ref<Level12ManController>(man);
  if (man->ClaimSeat(this)) IsPlay(true);
}

void Level12SeatController::OnExit(bd::Collider& other) {
  if (!other.object()->CompareTag("Player")) return;
  if (Level12ManController* man = level12ManController.get()) man->ReleaseSeat(this);
  IsPlay(false);
}

// Starting and stopping both reload the full time and reset the display, so an interrupted wait is
// never resumed: stepping off with 0.1 s left means waiting the whole targetTime again.
void Level12SeatController::IsPlay(bool b) {
  runTime = targetTime;
  if (level12Progress* p = progressUi.get()) {
    p->Init(static_cast<int>(targetTime));
    p->object()->SetActive(b);
  }
  isPlay = b;
}

void Level12SeatController::Update() {
  if (!isPlay) return;
  Level12ManController* man = level12ManController.get();
  // A decided level, or a man busy elsewhere or no longer holding this blanket's claim, stops
  // the countdown; it starts again only when he walks on anew.
  if (!GameState::IsStateStart() || !man || man->IsBusy() || !man->HoldsClaim(this)) {
    IsPlay(false);
    return;
  }
  runTime -= engine()->clock().deltaTime();
  if (level12Progress* p = progressUi.get()) {
    // With a targetTime of 2 and 0.5 s left, the fill is 1.5 / 2 = 0.75 and the text reads 1.
    // targetTime is the divisor, so it has to be above zero.
    p->UpdateProgress((targetTime - runTime) / targetTime);
    // Whole seconds still to wait, rounded up: "2", then "1"; a "0" would read as done.
    p->UpdateText(static_cast<int>(std::ceil(std::max(runTime, 0.0f))));
  }
  if (runTime <= 0) Finish();
}

// Stops the countdown first, so it fires once whatever follows. A girl on the blanket and free
// hands means lifting; an empty blanket and a carried girl means setting down. The other two
// pairings, a full blanket with full hands and an empty one with free hands, change nothing.
void Level12SeatController::Finish() {
  IsPlay(false);
  Level12ManController* man = level12ManController.get();
  if (!man) return;
  const std::string& name = object()->name();
  // A reference into the table, so the assignments below update seatsDic itself. A name missing
  // from the table would be added here as unoccupied.
  bool& occupied = SeatsCase::seatsDic[name];
  if (occupied && !SeatsCase::manBool) {
    // Checked before either flag changes, so a table that disagrees with the scene leaves the man
    // empty-handed and not carrying nobody.
    if (!SeatedGirl()) {
      bd::Log("Level12: \"" + name + "\" is marked occupied but holds no girl");
      return;
    }
    VibratorManager::Trigger(1);
    // Both flags are switched before the man is called, so CarryGirl, like DownGirl below, already
    // runs against the new state.
    occupied = false;
    SeatsCase::manBool = true;
    man->CarryGirl(*this);
  } else if (!occupied && SeatsCase::manBool) {
    VibratorManager::Trigger(1);
    occupied = true;
    SeatsCase::manBool = false;
    man->DownGirl(*this);
  }
}

// The slot is found by its position among the blanket's children, so reordering them in the
// template breaks lifting and setting down.
bd::Object* Level12SeatController::SeatSlot() const {
  return object()->child(1);
}

bd::Object* Level12SeatController::SeatedGirl() const {
  bd::Object* slot = SeatSlot();
  return slot ? slot->child(0) : nullptr;
}

// ---- Level12Controller ------------------------------------------------------------------------

void Level12Controller::Awake() {
  // Done in Awake so that the blankets are in their final places before Start runs.
  if (!shuffle || seats.size() < 2) return;
  // Deal the blankets over the template's places: the seed picks the layout, the names and
  // what lies on each blanket stay.
  std::vector<bd::Vec3> places;
  for (auto& s : seats)
    if (s) places.push_back(s->transform().localPosition());
  bd::Random& rng = bd::Random::Global();
  // A shuffle from the back: with seven places, i = 6 swaps with one of 0 to 6, then i = 5 with
  // one of 0 to 5. The upper bound is i + 1 so that a place may also stay where it is.
  for (int i = static_cast<int>(places.size()) - 1; i > 0; --i)
    std::swap(places[i], places[rng.Range(0, i + 1)]);
  // Empty entries are skipped here just as when the places were gathered, which keeps k within the
  // list.
  size_t k = 0;
  for (auto& s : seats)
    if (s) s->transform().SetLocalPosition(places[k++]);
}

void Level12Controller::Start() {
  GameState::GameWait();
  // A mismatch is only logged; the level still goes on to wait for its first tap.
  if (std::string why = CheckLayout(); !why.empty()) bd::Log("Level12: " + why);
}

void Level12Controller::Update() {
  StartOnFirstTap(engine(), levelItem.get());
}

// Compares the scene with kStart and returns the first difference as text, or an empty string when
// they agree. Blankets are looked up by name, so the shuffle does not affect the result. If two
// share a name, the later one in seats is checked.
std::string Level12Controller::CheckLayout() const {
  for (const StartSeat& start : kStart) {
    const Level12SeatController* seat = nullptr;
    for (const auto& s : seats)
      if (s && s->object()->name() == start.name) seat = s.get();
    if (!seat) return std::string("no blanket named \"") + start.name + "\"";
    if (!seat->SeatSlot()) return std::string("blanket \"") + start.name + "\" has no seat slot";
    if (!seat->GetMoveTarget())
      return std::string("blanket \"") + start.name + "\" has no stand point";
    const bd::Object* girl = seat->SeatedGirl();
    // Seated and Finish trust the tables and not the scene, so a girl too many or too few here
    // would put the count and the verdict out of step.
    if ((girl != nullptr) != start.occupied)
      return std::string("blanket \"") + start.name + "\" should " +
             (start.occupied ? "hold a girl" : "be empty");
    if (girl && !girl->CompareTag(kPink) && !girl->CompareTag(kBlue))
      return std::string("the girl on \"") + start.name +
             "\" is tagged neither PinkGirl nor BlueGirl";
    // The same tag comparison as in Seated: PinkBlanket_1 starts as wrong, so it must hold a
    // BlueGirl, while BlueBlanket_3 must hold a girl of its own colour. Green is exempt.
    if (girl && start.judged && girl->CompareTag(seat->object()->tag()) != start.right)
      return std::string("the girl on \"") + start.name + "\" has the wrong colour for the tables";
  }
  return {};
}

// ---- Level12Attach ----------------------------------------------------------------------------

void Level12Attach::Start() {
  bd::Object* body = object()->parent();
  bd::Object* bonePtr = body ? body->FindDeep(bone) : nullptr;
  if (!bonePtr) return;
  // The local pose is saved and written back after the change of parent, so the same numbers now
  // apply relative to the bone: an offset of 0.1 up from the body becomes 0.1 up along the bone's
  // own axis. With no such bone the object stays where it was.
  const bd::Vec3 p = transform().localPosition();
  const bd::Quat r = transform().localRotation();
  object()->SetParent(bonePtr, false);
  transform().SetLocalPosition(p);
  transform().SetLocalRotation(r);
}

// ---- Registration -----------------------------------------------------------------------------

// ---- Level12Hint ------------------------------------------------------------------------------

void Level12Hint::Update() {
  // The hint stays for as long as the game waits for its first tap. Once play starts it remains
  // for linger seconds more; in any other state, such as a decided level, it skips that wait and
  // goes at once.
  if (_leaving || GameState::IsGameWait()) return;
  if (GameState::IsStateStart()) {
    _played += engine()->clock().deltaTime();
    if (_played < linger) return;
  }
  // Set before the tween starts, so later frames return at the top and do not launch a second one.
  _leaving = true;
  bd::TweenEngine::Get()
      .Scale(transform(), 0.0f, 0.25f)
      .SetEase(bd::Ease::kInBack)
      .OnComplete([obj = bd::Ref<bd::Object>(object())] {
        // Switched off only once the shrinking is over; the captured Ref covers an object
        // destroyed during that quarter second.
        if (obj) obj->SetActive(false);
      });
}

void RegisterLevel12() {
  auto& r = bd::Registry::Get();
  r.Register<SeatsCase>("SeatsCase");
  r.Register<level12Progress>("level12Progress")
      .Field("fillImage", &level12Progress::fillImage)
      .Field("_textTips", &level12Progress::_textTips)
      .Field("canvas", &level12Progress::canvas)
      .Field("follow", &level12Progress::follow)
      .Field("offset", &level12Progress::offset);
  // triggerEventArea is not among these fields, which is why Start looks for it among the children
  // when it is unset.
  r.Register<Level12SeatController>("Level12SeatController")
      .Field("target", &Level12SeatController::target)
      .Field("progressUi", &Level12SeatController::progressUi)
      .Field("targetTime", &Level12SeatController::targetTime);
  r.Register<Level12ManController>("Level12ManController")
      .Field("MoveSpeed", &Level12ManController::MoveSpeed)
      .Field("_animator", &Level12ManController::_animator)
      .Field("Container", &Level12ManController::Container)
      .Field("levelItem", &Level12ManController::levelItem)
      .Field("bounds", &Level12ManController::bounds)
      .Field("sequenceMove", &Level12ManController::sequenceMove);
  r.Register<Level12Controller>("Level12Controller")
      .Field("levelItem", &Level12Controller::levelItem)
      .Field("seats", &Level12Controller::seats)
      .Field("shuffle", &Level12Controller::shuffle);
  r.Register<Level12Attach>("Level12Attach").Field("bone", &Level12Attach::bone);
  r.Register<Level12Hint>("Level12Hint").Field("linger", &Level12Hint::linger);
}
