// The joystick (knob reach, reports, base creep, screen scaling), the demo steering (UI presses,
// gliding to a stop in the joystick showcase), the swipe gesture's scaling, and the drag inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/core/game_state.h"
#include "game/core/level.h"
#include "game/game.h"
#include "game/input/drag.h"
#include "game/input/joystick.h"
#include "game/input/steer.h"
#include "game_fixture.h"

using Velk_UI::Scripts::Core::GameState;
using Velk_UI::Scripts::Core::UIRoot;

namespace {

constexpr float kDt = 1 / 60.0f;

// An engine with physics (pointer rays from the main camera), tweens, timers, animation, the UI
// and the game's components, in play.
struct World {
  explicit World(bd::Vec2 screen = {750, 1334}) {
    testing_game::InstallGame(engine, screen);
    GameState::CurrentState(GameState::StateList::Start);
    DragObject::isDrag = false;
    DragObject::pickUpObj.reset();
  }
  ~World() { GameState::CurrentState(GameState::StateList::None); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(kDt, false);
  }
  bd::Vec2 Screen() const { return engine.screenSize(); }

  testing_game::LogRecorder log;
  std::vector<std::string>& lines = log.lines;
  bd::Engine engine;
};

struct InputTest : ::testing::Test, World {};

// --- Joystick --------------------------------------------------------------------------------

struct JoystickCase {
  const char* what;
  bd::Vec2 screen;  // pixels
  bd::Vec2 move;    // finger offset from the press, pixels
  bd::Vec2 report;  // first pressed report, canvas units
  bd::Vec2 knob;    // the knob's anchored position after that frame
  float creep;      // how far the base moved right in that frame, canvas units
};

class JoystickTable : public ::testing::TestWithParam<JoystickCase> {};

TEST_P(JoystickTable, KnobStaysWithinReachAndTheBaseCreepsAfterAFarFinger) {
  const JoystickCase& c = GetParam();
  World f(c.screen);
  bd::Canvas* canvas = bd::CreateSimpleStandardCanvas(f.engine.scene());
  f.Frames(1);
  JoyStickPanel* stick = JoyStickPanel::GetJoyStickPanel(true, &canvas->transform());
  ASSERT_NE(stick, nullptr);
  std::vector<bd::Vec2> reports;
  stick->OnJoyStickInput([&](bd::Vec2 v) { reports.push_back(v); });
  f.Frames(1);
  ASSERT_FALSE(stick->_joyStickBackRect->object()->activeSelf()) << "hidden until pressed";

  const bd::Vec2 press = {c.screen.x * 0.5f, c.screen.y * 0.3f};
  f.engine.input().QueuePointerDown(press);
  f.Frames(1);
  stick->MouseDown();
  EXPECT_TRUE(stick->_joyStickBackRect->object()->activeSelf());
  const bd::Vec2 baseBefore = stick->_joyStickBackRect->anchoredPosition();
  f.engine.input().QueuePointerMove(press + c.move);
  reports.clear();
  f.Frames(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NEAR(reports[0].x, c.report.x, 1e-3f) << c.what;
  EXPECT_NEAR(reports[0].y, c.report.y, 1e-3f) << c.what;
  const bd::Vec2 knob = stick->_stickRect->anchoredPosition();
  EXPECT_NEAR(knob.x, c.knob.x, 1e-3f) << c.what;
  EXPECT_NEAR(knob.y, c.knob.y, 1e-3f) << c.what;
  // The base is placed from the position it crept to in the previous frame.
  f.Frames(1);
  const bd::Vec2 baseAfter = stick->_joyStickBackRect->anchoredPosition();
  EXPECT_NEAR(baseAfter.x - baseBefore.x, c.creep, 1e-3f) << c.what;

  // Held still, the base catches up until the finger is within reach; its last step (a twelfth
  // of the way) lands it no closer than 11/12 of the reach.
  f.Frames(240);
  const float rest = glm::length(reports.back());
  EXPECT_LE(rest, JoyStickPanel::Radius + 1e-3f) << c.what;
  EXPECT_GE(rest, std::min(glm::length(c.report), JoyStickPanel::Radius * 11 / 12) - 1e-3f)
      << c.what;

  // Released: hidden, and (0, 0) every frame after.
  f.engine.input().QueuePointerUp(press + c.move);
  f.Frames(3);
  EXPECT_FALSE(stick->_down);
  EXPECT_FALSE(stick->_joyStickBackRect->object()->activeSelf());
  EXPECT_EQ(reports.back(), bd::Vec2(0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Drags, JoystickTable,
    ::testing::Values(
        // Held without moving: (0, 0) while pressed, the base stays.
        JoystickCase{"still", {750, 1334}, {0, 0}, {0, 0}, {0, 0}, 0},
        // Within reach (a 3-4-5 of length 50): the knob follows exactly, the base stays.
        JoystickCase{"within", {750, 1334}, {30, -40}, {30, -40}, {30, -40}, 0},
        // 80 units right: the knob stops at 50, the report is the full 80, and the base creeps
        // a twelfth (1/60 s × 5) of the way to the finger: 6.67 units.
        JoystickCase{"far right", {750, 1334}, {80, 0}, {80, 0}, {50, 0}, 80 / 12.0f},
        JoystickCase{"far down", {750, 1334}, {0, -120}, {0, -120}, {0, -50}, 0},
        // A screen of twice the reference: 160 pixels are 80 canvas units.
        JoystickCase{"double screen", {1500, 2668}, {160, 0}, {80, 0}, {50, 0}, 80 / 12.0f}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST_F(InputTest, InvisibleJoystickDrawsNothingAndStillReports) {
  bd::Canvas* canvas = bd::CreateSimpleStandardCanvas(engine.scene());
  Frames(1);
  JoyStickPanel* stick = JoyStickPanel::GetJoyStickPanel(false, &canvas->transform());
  ASSERT_NE(stick, nullptr);
  bd::Vec2 last{-1, -1};
  stick->OnJoyStickInput([&](bd::Vec2 v) { last = v; });
  engine.input().QueuePointerDown({375, 400});
  Frames(1);
  stick->MouseDown();
  engine.input().QueuePointerMove({395, 400});
  Frames(1);
  EXPECT_NEAR(last.x, 20, 1e-3f);
  for (bd::Graphic* g : stick->object()->GetComponentsInChildren<bd::Graphic>(true))
    EXPECT_EQ(g->color.a, 0.0f) << g->object()->Path();
  // Cleared, it reports to no one.
  stick->ClearAction();
  last = {-1, -1};
  Frames(1);
  EXPECT_EQ(last, bd::Vec2(-1, -1));
}

TEST_F(InputTest, JoystickGoesUnderTheCanvasThatCarriesTheUIRoot) {
  bd::Canvas* plain = bd::CreateSimpleStandardCanvas(engine.scene());
  bd::Canvas* rooted = bd::CreateSimpleStandardCanvas(engine.scene());
  rooted->object()->AddComponent<UIRoot>();
  JoyStickPanel* stick = JoyStickPanel::GetJoyStickPanel(true);
  ASSERT_NE(stick, nullptr);
  EXPECT_EQ(stick->object()->parent(), rooted->object());
  EXPECT_NE(stick->object()->parent(), plain->object());
}

// A joystick made in a level lives under that level's own UI and goes with it: once the next
// level replaces it, no joystick is left for that level (or a script's steering) to press.
// While it plays, steering drives this level's walker through this level's joystick, though a
// stale one made earlier sits first in the scene.
TEST_F(InputTest, TheJoystickGoesWithItsLevel) {
  using Velk_UI::Scripts::Core::GameManager;
  using Velk_UI::Scripts::Core::LevelManager;
  bd::PreferenceStore::Global().OpenInMemory();
  std::string error;
  ASSERT_TRUE(game::LoadGameScene(engine, error)) << error;
  Frames(2);
  auto* manager = engine.scene().FindObjectOfType<LevelManager>();
  auto* driver = engine.scene().FindObjectOfType<GameManager>();
  ASSERT_TRUE(manager && driver && driver->canvas);
  // Where a joystick left behind would sit: under the canvas's level panel, ahead of the next
  // level's UI.
  JoyStickPanel* stale = JoyStickPanel::GetJoyStickPanel(
      true, &driver->canvas->object()->Find("RootPanel")->transform());
  ASSERT_NE(stale, nullptr);

  // A tiny joystick level in place of the loaded one, shown the way the driver shows a level.
  manager->Clear();
  bd::Object* level = engine.scene().CreateObject("JoystickLevel");
  auto* item = level->AddComponent<LevelItem>();
  bd::Object* walkerObj = engine.scene().CreateObject("Walker", level);
  auto* walker = walkerObj->AddComponent<JoyStickDemoCharacterController>();
  walker->_item = bd::Ref<LevelItem>(item);
  engine.scene().CreateObject("Flag", level)->transform().SetPosition({0, 0, 3});
  manager->_levelItem = bd::Ref<LevelItem>(item);
  driver->InitCamera(item);
  Frames(2);
  ASSERT_TRUE(walker->_joyStickPanel);
  ASSERT_TRUE(item->uiRectTran) << "a level without its own UI root gets one";
  EXPECT_EQ(walker->_joyStickPanel->object()->parent(), item->uiRectTran->object());
  JoyStickPanel* made = JoyStickPanel::GetJoyStickPanel(true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->object()->parent(), item->uiRectTran->object())
      << "a level controller's joystick goes under the current level too";

  JoystickSteerer steerer;
  JoystickSteerer::Goal goal;
  goal.target = "Flag";
  goal.timeout = 10;
  std::string why;
  JoystickSteerer::Result r = JoystickSteerer::kSteering;
  int frames = 0;
  for (; frames < 900 && r == JoystickSteerer::kSteering; ++frames) {
    r = steerer.Step(engine, goal, frames * kDt, why);
    Frames(1);
  }
  EXPECT_EQ(r, JoystickSteerer::kArrived) << why;
  // 3 m at up to 3.5 m/s, easing in near the flag: about 50 frames; re-pressing a dead
  // joystick stutters to about 90.
  EXPECT_LT(frames, 70) << "steady walking, no re-presses";
  EXPECT_FALSE(stale->_down);

  stale->object()->scene()->Destroy(stale->object());
  GameState::CurrentState(GameState::StateList::Loading);
  Frames(2);
  EXPECT_NE(manager->_levelItem.get(), item) << "the next level is in";
  EXPECT_TRUE(engine.scene().FindObjectsOfType<JoyStickPanel>(true).empty());
}

// Each template sets its own walking figures; bad ones are content errors naming the place.
TEST_F(InputTest, WalkingFiguresComeFromTheTemplate) {
  auto build = [](const char* walk, std::string& error) {
    const nlohmann::json j = nlohmann::json::parse(
        std::string(R"({"name": "W", "components": [{"type": "JoyStickDemoCharacterController",
                        "walk": )") +
        walk + "}]}");
    return bd::Resources::Get().Build(j, "w.json", error);
  };
  std::string error;
  auto ok = build(R"({"turnRate": 4, "maxInput": 40})", error);
  ASSERT_TRUE(ok) << error;
  const JoystickWalk& w = ok->GetComponent<JoyStickDemoCharacterController>()->walk;
  EXPECT_EQ(w.turnRate, 4);
  EXPECT_EQ(w.maxInput, 40);
  EXPECT_EQ(w.smoothing, JoystickWalk{}.smoothing) << "unnamed figures keep their defaults";

  struct Bad {
    const char* walk;
    const char* error;
  };
  for (Bad b : {Bad{R"({"turnrate": 4})", "/components/0/walk/turnrate: unknown walking figure"},
                Bad{R"({"maxInput": 0})", "/components/0/walk/maxInput: 0 is out of range"},
                Bad{R"({"smoothing": "fast"})", "/components/0/walk/smoothing: expected a number"},
                Bad{"3", "/components/0/walk: expected an object"}}) {
    std::string e;
    EXPECT_FALSE(build(b.walk, e)) << b.walk;
    EXPECT_NE(e.find(b.error), std::string::npos) << e;
  }
}

// --- Demo steering ---------------------------------------------------------------------------

TEST_F(InputTest, DemoSteeringIgnoresPressesOnTheUI) {
  bd::Canvas* canvas = bd::CreateSimpleStandardCanvas(engine.scene());
  UIRoot* root = canvas->object()->AddComponent<UIRoot>();
  root->_es = bd::Ref<bd::EventSystem>(bd::EventSystem::current());
  root->_grs = {
      bd::Ref<bd::GraphicRaycaster>(canvas->object()->GetComponent<bd::GraphicRaycaster>())};
  bd::Object* button = engine.scene().CreateObject("Button", canvas->object());
  auto* rect = button->AddComponent<bd::RectTransform>();
  rect->SetSizeDelta({200, 100});
  rect->SetAnchoredPosition({0, 400});  // screen (375, 1067)
  button->AddComponent<bd::UIImage>();
  button->AddComponent<bd::Button>();

  auto* item = engine.scene().CreateObject("Level")->AddComponent<LevelItem>();
  item->InitLevel(nullptr, canvas);
  auto* walker =
      engine.scene().CreateObject("Walker")->AddComponent<JoyStickDemoCharacterController>();
  walker->_item = bd::Ref<LevelItem>(item);
  Frames(1);
  ASSERT_TRUE(walker->_joyStickPanel) << "made in the first frame of play";
  JoyStickPanel* stick = walker->_joyStickPanel.get();

  struct Press {
    bd::Vec2 at;
    bool shows;
  };
  for (Press p : {Press{{375, 1067}, false}, Press{{375, 300}, true}}) {
    engine.input().QueuePointerDown(p.at);
    Frames(1);
    EXPECT_EQ(stick->_down, p.shows) << p.at.x << ", " << p.at.y;
    EXPECT_EQ(stick->_joyStickBackRect->object()->activeSelf(), p.shows);
    engine.input().QueuePointerUp(p.at);
    Frames(1);
  }
  EXPECT_GE(std::count(lines.begin(), lines.end(), "AAAXCCC"), 4);
}

TEST_F(InputTest, DemoSteeringRestsOutsidePlay) {
  GameState::CurrentState(GameState::StateList::Wait);
  auto* walker =
      engine.scene().CreateObject("Walker")->AddComponent<JoyStickDemoCharacterController>();
  Frames(3);
  EXPECT_FALSE(walker->_joyStickPanel);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "AAAXCCC"), 0);
}

// Through the joystick showcase: walk at full deflection, let go, and the walker glides while
// its smoothed input decays, then stops once the animation speed falls to 0, with some input
// left that no longer moves it.
TEST_F(InputTest, ShowcaseWalkerGlidesAndStopsOnceItsSpeedFalls) {
  const bd::Object* proto = bd::Resources::Get().Load("showcase/input_joystick");
  ASSERT_NE(proto, nullptr) << bd::Resources::Get().lastError();
  bd::Object* scene = engine.scene().Instantiate(*proto);
  bd::Transform& walker = scene->Find("Walker")->transform();
  auto* steer = walker.object()->GetComponent<JoyStickDemoCharacterController>();
  Frames(2);
  ASSERT_TRUE(steer->_joyStickPanel);

  const bd::Vec2 press{375, 330};
  engine.input().QueuePointerDown(press);
  Frames(1);
  engine.input().QueuePointerMove(press + bd::Vec2(50, 0));  // full reach, right
  Frames(120);
  EXPECT_NEAR(steer->GetAnimSpeed(), 1.5f, 1e-3f) << "full deflection";
  const bd::Vec3 a = walker.position();
  Frames(60);
  const float perSecond = glm::length(walker.position() - a);
  EXPECT_NEAR(perSecond, 50 * steer->walk.speedOffset * steer->speed, 0.05f);
  EXPECT_GT(walker.forward().x, 0.99f) << "turned to walk right";

  engine.input().QueuePointerUp(press + bd::Vec2(50, 0));
  int glide = 0;
  bd::Vec3 last = walker.position();
  for (; glide < 120; ++glide) {
    Frames(1);
    if (walker.position() == last && steer->GetAnimSpeed() == 0) break;
    last = walker.position();
  }
  // |moveDir| falls by a factor (1 − 1/6) a frame from 50 to 5: about 13 frames.
  EXPECT_GT(glide, 5);
  EXPECT_LT(glide, 20);
  EXPECT_GT(glm::length(steer->_moveDir), 0.01f);
  EXPECT_LE(glm::length(steer->_moveDir), 5.0f);
  Frames(30);
  EXPECT_EQ(walker.position(), last) << "stopped for good";
}

// --- Swipe -----------------------------------------------------------------------------------

struct SlideCase {
  bd::Vec2 screen;
  bd::Vec2 move;  // pixels in one frame
  bd::Vec3 want;  // reference units
};

class SlideTable : public ::testing::TestWithParam<SlideCase> {};

TEST_P(SlideTable, MovesAreScaledToTheReferenceScreen) {
  const SlideCase& c = GetParam();
  World f(c.screen);
  auto* slide = f.engine.scene().CreateObject("Slide")->AddComponent<SlideGesture>();
  std::vector<bd::Vec3> seen;
  slide->OnSlide = [&](bd::Vec3 v) { seen.push_back(v); };
  const bd::Vec2 p{100, 100};
  f.Frames(1);  // released
  f.engine.input().QueuePointerDown(p);
  f.Frames(1);  // pressed frame
  f.engine.input().QueuePointerMove(p + c.move);
  f.Frames(1);
  f.Frames(1);  // held still
  f.engine.input().QueuePointerUp(p + c.move);
  f.Frames(1);
  ASSERT_EQ(seen.size(), 5u);
  const std::vector<bd::Vec3> want = {{0, 0, 0}, {0, 0, 0}, c.want, {0, 0, 0}, {0, 0, 0}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(seen[i].x, want[i].x, 1e-4f) << "frame " << i;
    EXPECT_NEAR(seen[i].y, want[i].y, 1e-4f) << "frame " << i;
    EXPECT_EQ(seen[i].z, 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, SlideTable,
                         ::testing::Values(SlideCase{{1500, 2668}, {30, 0}, {15, 0, 0}},
                                           SlideCase{{750, 1334}, {10, -20}, {10, -20, 0}},
                                           SlideCase{{375, 667}, {5, 5}, {10, 10, 0}},
                                           SlideCase{{1080, 2400}, {108, 240}, {75, 133.4f, 0}}),
                         [](const auto& info) {
                           return std::to_string(int(info.param.screen.x)) + "x" +
                                  std::to_string(int(info.param.screen.y));
                         });

// --- Drag of scene objects -------------------------------------------------------------------

// Records the drag states it is told about; wired from templates as "DragProbe.Record".
class DragProbe : public bd::Component {
 public:
  std::vector<int> states;
  void Record(int s) { states.push_back(s); }
};

struct DragObjectTest : InputTest {
  DragObjectTest() {
    bd::Registry::Get().Register<DragProbe>("DragProbe");
    if (!DragObject::DragObjectEvent::HasMethod("DragProbe", "Record"))
      DragObject::DragObjectEvent::RegisterMethod("DragProbe", "Record", &DragProbe::Record);
    bd::Object* cam = engine.scene().CreateObject("Camera");
    cam->SetTag("MainCamera");
    cam->transform().SetPosition({0, 10, -10});
    cam->transform().SetEulerAngles({45, 0, 0});
    cam->AddComponent<bd::Camera>();
  }
  // A draggable box built from a template, its event wired to a probe on the template root.
  DragObject* Box(const std::string& name, bd::Vec3 at, DragProbe*& probe) {
    nlohmann::json j = {
        {"name", name},
        {"position", {at.x, at.y, at.z}},
        {"components", {{{"type", "DragProbe"}}}},
        {"children",
         {{{"name", "Body"},
           {"components",
            {{{"type", "BoxCollider"}, {"size", {1, 1, 1}}},
             {{"type", "DragObject"},
              {"dragObjectEvent",
               {{{"target", "."}, {"component", "DragProbe"}, {"method", "Record"}}}}}}}}}}};
    std::string error;
    auto tree = bd::Resources::Get().Build(j, "drag_box", error);
    EXPECT_TRUE(tree) << error;
    bd::Object* o = engine.scene().Instantiate(*tree);
    probe = o->GetComponent<DragProbe>();
    return o->Find("Body")->GetComponent<DragObject>();
  }
  bd::Vec2 ScreenOf(const bd::Transform& t) {
    return bd::Vec2(bd::Camera::main()->WorldToScreenPoint(t.position()));
  }
};

TEST_F(DragObjectTest, DragKeepsTheDepthAndTheGrabOffsetAndReportsEachState) {
  DragProbe* probe = nullptr;
  DragObject* box = Box("Crate", {0, 0.5f, 2}, probe);
  Frames(1);
  const bd::Camera* cam = bd::Camera::main();
  const bd::Vec2 grab = ScreenOf(box->transform()) + bd::Vec2(12, -8);
  const float depth = cam->WorldToScreenPoint(box->transform().position()).z;
  engine.input().QueuePointerDown(grab);
  Frames(1);
  EXPECT_TRUE(DragObject::isDrag);
  EXPECT_EQ(DragObject::pickUpObj.get(), box->object());
  for (int i = 1; i <= 5; ++i) {
    engine.input().QueuePointerMove(grab + bd::Vec2(40.0f * i, 25.0f * i));
    Frames(1);
  }
  const bd::Vec3 s = cam->WorldToScreenPoint(box->transform().position());
  EXPECT_NEAR(s.z, depth, 1e-3f) << "kept its distance from the camera";
  EXPECT_NEAR(s.x, grab.x + 200 - 12, 0.05f) << "kept the grab offset";
  EXPECT_NEAR(s.y, grab.y + 125 + 8, 0.05f);
  engine.input().QueuePointerUp(grab + bd::Vec2(200, 125));
  Frames(1);
  EXPECT_FALSE(DragObject::isDrag);
  EXPECT_FALSE(DragObject::pickUpObj);
  EXPECT_EQ(probe->states, (std::vector<int>{0, 1, 1, 1, 1, 1, -1}));
}

TEST_F(DragObjectTest, ASecondObjectCannotBePickedUpButItsReleaseEndsTheDrag) {
  DragProbe *first = nullptr, *second = nullptr;
  DragObject* a = Box("A", {-2, 0.5f, 2}, first);
  DragObject* b = Box("B", {2, 0.5f, 2}, second);
  Frames(1);
  // A is held (its pointer went away without a release reaching it).
  DragObject::isDrag = true;
  DragObject::pickUpObj = bd::Ref<bd::Object>(a->object());
  const bd::Vec3 bBefore = b->transform().position();
  const bd::Vec2 onB = ScreenOf(b->transform());
  engine.input().QueuePointerDown(onB);
  Frames(1);
  engine.input().QueuePointerMove(onB + bd::Vec2(50, 0));
  Frames(1);
  EXPECT_EQ(b->transform().position(), bBefore) << "B is not dragged";
  EXPECT_EQ(DragObject::pickUpObj.get(), a->object());
  engine.input().QueuePointerUp(onB + bd::Vec2(50, 0));
  Frames(1);
  EXPECT_FALSE(DragObject::isDrag);
  EXPECT_TRUE(first->states.empty());
  EXPECT_EQ(second->states, std::vector<int>{-1});
}

TEST_F(DragObjectTest, WiredEventsNeedAKnownMethod) {
  nlohmann::json j = {{"name", "Bad"},
                      {"components",
                       {{{"type", "DragObject"},
                         {"dragObjectEvent",
                          {{{"target", "."}, {"component", "DragProbe"}, {"method", "Nope"}}}}}}}};
  std::string error;
  EXPECT_FALSE(bd::Resources::Get().Build(j, "bad_drag", error));
  EXPECT_NE(error.find("bad_drag"), std::string::npos) << error;
  EXPECT_NE(error.find("/components/0/dragObjectEvent/0"), std::string::npos) << error;
  EXPECT_NE(error.find("Nope"), std::string::npos) << error;
}

// --- Drag of UI elements ---------------------------------------------------------------------

struct DragUITest : InputTest {
  bd::Object* canvas = nullptr;
  DragUITest() {
    canvas = bd::CreateSimpleStandardCanvas(engine.scene())->object();
    canvas->SetName("Canvas");
  }
  bd::Object* Rect(const std::string& name, bd::Object* parent, bd::Vec2 at, bool hit) {
    bd::Object* o = engine.scene().CreateObject(name, parent);
    auto* r = o->AddComponent<bd::RectTransform>();
    r->SetSizeDelta({140, 140});
    r->SetAnchoredPosition(at);
    o->AddComponent<bd::UIImage>()->raycastTarget = hit;
    return o;
  }
  void Drag(bd::Vec2 from, bd::Vec2 to) {
    engine.input().QueuePointerDown(from);
    Frames(1);
    for (int i = 1; i <= 10; ++i) {
      engine.input().QueuePointerMove(from + (to - from) * (i / 10.0f));
      Frames(1);
    }
    engine.input().QueuePointerUp(to);
    Frames(1);
  }
};

TEST_F(DragUITest, DroppedOnAnotherCardTheySwapAndOnNothingItGoesHome) {
  bd::Object* row = Rect("Row", canvas, {0, -300}, false);
  bd::Object* slotA = Rect("SlotA", row, {-200, 0}, false);
  bd::Object* slotB = Rect("SlotB", row, {200, 0}, false);
  bd::Object* cardA = Rect("CardA", slotA, {0, 0}, true);
  bd::Object* cardB = Rect("CardB", slotB, {6, 4}, true);
  cardA->AddComponent<DragUI>();
  cardB->AddComponent<DragUI>();
  Frames(1);

  Drag(*bd::UIScreenCenter(cardA), *bd::UIScreenCenter(cardB));
  EXPECT_EQ(cardA->parent(), slotB);
  EXPECT_EQ(cardA->transform().localPosition(), bd::Vec3(6, 4, 0)) << "where B sat";
  EXPECT_EQ(cardB->parent(), slotA);
  EXPECT_EQ(cardB->transform().localPosition(), bd::Vec3(0, 0, 0)) << "at A's slot origin";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CardB"), 1);
  EXPECT_TRUE(cardA->GetComponent<bd::CanvasGroup>()->blocksRaycasts);

  // Now at home in slot B, a drop on empty canvas brings it back there.
  Drag(*bd::UIScreenCenter(cardA), {375, 1100});
  EXPECT_EQ(cardA->parent(), slotB);
  EXPECT_EQ(cardA->transform().localPosition(), bd::Vec3(0, 0, 0));
  EXPECT_EQ(cardB->parent(), slotA);
}

TEST_F(DragUITest, WhileDraggedACardDrawsAboveTheCanvasAndFollowsThePointer) {
  bd::Object* slot = Rect("Slot", canvas, {0, 0}, false);
  bd::Object* card = Rect("Card", slot, {0, 0}, true);
  card->AddComponent<DragUI>();
  Frames(1);
  const bd::Vec2 from = *bd::UIScreenCenter(card);
  engine.input().QueuePointerDown(from);
  Frames(1);
  for (int i = 1; i <= 4; ++i) {
    engine.input().QueuePointerMove(from + bd::Vec2(30.0f * i, 0));
    Frames(1);
  }
  EXPECT_EQ(card->parent(), canvas);
  EXPECT_FALSE(card->GetComponent<bd::CanvasGroup>()->blocksRaycasts);
  const bd::Vec2 at = *bd::UIScreenCenter(card);
  EXPECT_NEAR(at.x, from.x + 120, 0.01f);
  EXPECT_NEAR(at.y, from.y, 0.01f);
}

}  // namespace
