// In-level widgets: where the tip pins on the screen edge and how its arrow turns, the progress
// bar's text, fill and cancelled callbacks, the level area's shrink by screen shape, and the pin
// that holds a UI element over a scene point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/game.h"
#include "game/ui/decor.h"
#include "game/ui/widgets.h"
#include "game_fixture.h"

namespace {

// Frame counts in these tests turn into time through this step: 12 frames are 0.2 s and 40 are two
// thirds of a second.
constexpr float kDt = 1 / 60.0f;

// Each test builds its own World, so no scene or clock state passes from one case to the next. The
// screen size is given at construction because the game is installed with it.
struct World {
  explicit World(bd::Vec2 screen = {750, 1334}) { testing_game::InstallGame(engine, screen); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(kDt, false);
  }
  bd::Engine engine;
};

// --- TipsEmojiUi -----------------------------------------------------------------------------

struct TipCase {
  const char* what;
  bd::Vec2 viewport;  // where the main camera sees the target
  bool cameraCanvas;  // the canvas is drawn by the UI camera instead of over the screen
  bool pinned;
  bd::Vec2 at;     // viewport point the tip sits on when pinned
  float arrowYaw;  // the icon's y rotation
};

class TipTable : public ::testing::TestWithParam<TipCase> {};

// The target is placed by viewport position, and the tip's place is turned back into the same
// units for checking. A case can therefore be read as fractions of the screen, whichever way the
// canvas is drawn.
TEST_P(TipTable, PinsToTheEdgeTowardsATargetOutOfView) {
  const TipCase& c = GetParam();
  World w;
  bd::Scene& scene = w.engine.scene();
  bd::Object* mainCam = scene.CreateObject("MainCamera");
  mainCam->SetTag("MainCamera");
  auto* cam = mainCam->AddComponent<bd::Camera>();
  // The UI camera looks at its canvas from far away, so the two cameras never meet.
  bd::Object* uiCamObj = scene.CreateObject("UICamera");
  uiCamObj->transform().SetPosition({0, 1000, 0});
  auto* uiCam = uiCamObj->AddComponent<bd::Camera>();
  uiCam->renderType = bd::CameraRenderType::Overlay;

  bd::Canvas* canvas = bd::CreateSimpleStandardCanvas(scene);
  if (c.cameraCanvas) {
    canvas->renderMode = bd::RenderMode::kScreenCamera;
    canvas->worldCamera = bd::Ref<bd::Camera>(uiCam);
  }
  const bd::Object* proto = bd::Resources::Get().Load("ui/widgets/tips_emoji");
  // Fatal, because the prototype is dereferenced on the next line.
  ASSERT_NE(proto, nullptr) << bd::Resources::Get().lastError();
  TipsEmojiUi* tip = scene.Instantiate(*proto, canvas->object())->GetComponent<TipsEmojiUi>();
  bd::Object* target = scene.CreateObject("Target");
  // Viewport coordinates run from 0 to 1 across the view, so anything outside that range puts the
  // target off screen. The 10 is its distance from the camera.
  target->transform().SetPosition(cam->ViewportToWorldPoint({c.viewport.x, c.viewport.y, 10}));
  // The tip's position is only meaningful after layout, so home is read one frame later.
  w.Frames(1);  // laid out
  const bd::Vec3 home = tip->transform().position();

  // Binding also switches the tip off. The two frames that follow show that its position is left
  // alone until Show is called.
  tip->BindTarget(&target->transform(), cam, uiCam);
  EXPECT_FALSE(tip->object()->activeSelf()) << "bound tips wait to be shown";
  w.Frames(2);
  EXPECT_EQ(tip->transform().position(), home) << "a closed tip does not track";
  tip->Show();
  w.Frames(1);

  // Going by its value, _isInArea is true while the tip is pinned, which is when the target is out
  // of view.
  EXPECT_EQ(tip->_isInArea, c.pinned) << c.what;
  EXPECT_EQ(tip->icon->activeSelf(), c.pinned) << c.what;
  const bd::Vec2 screen = w.engine.screenSize();
  if (c.pinned) {
    // The tip's position is converted with the canvas's own event camera, not the main one, since
    // the canvas may be drawn by the UI camera.
    const bd::Vec3 s =
        bd::rectutil::WorldToScreenPoint(canvas->eventCamera(), tip->transform().position());
    EXPECT_NEAR(s.x / screen.x, c.at.x, 1e-3f) << c.what;
    EXPECT_NEAR(s.y / screen.y, c.at.y, 1e-3f) << c.what;
    EXPECT_NEAR(tip->icon->transform().localEulerAngles().y, c.arrowYaw, 1e-3f) << c.what;
  } else {
    EXPECT_EQ(tip->transform().position(), home) << "in view, the tip stays put";
  }

  // Back in view: unpinned, the arrow hidden, the tip where it was.
  const bd::Vec3 last = tip->transform().position();
  // The target moves to the middle of the view. The tip stays at its last pinned place and does
  // not go back to home.
  target->transform().SetPosition(cam->ViewportToWorldPoint({0.5f, 0.5f, 10}));
  w.Frames(1);
  EXPECT_FALSE(tip->_isInArea);
  EXPECT_FALSE(tip->icon->activeSelf());
  EXPECT_EQ(tip->transform().position(), last);

  // Closed and its target gone: nothing tracks, nothing breaks.
  tip->Close();
  EXPECT_FALSE(tip->object()->activeSelf());
  // Destroyed while the tip is closed but still bound, so the next Show has to cope with a target
  // that no longer exists.
  scene.DestroyImmediate(target);
  tip->Show();
  w.Frames(1);
  EXPECT_EQ(tip->transform().position(), last);
}

// A pinned tip has each axis held between 0.01 and 0.99, so a target at -0.2, -0.3 gives 0.01,
// 0.01. The corner target is on screen but about 0.58 from the centre and is pinned where it is,
// while the one in view is only 0.32 away. The arrow's yaw is 0 for targets right of the centre
// and 180 otherwise.
INSTANTIATE_TEST_SUITE_P(
    Targets, TipTable,
    ::testing::Values(
        TipCase{"right", {1.3f, 0.5f}, false, true, {0.99f, 0.5f}, 0},
        TipCase{"left", {-0.4f, 0.5f}, false, true, {0.01f, 0.5f}, 180},
        TipCase{"far above", {0.7f, 2.0f}, false, true, {0.7f, 0.99f}, 0},
        // Straight above the centre counts as the left half: the arrow is mirrored.
        TipCase{"above centre", {0.5f, 1.4f}, false, true, {0.5f, 0.99f}, 180},
        // Near a corner, still on screen, but outside the 0.55 circle.
        TipCase{"corner", {0.9f, 0.92f}, false, true, {0.9f, 0.92f}, 0},
        TipCase{"in view", {0.75f, 0.7f}, false, false, {0, 0}, 0},
        TipCase{"right, camera canvas", {1.3f, 0.5f}, true, true, {0.99f, 0.5f}, 0},
        TipCase{"below left, camera canvas", {-0.2f, -0.3f}, true, true, {0.01f, 0.01f}, 180}),
    [](const auto& info) {
      // Test names may not contain spaces or commas, so both become underscores.
      std::string n = info.param.what;
      for (char& ch : n)
        if (ch == ' ' || ch == ',') ch = '_';
      return n;
    });

// --- ProgressSlideUI -------------------------------------------------------------------------

struct Bar {
  ProgressSlideUI* bar;
  bd::UIImage* fill;
  bd::Text* text;
};

Bar MakeBar(World& w) {
  bd::Canvas* canvas = bd::CreateSimpleStandardCanvas(w.engine.scene());
  const bd::Object* proto = bd::Resources::Get().Load("ui/widgets/progress_bar");
  EXPECT_NE(proto, nullptr) << bd::Resources::Get().lastError();
  auto* bar =
      w.engine.scene().Instantiate(*proto, canvas->object())->GetComponent<ProgressSlideUI>();
  return {bar, bar->fillImg.get(), bar->numText.get()};
}

struct PercentCase {
  float value;
  const char* shown;
};

class PercentTable : public ::testing::TestWithParam<PercentCase> {};

// The text shows the final percent from the first frame, while the fill takes 12 frames to get
// there. The percent is cut and not rounded: 0.999 shows 99%, and 100% is kept for a full bar.
TEST_P(PercentTable, ShowsTheWholePercentAtEveryStepAndLandsAfterAFifthOfASecond) {
  World w;
  Bar b = MakeBar(w);
  int done = 0;
  b.bar->UpdateProgress(GetParam().value, [&] { ++done; });
  float previous = b.fill->fillAmount;
  for (int frame = 1; frame <= 12; ++frame) {  // 0.2 s
    w.Frames(1);
    EXPECT_EQ(b.text->text, GetParam().shown) << "frame " << frame;
    // Not strictly greater, because the bar for the value 0 never moves.
    EXPECT_GE(b.fill->fillAmount, previous);
    previous = b.fill->fillAmount;
    // The callback comes on the very frame that completes the fill, neither earlier nor on the
    // frame after.
    EXPECT_EQ(done, frame == 12 ? 1 : 0) << "frame " << frame;
  }
  EXPECT_FLOAT_EQ(b.fill->fillAmount, std::min(GetParam().value, 1.0f));
  // More frames after the end show that the callback is not repeated.
  w.Frames(5);
  EXPECT_EQ(done, 1);
}

INSTANTIATE_TEST_SUITE_P(Values, PercentTable,
                         ::testing::Values(PercentCase{0.25f, "25%"}, PercentCase{0.0f, "0%"},
                                           PercentCase{0.5f, "50%"}, PercentCase{0.999f, "99%"},
                                           PercentCase{1.0f, "100%"}, PercentCase{0.07f, "7%"}),
                         [](const auto& info) {
                           // The percent sign is not allowed in a test name, so the last character
                           // is dropped: "25%" becomes shows_25.
                           std::string n = info.param.shown;
                           return "shows_" + n.substr(0, n.size() - 1);
                         });

// Each call replaces the fill in progress. The replaced fill's callback is dropped and not run
// early, so a caller cannot count on its callback if another update may follow.
TEST(ProgressSlideUITest, ANewFillCancelsTheRunningOneAndItsCallback) {
  World w;
  Bar b = MakeBar(w);
  std::vector<std::string> calls;
  b.bar->UpdateProgress(0.25f, [&] { calls.push_back("first"); });
  // Six frames are half of the 0.2 s fill, so the bar has to be somewhere between its two ends.
  w.Frames(6);
  const float mid = b.fill->fillAmount;
  EXPECT_GT(mid, 0.0f);
  EXPECT_LT(mid, 0.25f);
  b.bar->UpdateProgress(0.8f, [&] { calls.push_back("second"); });
  w.Frames(1);
  EXPECT_EQ(b.text->text, "80%");
  EXPECT_GT(b.fill->fillAmount, mid) << "the new fill starts where the old one stopped";
  // Long enough for both fills to have ended, so a callback that survived the cancel would show up
  // in the list.
  w.Frames(30);
  EXPECT_EQ(calls, std::vector<std::string>{"second"});
  EXPECT_FLOAT_EQ(b.fill->fillAmount, 0.8f);
}

// --- ScreenAdaptation ------------------------------------------------------------------------

struct ScreenCase {
  bd::Vec2 screen;  // portrait, width × height
  float scale;
};

class ScreenTable : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTable, ShrinksTheLevelAreaOnlyOnVeryNarrowScreens) {
  World w(GetParam().screen);
  bd::Object* area = w.engine.scene().CreateObject("Area");
  // The area is inactive while it is put together, so the component first becomes active with its
  // "ReadTran" child in place. It is that child's scale that is checked.
  area->SetActive(false);
  bd::Object* read = w.engine.scene().CreateObject("ReadTran", area);
  area->AddComponent<ScreenAdaptation>();
  area->SetActive(true);
  EXPECT_FLOAT_EQ(read->transform().localScale().x, GetParam().scale);
  EXPECT_FLOAT_EQ(read->transform().localScale().z, GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenTable,
                         ::testing::Values(ScreenCase{{1080, 2400}, 0.95f},  // super narrow
                                           ScreenCase{{1080, 2340}, 0.95f},  // iPhone X class
                                           ScreenCase{{1080, 2160}, 1},      // narrow Android
                                           ScreenCase{{1080, 1920}, 1},      // normal
                                           ScreenCase{{1536, 2048}, 1},      // tablet
                                           ScreenCase{{1000, 2200}, 1}),     // exactly 2.2
                         [](const auto& info) {
                           // The sizes are floats, and the cast keeps a decimal point out of the
                           // test name.
                           return std::to_string(int(info.param.screen.x)) + "x" +
                                  std::to_string(int(info.param.screen.y));
                         });

// --- ScreenPin -------------------------------------------------------------------------------

struct PinCase {
  bd::Vec2 screen;
  bool cameraCanvas;
};

class PinTable : public ::testing::TestWithParam<PinCase> {};

// The head is seen by the main camera and the bubble by whatever draws the canvas, so both are
// turned into screen pixels before they are compared.
TEST_P(PinTable, HoldsTheElementOverItsTargetAtTheOffsetAndKeepsItWhenTheTargetIsBehind) {
  const PinCase& c = GetParam();
  World w(c.screen);
  bd::Scene& scene = w.engine.scene();
  bd::Object* mainCam = scene.CreateObject("MainCamera");
  mainCam->SetTag("MainCamera");
  auto* cam = mainCam->AddComponent<bd::Camera>();
  bd::Object* uiCamObj = scene.CreateObject("UICamera");
  // Far from the scene, so the main camera and the UI camera do not see each other's objects.
  uiCamObj->transform().SetPosition({0, 1000, 0});
  auto* uiCam = uiCamObj->AddComponent<bd::Camera>();
  uiCam->renderType = bd::CameraRenderType::Overlay;
  bd::Canvas* canvas = bd::CreateSimpleStandardCanvas(scene);
  if (c.cameraCanvas) {
    canvas->renderMode = bd::RenderMode::kScreenCamera;
    canvas->worldCamera = bd::Ref<bd::Camera>(uiCam);
  }
  bd::Object* bubble = scene.CreateObject("Bubble", canvas->object());
  bubble->AddComponent<bd::RectTransform>()->SetSizeDelta({100, 100});
  auto* pin = bubble->AddComponent<ScreenPin>();
  bd::Object* head = scene.CreateObject("Head");
  pin->target = bd::Ref<bd::Transform>(&head->transform());
  // In canvas units, not pixels, so the distance on screen grows with the canvas scale.
  pin->offset = {80, 40};

  // The head moves across the screen: the bubble keeps the same offset from it in canvas units.
  for (bd::Vec2 at : {bd::Vec2{0.25f, 0.7f}, bd::Vec2{0.6f, 0.45f}}) {
    head->transform().SetPosition(cam->ViewportToWorldPoint({at.x, at.y, 10}));
    w.Frames(1);
    const bd::Vec3 s =
        bd::rectutil::WorldToScreenPoint(canvas->eventCamera(), bubble->transform().position());
    const bd::Vec3 h = cam->WorldToScreenPoint(head->transform().position());
    // On the 1080 wide screen the factor is 1080 / 750 = 1.44, so the offset of 80, 40 becomes
    // 115.2, 57.6 pixels. On the 750 wide one it is 1.
    const float k = canvas->scaleFactor();
    EXPECT_NEAR(s.x, h.x + 80 * k, 0.5f);
    EXPECT_NEAR(s.y, h.y + 40 * k, 0.5f);
  }

  // Behind the camera, or gone: the bubble stays where it was.
  const bd::Vec3 last = bubble->transform().position();
  // A point behind a camera still projects to screen coordinates, but mirrored. Following them
  // would throw the bubble to a wrong place, so it must hold still instead.
  head->transform().SetPosition(cam->transform().position() - cam->transform().forward() * 5.0f);
  w.Frames(1);
  EXPECT_EQ(bubble->transform().position(), last);
  // The pin keeps its reference to the destroyed head, and the next frame has to run without it.
  scene.DestroyImmediate(head);
  w.Frames(1);
  EXPECT_EQ(bubble->transform().position(), last);
}

INSTANTIATE_TEST_SUITE_P(Screens, PinTable,
                         ::testing::Values(PinCase{{750, 1334}, false},
                                           PinCase{{1080, 2400}, false},
                                           PinCase{{1080, 2400}, true}),
                         [](const auto& info) {
                           // Two cases share a screen size, so the canvas kind is part of the name
                           // to keep the names unique.
                           return std::to_string(int(info.param.screen.x)) + "x" +
                                  std::to_string(int(info.param.screen.y)) +
                                  (info.param.cameraCanvas ? "_camera" : "_overlay");
                         });

}  // namespace

// --- PanelBeat -------------------------------------------------------------------------------

namespace {

// While the beat lasts, the panel is active but invisible, lets taps through and keeps its card
// below full size. All three are checked again on a second show, so hiding the panel has to lead
// to a fresh start.
TEST(PanelBeat, HoldsThePanelBackForItsBeatEvenInAStoppedGameAndStartsAgainOnEveryShow) {
  World w;
  bd::Canvas* canvas = bd::CreateSimpleStandardCanvas(w.engine.scene());
  bd::Object* panel = w.engine.scene().CreateObject("Panel", canvas->object());
  // Kept inactive until the card is assigned, so the first activation below is the first show.
  panel->SetActive(false);
  panel->AddComponent<bd::RectTransform>();
  bd::Object* card = w.engine.scene().CreateObject("Card", panel);
  card->AddComponent<bd::RectTransform>();
  auto* beat = panel->AddComponent<PanelBeat>();
  beat->card = &card->transform();
  // With game time standing still, only a beat counted in unscaled time can ever finish.
  w.engine.clock().SetTimeScale(0);  // a level that froze the game as it ended
  for (int show = 0; show < 2; ++show) {
    SCOPED_TRACE(show);
    panel->SetActive(true);
    // The test adds no CanvasGroup itself, so it is looked up only after the panel has been
    // activated.
    const auto* group = panel->GetComponent<bd::CanvasGroup>();
    ASSERT_NE(group, nullptr);
    w.Frames(40);  // two thirds of the beat
    EXPECT_FALSE(beat->arrived());
    EXPECT_EQ(group->alpha, 0);
    // Asked of the card and not the panel, because a group's state also applies to the objects
    // below it.
    EXPECT_FALSE(bd::EffectiveGroupState(*card).blocksRaycasts);
    EXPECT_LT(card->transform().localScale().x, 1);
    // 80 frames in all, about 1.33 s since the panel was shown.
    w.Frames(40);  // past the beat and the fade
    EXPECT_TRUE(beat->arrived());
    EXPECT_FLOAT_EQ(group->alpha, 1);
    EXPECT_TRUE(bd::EffectiveGroupState(*card).blocksRaycasts);
    panel->SetActive(false);
  }
  w.engine.clock().SetTimeScale(1);
}

}  // namespace
