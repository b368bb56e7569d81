// UI: rect layout under anchors and pivots, the scaler, screen ↔ rect conversions, raycasts,
// clicks and drags through the event system, templates, and filled images drawn headless.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/platform/platform.h"
#include "engine/ui/ui.h"

namespace bd {
namespace {

constexpr float kDt = 1 / 60.0f;

void ExpectVec(Vec2 got, Vec2 want, float tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
}

struct RectSpec {
  Vec2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f}, pivot{0.5f, 0.5f};
  Vec2 anchored{0, 0}, size{100, 100};
};

// An engine with the UI installed, one overlay canvas scaled from 750 x 1334, and an event
// system.
struct UIFixture {
  Engine e;
  Canvas* canvas = nullptr;
  CanvasScaler* scaler = nullptr;

  explicit UIFixture(Vec2 screen = {750, 1334}) {
    InstallUI(e);
    e.SetScreenSize(screen);
    canvas = CreateSimpleStandardCanvas(e.scene());
    scaler = canvas->object()->GetComponent<CanvasScaler>();
  }

  RectTransform* Rect(const std::string& name, const RectSpec& s, Object* parent = nullptr) {
    Object* o = e.scene().CreateObject(name, parent ? parent : canvas->object());
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetAnchors(s.anchorMin, s.anchorMax);
    rt->SetPivot(s.pivot);
    rt->SetSizeDelta(s.size);
    rt->SetAnchoredPosition(s.anchored);
    return rt;
  }
  UIImage* Image(const std::string& name, const RectSpec& s, Object* parent = nullptr) {
    return Rect(name, s, parent)->object()->AddComponent<UIImage>();
  }
  Button* MakeButton(const std::string& name, const RectSpec& s, int* clicks,
                     Object* parent = nullptr) {
    UIImage* img = Image(name, s, parent);
    Button* b = img->object()->AddComponent<Button>();
    if (clicks) b->AddListener([clicks] { ++*clicks; });
    return b;
  }
  std::string TopName(Vec2 p) {
    auto hits = EventSystem::current()->RaycastAll(p);
    return hits.empty() ? "" : hits.front().gameObject->name();
  }
  void Press(Vec2 p) {
    e.input().QueuePointerDown(p);
    e.Frame(kDt, false);
  }
  void MoveTo(Vec2 p) {
    e.input().QueuePointerMove(p);
    e.Frame(kDt, false);
  }
  void Release(Vec2 p) {
    e.input().QueuePointerUp(p);
    e.Frame(kDt, false);
  }
};

TEST(UIScaler, ScaleFactorFollowsScreenAndMatch) {
  struct Case {
    Vec2 screen;
    ScaleMode mode;
    float match;
    float expected;
  };
  const Case cases[] = {
      {{750, 1334}, ScaleMode::kScaleWithScreenSize, 0, 1},
      {{1500, 2668}, ScaleMode::kScaleWithScreenSize, 0.5f, 2},
      {{1080, 1920}, ScaleMode::kScaleWithScreenSize, 0, 1.44f},
      {{1080, 1920}, ScaleMode::kScaleWithScreenSize, 1, 1920 / 1334.0f},
      // Halfway in log space: the geometric mean of the two ratios.
      {{1080, 2400}, ScaleMode::kScaleWithScreenSize, 0.5f, std::sqrt(1.44f * 2400 / 1334.0f)},
      {{1080, 2400}, ScaleMode::kConstantPixelSize, 0, 1.5f},
  };
  for (const Case& c : cases) {
    UIFixture f(c.screen);
    f.scaler->uiScaleMode = c.mode;
    f.scaler->matchWidthOrHeight = c.match;
    f.scaler->scaleFactor = 1.5f;
    f.e.Frame(kDt, false);
    EXPECT_NEAR(f.canvas->scaleFactor(), c.expected, 1e-4f) << c.screen.x << "x" << c.screen.y;
    // The canvas rect covers the screen in canvas units, centred on it.
    auto* rt = static_cast<RectTransform*>(&f.canvas->object()->transform());
    const Vec4 sr = rt->screenRect();
    EXPECT_NEAR(sr.x, 0, 1e-2f);
    EXPECT_NEAR(sr.y, 0, 1e-2f);
    EXPECT_NEAR(sr.z, c.screen.x, 1e-2f);
    EXPECT_NEAR(sr.w, c.screen.y, 1e-2f);
    ExpectVec(rt->size(), c.screen / c.expected, 1e-2f, "canvas size");
  }
}

TEST(UIRect, AnchorsAndPivotsPlaceRectsAtTwoScreenSizes) {
  struct Case {
    const char* name;
    RectSpec layout;
    Vec4 expected;  // screen pixels x, y, w, h at the reference size; scaled by s otherwise
  };
  const Case cases[] = {
      {"centre",
       {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 60}},
       {325, 637, 100, 60}},
      {"top right pinned",
       {{1, 1}, {1, 1}, {1, 1}, {-20, -30}, {100, 50}},
       {750 - 20 - 100, 1334 - 30 - 50, 100, 50}},
      {"bottom left, pivot centre",
       {{0, 0}, {0, 0}, {0.5f, 0.5f}, {60, 40}, {80, 40}},
       {20, 20, 80, 40}},
      {"stretched with margins",
       {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -100}},
       {20, 50, 710, 1234}},
      {"bottom bar stretched across",
       {{0, 0}, {1, 0}, {0.5f, 0}, {0, 10}, {-20, 120}},
       {10, 10, 730, 120}},
  };
  for (Vec2 screen : {Vec2(750, 1334), Vec2(1500, 2668)}) {
    const float s = screen.x / 750;
    UIFixture f(screen);
    for (const Case& c : cases) {
      RectTransform* rt = f.Rect(c.name, c.layout);
      const Vec4 r = rt->screenRect();
      const std::string what = std::string(c.name) + " at " + std::to_string(int(screen.x));
      EXPECT_NEAR(r.x, c.expected.x * s, 0.05f) << what;
      EXPECT_NEAR(r.y, c.expected.y * s, 0.05f) << what;
      EXPECT_NEAR(r.z, c.expected.z * s, 0.05f) << what;
      EXPECT_NEAR(r.w, c.expected.w * s, 0.05f) << what;
      ExpectVec(*UIScreenCenter(rt->object()),
                Vec2(c.expected.x + c.expected.z / 2, c.expected.y + c.expected.w / 2) * s, 0.05f,
                what + " centre");
    }
  }
}

TEST(UIRect, SafeAreaKeepsItsRectAndAnAnchoredChildClearOfTheInsets) {
  // A tall phone with a notch at the top, a home bar below and a rounded right corner.
  UIFixture f({1080, 2400});
  const SafeAreaInsets kept = Device().safeArea;
  Device().safeArea = {132, 68, 0, 24};
  RectTransform* root = f.Rect("root", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  // A label pinned to the top right corner, as the level label and settings button are.
  RectTransform* label =
      f.Rect("label", {{1, 1}, {1, 1}, {1, 1}, {0, 0}, {200, 80}}, root->object());
  root->object()->AddComponent<SafeArea>();
  f.e.Frame(kDt, false);
  Vec4 r = root->screenRect();
  EXPECT_NEAR(r.x, 0, 0.1f);
  EXPECT_NEAR(r.y, 68, 0.1f);
  EXPECT_NEAR(r.x + r.z, 1080 - 24, 0.1f);
  EXPECT_NEAR(r.y + r.w, 2400 - 132, 0.1f);
  const Vec4 l = label->screenRect();
  EXPECT_NEAR(l.x + l.z, 1080 - 24, 0.1f);
  EXPECT_NEAR(l.y + l.w, 2400 - 132, 0.1f);
  // The insets going away (a rotation, a desktop window) give the whole screen back.
  Device().safeArea = {};
  f.e.Frame(kDt, false);
  r = root->screenRect();
  EXPECT_NEAR(r.z, 1080, 0.1f);
  EXPECT_NEAR(r.w, 2400, 0.1f);
  Device().safeArea = kept;
}

TEST(UIRect, ChildOfAPivotedParentAndScaledRotatedCorners) {
  UIFixture f;
  // A 200 x 100 panel pinned bottom-left with its pivot at its bottom-left corner.
  RectTransform* panel = f.Rect("panel", {{0, 0}, {0, 0}, {0, 0}, {100, 200}, {200, 100}});
  // A child stretched over the panel's right half.
  RectTransform* half =
      f.Rect("half", {{0.5f, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}}, panel->object());
  const Vec4 r = half->screenRect();
  EXPECT_NEAR(r.x, 200, 1e-3f);
  EXPECT_NEAR(r.y, 200, 1e-3f);
  EXPECT_NEAR(r.z, 100, 1e-3f);
  EXPECT_NEAR(r.w, 100, 1e-3f);

  // Scale 2 and a quarter turn about the pivot (the panel's bottom-left at (100, 200)).
  panel->SetLocalScale({2, 2, 1});
  panel->SetLocalEulerAngles({0, 0, 90});
  Vec3 c[4];
  panel->GetWorldCorners(c);
  // Bottom-left stays at the pivot; the bottom edge (200 wide, doubled) now points up.
  ExpectVec({c[0].x, c[0].y}, {100, 200}, 1e-3f, "pivot corner");
  ExpectVec({c[3].x, c[3].y}, {100, 600}, 1e-3f, "bottom-right corner turned up");
  ExpectVec({c[1].x, c[1].y}, {-100, 200}, 1e-3f, "top-left corner turned left");
}

TEST(UIRect, AnchoredPositionAndTransformMovesStayOneView) {
  UIFixture f;
  RectTransform* parent = f.Rect("parent", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {400, 400}});
  RectTransform* child =
      f.Rect("child", {{1, 1}, {1, 1}, {0.5f, 0.5f}, {-50, -50}, {20, 20}}, parent->object());
  ExpectVec(*UIScreenCenter(child->object()), {350, 350}, 1e-3f, "laid out");

  // The parent grows: the child keeps its offset from the top-right anchor.
  parent->SetSizeDelta({600, 500});
  ExpectVec(child->anchoredPosition(), {-50, -50}, 1e-3f, "kept");
  ExpectVec({child->position().x, child->position().y}, {550, 450}, 1e-3f, "moved with anchor");

  // Moving through the Transform API changes the anchored position at once.
  child->SetPosition({500, 400, 0});
  ExpectVec(child->anchoredPosition(), {-100, -100}, 1e-3f, "world move read back");

  // Re-parented keeping its world place, it is anchored in the new parent.
  child->object()->SetParent(f.canvas->object());
  ExpectVec({child->position().x, child->position().y}, {500, 400}, 1e-3f, "world kept");
  // Canvas top-right anchor (750, 1334); pivot (0.5, 0.5) of a 20 x 20 rect.
  ExpectVec(child->anchoredPosition(), {500 - 750, 400 - 1334}, 1e-3f, "new parent");
}

TEST(UIRect, TemplatesLayOutUnderTheirRealParent) {
  UIFixture f({1500, 2668});
  // Keys load in any order and the canvas's size is unknown while loading.
  const auto j = nlohmann::json::parse(R"({
    "name": "Panel",
    "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1],
                    "sizeDelta": [-100, -100]},
                   {"type": "Image", "sprite": "shape/rounded_rect", "imageType": "sliced"}],
    "children": [{
      "name": "Close",
      "components": [{"type": "RectTransform", "anchorMin": [1, 1], "anchorMax": [1, 1],
                      "pivot": [1, 1], "anchoredPosition": [-10, -10], "sizeDelta": [80, 80]},
                     {"type": "Image", "sprite": "emoji/cross"},
                     {"type": "Button"}]
    }]
  })");
  std::string error;
  std::unique_ptr<Object> proto = Resources::Get().Build(j, "panel.json", error);
  ASSERT_TRUE(proto) << error;
  Object* live = f.e.scene().Adopt(std::move(proto), f.canvas->object());
  Object* close = live->Find("Close");
  ASSERT_TRUE(close);
  // Canvas 750 x 1334 units at scale 2; the panel is inset 50 units; the button sits 10 units
  // inside the panel's top-right corner.
  ExpectVec(*UIScreenCenter(close), Vec2(750 - 50 - 10 - 40, 1334 - 50 - 10 - 40) * 2.0f, 1e-2f,
            "button centre");
  EXPECT_EQ(f.TopName(*UIScreenCenter(close)), "Close");

  // Clones of the live tree lay out the same way under the same parent.
  Object* copy = f.e.scene().Instantiate(*live, f.canvas->object());
  ExpectVec(*UIScreenCenter(copy->Find("Close")), *UIScreenCenter(close), 1e-2f, "clone");

  // A sprite the library does not have is an error that names the place.
  auto bad = j;
  bad["children"][0]["components"][1]["sprite"] = "emoji/no_such_thing";
  EXPECT_FALSE(Resources::Get().Build(bad, "panel.json", error));
  EXPECT_NE(error.find("panel.json"), std::string::npos) << error;
  EXPECT_NE(error.find("/children/0/components/1/sprite"), std::string::npos) << error;
  EXPECT_NE(error.find("emoji/no_such_thing"), std::string::npos) << error;
}

// The per-frame layout pass syncs only rects whose parent rect or own layout changed; these are
// the changes it must not miss, each checked after frames (the pass) as well as right away.
TEST(UILayout, FramesKeepEveryRectInStepWithWhatChanged) {
  UIFixture f;
  // A panel pinned bottom-left, a child pinned to the panel's top-right corner, and a stretched
  // grandchild filling the child.
  RectTransform* panel = f.Rect("panel", {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {400, 300}});
  RectTransform* child =
      f.Rect("child", {{1, 1}, {1, 1}, {1, 1}, {-10, -10}, {100, 50}}, panel->object());
  RectTransform* fill =
      f.Rect("fill", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -20}}, child->object());
  RectTransform* sibling = f.Rect("sibling", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {50, 50}});
  auto rectOf = [](RectTransform* rt) { return rt->screenRect(); };
  auto expectRect = [](Vec4 got, Vec4 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-3f) << what;
  };
  f.e.Frame(kDt, false);
  expectRect(rectOf(child), {390, 340, 100, 50}, "child laid out");
  expectRect(rectOf(fill), {400, 350, 80, 30}, "grandchild laid out");

  // A parent moved through the Transform API carries its children; nothing is re-anchored.
  panel->SetLocalPosition(panel->localPosition() + Vec3(50, 0, 0));
  f.e.Frame(kDt, false);
  expectRect(rectOf(fill), {450, 350, 80, 30}, "moved with the panel");
  ExpectVec(panel->anchoredPosition(), {150, 100}, 1e-3f, "panel move read back");
  ExpectVec(child->anchoredPosition(), {-10, -10}, 1e-3f, "child kept its anchoring");

  // The parent grows: the child follows its corner and the grandchild its new size ...
  panel->SetSizeDelta({500, 400});
  expectRect(rectOf(child), {540, 440, 100, 50}, "child after the panel grew");
  // ... and a changed anchor under an unchanged parent moves that rect alone.
  child->SetAnchors({0, 0}, {0, 0});
  f.e.Frame(kDt, false);
  expectRect(rectOf(child), {40, 40, 100, 50}, "child anchored bottom-left");
  expectRect(rectOf(fill), {50, 50, 80, 30}, "grandchild came along");
  expectRect(rectOf(sibling), {0, 0, 50, 50}, "sibling untouched");

  // A child moved through the Transform API, then its parent's rect changes frames later: the
  // move is kept as the anchored position it had in the layout it was made in.
  child->SetLocalPosition(child->localPosition() + Vec3(0, 20, 0));
  f.e.Frame(kDt, false);
  f.e.Frame(kDt, false);
  panel->SetPivot({0.5f, 0.5f});
  ExpectVec(child->anchoredPosition(), {-10, 10}, 1e-3f, "move kept through the pivot change");
  f.e.Frame(kDt, false);
  // The panel's pivot moved to its centre with its anchored position kept: its bottom-left
  // corner is now at (150 - 250, 100 - 200), and the child's top-right corner 10 left of and
  // 10 above it.
  expectRect(rectOf(child), {-110 - 100, -90 - 50, 100, 50}, "child in the re-pivoted panel");
}

// Changes no setter sees: the screen and the scaler, a rect shown again, a re-parented subtree.
// Read through the plain transform (as drawing and game code do), which only the frame's layout
// pass brings up to date.
TEST(UILayout, ScreenAndTreeChangesRelayoutInTheFramePass) {
  UIFixture f;
  RectTransform* bar = f.Rect("bar", {{0, 1}, {1, 1}, {0.5f, 1}, {0, -10}, {-20, 100}});
  RectTransform* corner =
      f.Rect("corner", {{1, 1}, {1, 1}, {1, 1}, {-5, -5}, {40, 40}}, bar->object());
  RectTransform* hidden = f.Rect("hidden", {{1, 0}, {1, 0}, {1, 0}, {0, 0}, {60, 60}});
  RectTransform* box =
      f.Rect("box", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}});
  RectTransform* inner =
      f.Rect("inner", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}}, box->object());
  RectTransform* dot = f.Rect("dot", {{1, 1}, {1, 1}, {1, 1}, {0, 0}, {10, 10}}, inner->object());
  auto at = [](RectTransform* rt) { return Vec2(rt->position().x, rt->position().y); };
  hidden->object()->SetActive(false);
  f.e.Frame(kDt, false);
  ExpectVec(at(dot), {475, 717}, 1e-3f, "dot on the box's corner");

  // Twice as wide, matching width: scale 2, and the canvas is 750 x 667 units.
  f.e.SetScreenSize({1500, 1334});
  f.e.Frame(kDt, false);
  ExpectVec(at(corner), {1500 - 20 - 10, 1334 - 20 - 10}, 1e-2f, "corner after the resize");
  // Shown again, a rect that was inactive through the resize is laid out for the new screen.
  hidden->object()->SetActive(true);
  f.e.Frame(kDt, false);
  ExpectVec(at(hidden), {1500, 0}, 1e-2f, "shown after the resize");

  // Matching height instead: scale 1, the canvas is as wide as the screen.
  f.scaler->matchWidthOrHeight = 1;
  f.e.SetScreenSize({3000, 1334});
  f.e.Frame(kDt, false);
  ExpectVec(at(corner), {3000 - 10 - 5, 1334 - 10 - 5}, 1e-2f, "corner at scale 1");
  ExpectVec(at(hidden), {3000, 0}, 1e-2f, "hidden at scale 1");

  // The stretched inner rect re-parented under the bar keeps its world centre (the screen's
  // centre) and takes the bar's size, 2980 x 100: the dot pinned to its corner moves with it.
  inner->object()->SetParent(bar->object());
  f.e.Frame(kDt, false);
  ExpectVec(at(dot), {1500 + 1490, 667 + 50}, 1e-2f, "dot after the re-parent");
}

// What a tween does to a UI element, one step a frame: the element, its children and its hits
// follow every step.
TEST(UILayout, AnElementChangedEveryFrameKeepsUpdating) {
  UIFixture f;
  UIImage* bar = f.Image("bar", {{0, 0}, {0, 0}, {0, 0.5f}, {100, 600}, {10, 40}});
  RectTransform* rt = bar->rectTransform();
  RectTransform* tip =
      f.Rect("tip", {{1, 0.5f}, {1, 0.5f}, {0, 0.5f}, {0, 0}, {20, 20}}, bar->object());
  for (int i = 1; i <= 30; ++i) {
    const float width = 10.0f + 10.0f * float(i);
    rt->SetSizeDelta({width, 40});                    // a size tween
    rt->SetLocalScale({1, 1 + 0.01f * float(i), 1});  // a scale tween
    rt->SetAnchoredPosition({100, 600 + float(i)});   // a move tween
    f.e.Frame(kDt, false);
    const std::string what = "frame " + std::to_string(i);
    ExpectVec({tip->position().x, tip->position().y}, {100 + width, 600 + float(i)}, 1e-3f, what);
    EXPECT_NEAR(rt->screenRect().w, 40 * (1 + 0.01f * float(i)), 1e-3f) << what;
    // Just inside the growing end is a hit, just past it is not.
    EXPECT_EQ(f.TopName({100 + width - 1, 600 + float(i)}), "bar") << what;
    EXPECT_EQ(f.TopName({100 + width + 1, 600 + float(i)}), "") << what;
  }
}

// The raycast's cached walk list follows the tree: graphics added, freed or moved between
// canvases are found (or not) at once.
TEST(UIRaycast, HitsFollowTheTreeThroughAddsFreesAndMoves) {
  UIFixture f;
  const RectSpec centre{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 200}};
  const Vec2 mid{375, 667};
  UIImage* a = f.Image("a", centre);
  EXPECT_EQ(f.TopName(mid), "a");
  RectTransform* b = f.Rect("b", centre);
  EXPECT_EQ(f.TopName(mid), "a") << "no graphic yet";
  b->object()->AddComponent<UIImage>();
  EXPECT_EQ(f.TopName(mid), "b") << "graphic added to an existing rect";
  f.e.scene().Destroy(b->object());
  f.e.Frame(kDt, false);
  EXPECT_EQ(f.TopName(mid), "a") << "freed";
  Canvas* other = CreateSimpleStandardCanvas(f.e.scene());
  other->object()->GetComponent<GraphicRaycaster>()->SetEnabled(false);
  a->object()->SetParent(other->object());
  EXPECT_EQ(f.TopName(mid), "") << "moved under a canvas that does not take hits";
  a->object()->SetParent(f.canvas->object());
  EXPECT_EQ(f.TopName(mid), "a") << "moved back";
}

TEST(UIConvert, ScreenToLocalRoundTripsOverlayAndCamera) {
  UIFixture f({1080, 1920});
  Object* camObj = f.e.scene().CreateObject("UICamera");
  camObj->transform().SetPosition({3, 2, -10});
  camObj->transform().SetEulerAngles({10, 20, 0});
  Camera* cam = camObj->AddComponent<Camera>();
  cam->fieldOfView = 50;

  Object* camCanvasObj = f.e.scene().CreateObject("CamCanvas");
  camCanvasObj->AddComponent<RectTransform>();
  Canvas* camCanvas = camCanvasObj->AddComponent<Canvas>();
  camCanvas->renderMode = RenderMode::kScreenCamera;
  camCanvas->worldCamera = Ref<Camera>(cam);
  camCanvas->planeDistance = 5;
  camCanvasObj->AddComponent<CanvasScaler>();
  camCanvasObj->AddComponent<GraphicRaycaster>();

  for (Canvas* c : {f.canvas, camCanvas}) {
    Object* o = f.e.scene().CreateObject("target", c->object());
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetSizeDelta({300, 200});
    rt->SetAnchoredPosition({40, -120});
    rt->SetLocalEulerAngles({0, 0, 30});
    rt->SetLocalScale({1.5f, 0.75f, 1});
    const Camera* eventCam = c->eventCamera();
    EXPECT_EQ(eventCam, c == camCanvas ? cam : nullptr);
    for (Vec2 local : {Vec2(0, 0), Vec2(-120, 80), Vec2(149, -99)}) {
      const Vec3 world = rt->TransformPoint({local.x, local.y, 0});
      const Vec3 screen = rectutil::WorldToScreenPoint(eventCam, world);
      Vec2 back;
      ASSERT_TRUE(
          rectutil::ScreenPointToLocalPointInRectangle(*rt, {screen.x, screen.y}, eventCam, back));
      ExpectVec(back, local, 0.05f, c->object()->name());
      Vec3 w;
      ASSERT_TRUE(
          rectutil::ScreenPointToWorldPointInRectangle(*rt, {screen.x, screen.y}, eventCam, w));
      EXPECT_NEAR(glm::distance(w, world), 0, 1e-3f);
    }
    // Hits go through the same projection.
    EXPECT_TRUE(o->AddComponent<UIImage>()->HitTest(
        Vec2(rectutil::WorldToScreenPoint(eventCam, rt->TransformPoint({100, 50, 0}))), eventCam));
    // The camera canvas fills the view: its rect's corners land on the screen's corners.
    auto* crt = static_cast<RectTransform*>(&c->object()->transform());
    const Vec4 sr = crt->screenRect();
    EXPECT_NEAR(sr.z, 1080, 0.5f) << c->object()->name();
    EXPECT_NEAR(sr.w, 1920, 0.5f) << c->object()->name();
  }
}

// A button with a label wider than itself over a full-screen backdrop.
struct ButtonScene {
  UIFixture f;
  int clicks = 0;
  Button* button = nullptr;
  UIImage* image = nullptr;
  Text* label = nullptr;
  UIImage* backdrop = nullptr;
  static constexpr Vec2 kOn{375, 467}, kElsewhere{375, 1000};
  static constexpr Vec2 kInsideEdge{375 + 149, 467 + 59}, kJustOutside{375 + 151, 467};
  static constexpr Vec2 kOnLabelOnly{375 + 190, 467};

  ButtonScene() {
    backdrop = f.Image("backdrop", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
    button = f.MakeButton("Play", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -200}, {300, 120}},
                          &clicks);
    image = button->object()->GetComponent<UIImage>();
    Object* l = f.e.scene().CreateObject("label", button->object());
    l->AddComponent<RectTransform>()->SetSizeDelta({400, 60});
    label = l->AddComponent<Text>();
    label->text = "Play";
    f.e.Frame(kDt, false);
  }
};

TEST(UIRaycast, OverAndNotOverAButton) {
  struct Case {
    const char* what;
    std::function<void(ButtonScene&)> setup;
    Vec2 point;
    const char* expected;  // topmost hit, "" for none
  };
  auto none = [](ButtonScene&) {};
  const Case cases[] = {
      {"on the button", none, ButtonScene::kOn, "Play"},
      {"inside its edge", none, ButtonScene::kInsideEdge, "Play"},
      {"just outside", none, ButtonScene::kJustOutside, "backdrop"},
      {"elsewhere", none, ButtonScene::kElsewhere, "backdrop"},
      {"labels do not catch hits by default", none, ButtonScene::kOnLabelOnly, "backdrop"},
      {"a label that does", [](ButtonScene& s) { s.label->raycastTarget = true; },
       ButtonScene::kOnLabelOnly, "label"},
      {"backdrop off", [](ButtonScene& s) { s.backdrop->raycastTarget = false; },
       ButtonScene::kElsewhere, ""},
      {"raycastTarget off",
       [](ButtonScene& s) {
         s.image->raycastTarget = false;
         s.backdrop->raycastTarget = false;
       },
       ButtonScene::kOn, ""},
      {"group stops blocking",
       [](ButtonScene& s) {
         s.button->object()->AddComponent<CanvasGroup>()->blocksRaycasts = false;
       },
       ButtonScene::kOn, "backdrop"},
      {"a disabled group blocks as usual",
       [](ButtonScene& s) {
         auto* g = s.button->object()->AddComponent<CanvasGroup>();
         g->blocksRaycasts = false;
         g->SetEnabled(false);
       },
       ButtonScene::kOn, "Play"},
      {"group on the canvas",
       [](ButtonScene& s) {
         s.f.canvas->object()->AddComponent<CanvasGroup>()->blocksRaycasts = false;
       },
       ButtonScene::kOn, ""},
      {"inactive button", [](ButtonScene& s) { s.button->object()->SetActive(false); },
       ButtonScene::kOn, "backdrop"},
      {"image disabled", [](ButtonScene& s) { s.image->SetEnabled(false); }, ButtonScene::kOn,
       "backdrop"},
      {"raycaster disabled",
       [](ButtonScene& s) {
         s.f.canvas->object()->GetComponent<GraphicRaycaster>()->SetEnabled(false);
       },
       ButtonScene::kOn, ""},
      {"turned away from the viewer",
       [](ButtonScene& s) {
         s.button->transform().SetLocalEulerAngles({0, 180, 0});
       },
       ButtonScene::kOn, "backdrop"},
  };
  for (const Case& c : cases) {
    ButtonScene s;
    c.setup(s);
    EXPECT_EQ(s.f.TopName(c.point), c.expected) << c.what;
    EXPECT_EQ(EventSystem::current()->IsPointerOverUI(c.point), *c.expected != 0) << c.what;
  }
}

TEST(UIRaycast, TopmostFirstAcrossSiblingsAndCanvases) {
  UIFixture f;
  const RectSpec centre{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 200}};
  f.Image("first", centre)->color = {1, 0, 0, 1};
  f.Image("second", centre)->color = {0, 1, 0, 1};  // a later sibling draws over the first
  Canvas* popup = CreateSimpleStandardCanvas(f.e.scene());
  f.Image("popup", centre, popup->object())->color = {0, 0, 1, 1};
  auto hits = [&] {
    std::string out;
    for (auto& r : EventSystem::current()->RaycastAll(Vec2(375, 667)))
      out += r.gameObject->name() + " ";
    return out;
  };
  // Drawing agrees with hits: the draw list runs bottom to top.
  auto drawn = [&] {
    std::string out;
    for (const UIDrawItem& it : f.e.Get<UISystem>()->BuildDrawList())
      out += it.color.r > 0 ? "first " : it.color.g > 0 ? "second " : "popup ";
    return out;
  };
  // The later canvas is drawn last, so it is hit first.
  EXPECT_EQ(hits(), "popup second first ");
  EXPECT_EQ(drawn(), "first second popup ");
  f.canvas->sortingOrder = 5;
  EXPECT_EQ(hits(), "second first popup ");
  EXPECT_EQ(drawn(), "popup first second ");
}

// The module keeps its canvases, buttons and raycasters in lists instead of searching the scene
// every frame; after every kind of change the lists must hold what a search finds, in its order.
TEST(UILists, HoldWhatASearchOfTheSceneFindsThroughChanges) {
  Engine e;
  Scene& s = e.scene();
  auto panel = [&](const std::string& name, Object* parent = nullptr) {
    Object* o = s.CreateObject(name, parent);
    o->AddComponent<RectTransform>();
    o->AddComponent<Canvas>();
    o->AddComponent<GraphicRaycaster>();
    Object* b = s.CreateObject(name + "Button", o);
    b->AddComponent<RectTransform>();
    b->AddComponent<UIImage>();
    b->AddComponent<Button>();
    return o;
  };
  Object* early = panel("Early");  // made before the module exists
  InstallUI(e);
  const UISystem* ui = e.Get<UISystem>();
  Object* a = panel("A");
  Object* b = panel("B");
  Object* nested = panel("Nested", a);
  Object* hidden = nullptr;
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"as made", [] {}},
      {"sibling index", [&] { b->SetSiblingIndex(0); }},
      {"re-parented", [&] { nested->SetParent(b); }},
      {"child moved first", [&] { nested->SetSiblingIndex(0); }},
      {"deactivated", [&] { a->SetActive(false); }},
      {"reactivated", [&] { a->SetActive(true); }},
      {"canvas disabled", [&] { a->GetComponent<Canvas>()->SetEnabled(false); }},
      {"made under an inactive parent",
       [&] {
         hidden = s.CreateObject("Hidden");
         hidden->SetActive(false);
         panel("Late", hidden);
       }},
      {"shown", [&] { hidden->SetActive(true); }},
      {"instantiated", [&] { s.Instantiate(*b, early); }},
      {"component destroyed", [&] { s.Destroy(nested->GetComponent<Canvas>()); }},
      {"object destroyed", [&] { s.Destroy(early); }},
      {"a button added to the first root", [&] { b->AddComponent<Button>(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    e.Frame(kDt, false);
    EXPECT_EQ(ui->Canvases(), s.FindObjectsOfType<Canvas>());
    EXPECT_EQ(ui->Buttons(), s.FindObjectsOfType<Button>());
    EXPECT_EQ(ui->Raycasters(), s.FindObjectsOfType<GraphicRaycaster>());
  }
}

TEST(UIEvents, ButtonClicksOnPressAndReleaseOverIt) {
  struct Case {
    const char* what;
    std::function<void(ButtonScene&)> run;
    int clicks;
  };
  const Vec2 on = ButtonScene::kOn, off = ButtonScene::kElsewhere;
  const Case cases[] = {
      {"press and release on it",
       [&](ButtonScene& s) {
         s.f.Press(on);
         s.f.Release(on);
       },
       1},
      {"press and release in one frame",
       [&](ButtonScene& s) {
         s.f.e.input().QueuePointerDown(on);
         s.f.e.input().QueuePointerUp(on);
         s.f.e.Frame(kDt, false);
       },
       1},
      {"held, wandering inside, released inside",
       [&](ButtonScene& s) {
         s.f.Press(on);
         s.f.MoveTo(on + Vec2(40, 20));
         s.f.MoveTo(ButtonScene::kInsideEdge);
         s.f.Release(ButtonScene::kInsideEdge);
       },
       1},
      {"released outside",
       [&](ButtonScene& s) {
         s.f.Press(on);
         s.f.MoveTo(off);
         s.f.Release(off);
       },
       0},
      {"pressed outside, released on it",
       [&](ButtonScene& s) {
         s.f.Press(off);
         s.f.MoveTo(on);
         s.f.Release(on);
       },
       0},
      {"through a label that catches hits",
       [&](ButtonScene& s) {
         s.label->raycastTarget = true;
         s.f.Press(ButtonScene::kOnLabelOnly);
         s.f.Release(ButtonScene::kOnLabelOnly);
       },
       1},
      {"not interactable",
       [&](ButtonScene& s) {
         s.button->interactable = false;
         s.f.Press(on);
         s.f.Release(on);
       },
       0},
      {"group not interactable",
       [&](ButtonScene& s) {
         s.f.canvas->object()->AddComponent<CanvasGroup>()->interactable = false;
         s.f.Press(on);
         s.f.Release(on);
       },
       0},
      {"two taps",
       [&](ButtonScene& s) {
         for (int i = 0; i < 2; ++i) {
           s.f.Press(on);
           s.f.Release(on);
         }
       },
       2},
  };
  for (const Case& c : cases) {
    ButtonScene s;
    c.run(s);
    EXPECT_EQ(s.clicks, c.clicks) << c.what;
  }
}

TEST(UIEvents, PressTintsAndSqueezesTheButtonWhileHeld) {
  ButtonScene s;
  s.f.Press(ButtonScene::kOn);
  for (int i = 0; i < 10; ++i) s.f.e.Frame(kDt, false);
  EXPECT_TRUE(s.button->pressed());
  EXPECT_EQ(s.image->tint, s.button->pressedColor);
  EXPECT_NEAR(s.button->visualScale(), s.button->pressedScale, 1e-3f);
  // The drawn quad shrinks about the button's centre; its hit area does not.
  std::vector<UIDrawItem> items = s.f.e.Get<UISystem>()->BuildDrawList();
  ASSERT_EQ(items.size(), 3u);  // backdrop, button, label
  const UIDrawItem& quad = items[1];
  EXPECT_NEAR(glm::distance(quad.corners[0], quad.corners[3]), 300 * s.button->pressedScale, 0.5f);
  ExpectVec((quad.corners[0] + quad.corners[2]) * 0.5f, ButtonScene::kOn, 0.5f, "centre kept");
  EXPECT_EQ(quad.color, s.image->color * s.button->pressedColor);

  s.f.Release(ButtonScene::kOn);
  for (int i = 0; i < 10; ++i) s.f.e.Frame(kDt, false);
  EXPECT_EQ(s.image->tint, s.button->normalColor);
  EXPECT_EQ(s.button->visualScale(), 1);
  s.button->interactable = false;
  s.f.e.Frame(kDt, false);
  EXPECT_EQ(s.image->tint, s.button->disabledColor);
}

// Records drag events and, at the end, the UI object under the pointer; like a draggable slot
// it stops blocking hits while dragged so the target below can be found.
class DragProbe : public Component,
                  public IBeginDragHandler,
                  public IDragHandler,
                  public IEndDragHandler {
 public:
  std::string log;
  void OnBeginDrag(PointerEventData&) override {
    log += "begin ";
    object()->GetComponent<CanvasGroup>()->blocksRaycasts = false;
  }
  void OnDrag(PointerEventData& e) override {
    log += "drag ";
    auto* rt = static_cast<RectTransform*>(&transform());
    Vec3 w;
    if (rectutil::ScreenPointToWorldPointInRectangle(*rt, e.position, e.pressEventCamera, w))
      rt->SetPosition(w);
  }
  void OnEndDrag(PointerEventData& e) override {
    Object* under = e.pointerCurrentRaycast.get();
    log += "end:" + (under ? under->name() : std::string("none"));
    object()->GetComponent<CanvasGroup>()->blocksRaycasts = true;
  }
};

TEST(UIEvents, DragBeginsPastTheThresholdAndEndsOverTheTarget) {
  UIFixture f;
  f.Image("target", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 0}, {120, 120}});
  UIImage* item =
      f.Image("item", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-200, 0}, {120, 120}});
  item->object()->AddComponent<CanvasGroup>();
  auto* probe = item->object()->AddComponent<DragProbe>();
  const Vec2 start{175, 667};
  f.Press(start);
  f.MoveTo(start + Vec2(5, 0));  // under the threshold
  EXPECT_EQ(probe->log, "");
  f.MoveTo(start + Vec2(100, 0));
  f.MoveTo({575, 667});  // over the target
  EXPECT_EQ(probe->log, "begin drag drag ");
  ExpectVec(*UIScreenCenter(item->object()), {575, 667}, 0.5f, "follows the finger");
  f.Release({575, 667});
  EXPECT_EQ(probe->log, "begin drag drag end:target");
  EXPECT_EQ(f.TopName({575, 667}), "item");  // blocks again once dropped

  // Released over nothing.
  probe->log.clear();
  f.Press({575, 667});
  f.MoveTo({375, 1200});
  f.Release({375, 1200});
  EXPECT_EQ(probe->log, "begin drag end:none");
}

// Draws the UI headless at `screen` with one pixel per canvas unit and returns the frame.
bd::Image DrawHeadless(UIFixture& f, Vec2 screen) {
  RendererDesc desc;
  desc.width = int(screen.x);
  desc.height = int(screen.y);
  desc.msaaSamples = 0;
  Renderer r(desc);
  r.BeginFrame();
  f.e.Get<UISystem>()->Draw(r);
  return r.ReadPixels();
}

TEST(UIDraw, FilledImagesCoverTheirFraction) {
  struct Case {
    const char* what;
    ImageType type;
    ImageFillMethod method;
    float amount;
    int origin;
    bool clockwise;
    float groupAlpha;
    float expected;
    const char* sprite = "";
    bool preserveAspect = false;
  };
  const Case cases[] = {
      {"simple", ImageType::kSimple, ImageFillMethod::kHorizontal, 0.2f, 0, true, 1, 1},
      {"square sprite keeping its aspect", ImageType::kSimple, ImageFillMethod::kHorizontal, 1, 0,
       true, 1, 100 / 160.0f, "shape/white", true},
      {"horizontal from the left", ImageType::kFilled, ImageFillMethod::kHorizontal, 0.3f, 0, true,
       1, 0.3f},
      {"horizontal from the right", ImageType::kFilled, ImageFillMethod::kHorizontal, 0.75f, 1,
       true, 1, 0.75f},
      {"vertical", ImageType::kFilled, ImageFillMethod::kVertical, 0.5f, 0, true, 1, 0.5f},
      {"radial quarter", ImageType::kFilled, ImageFillMethod::kRadial360, 0.25f, 0, true, 1, 0.25f},
      {"radial from the top, anticlockwise", ImageType::kFilled, ImageFillMethod::kRadial360, 0.6f,
       2, false, 1, 0.6f},
      {"empty", ImageType::kFilled, ImageFillMethod::kRadial360, 0, 0, true, 1, 0},
      {"faded out by its group", ImageType::kSimple, ImageFillMethod::kHorizontal, 1, 0, true, 0,
       0},
  };
  const Vec2 screen{200, 200};
  for (const Case& c : cases) {
    UIFixture f(screen);
    f.scaler->uiScaleMode = ScaleMode::kConstantPixelSize;
    UIImage* img = f.Image("bar", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {160, 100}});
    img->imageType = c.type;
    img->fillMethod = c.method;
    img->fillAmount = c.amount;
    img->fillOrigin = c.origin;
    img->fillClockwise = c.clockwise;
    img->object()->AddComponent<CanvasGroup>()->alpha = c.groupAlpha;
    img->sprite = c.sprite;
    img->preserveAspect = c.preserveAspect;
    const bd::Image frame = DrawHeadless(f, screen);
    ASSERT_FALSE(frame.empty()) << "no headless frame";
    int lit = 0;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        const Color p = frame.AtScreen(x, y);
        lit += (p.r + p.g + p.b) / 3 > 0.5f;
      }
    EXPECT_NEAR(lit / (160.0f * 100.0f), c.expected, 0.01f) << c.what;
  }
}

// A pass panel over a HUD, as the game draws them: checks a few pixels and leaves the frame in
// ui_sample.png in the test temporary folder, to look at.
TEST(UIDraw, SamplePanelDrawsItsParts) {
  const Vec2 screen{750, 1334};
  UIFixture f(screen);
  auto image = [&](const char* name, RectSpec layout, const char* sprite, Color color,
                   Object* parent = nullptr) {
    UIImage* i = f.Image(name, layout, parent);
    i->sprite = sprite;
    i->color = color;
    return i;
  };
  auto text = [&](const char* name, RectSpec layout, const char* s, float size, Color color,
                  Object* parent) {
    Text* t = f.Rect(name, layout, parent)->object()->AddComponent<Text>();
    t->text = s;
    t->fontSize = size;
    t->color = color;
    t->outlineWidth = 4;
    return t;
  };
  const RectSpec full{{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}};
  image("sky", full, "", {0.55f, 0.8f, 0.95f, 1});
  // HUD: level label, a progress bar, the settings gear.
  text("levelText", {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -40}, {400, 80}}, "Level 3", 56,
       {1, 1, 1, 1}, nullptr);
  UIImage* barBack = image("bar", {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -140}, {500, 44}},
                           "shape/pill", {0.2f, 0.3f, 0.4f, 0.5f});
  barBack->imageType = ImageType::kSliced;
  UIImage* fill = image("fill", full, "shape/pill", {1, 0.75f, 0.2f, 1}, barBack->object());
  fill->imageType = ImageType::kFilled;
  fill->fillMethod = ImageFillMethod::kHorizontal;
  fill->fillAmount = 0.6f;
  image("SetBtn", {{1, 1}, {1, 1}, {1, 1}, {-24, -24}, {90, 90}}, "shape/gear", {1, 1, 1, 0.95f});
  // The panel: soft shadow, white rounded card, emoji, title, a big green button.
  image("shadow", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -16}, {600, 700}},
        "shape/soft_shadow", {0, 0, 0, 0.45f})
      ->imageType = ImageType::kSliced;
  UIImage* panel =
      image("PassPanel", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {560, 660}},
            "shape/rounded_rect", {1, 1, 1, 1});
  panel->imageType = ImageType::kSliced;
  Object* p = panel->object();
  image("face", {{0.5f, 1}, {0.5f, 1}, {0.5f, 0.5f}, {0, -190}, {220, 220}}, "emoji/happy",
        {1, 1, 1, 1}, p);
  text("title", {{0.5f, 1}, {0.5f, 1}, {0.5f, 0.5f}, {0, -360}, {500, 90}}, "Great!", 72,
       {1, 0.6f, 0.2f, 1}, p);
  int clicks = 0;
  Button* next = f.MakeButton("NextButton", {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 50}, {380, 130}},
                              &clicks, p);
  auto* nextImg = next->object()->GetComponent<UIImage>();
  nextImg->sprite = "shape/rounded_rect";
  nextImg->imageType = ImageType::kSliced;
  nextImg->color = {0.3f, 0.8f, 0.35f, 1};
  text("label", full, "Next", 56, {1, 1, 1, 1}, next->object());
  image("check", {{1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {-14, 0}, {64, 64}}, "emoji/check", {1, 1, 1, 1},
        next->object());

  const bd::Image frame = DrawHeadless(f, screen);
  ASSERT_FALSE(frame.empty());
  const std::string shot = testing::TempDir() + "ui_sample.png";
  EXPECT_TRUE(frame.SavePng(shot)) << shot;
  auto at = [&](Vec2 p) { return frame.AtScreen(int(p.x), int(p.y)); };
  // The card is white where nothing covers it; the sky shows beside it.
  const Color card = at({375 - 240, 667});
  EXPECT_GT(card.r + card.g + card.b, 2.9f);
  const Color sky = at({30, 667});
  EXPECT_GT(sky.b, sky.r + 0.2f);
  // The shadow darkens the sky just below the card.
  EXPECT_LT(at({375, 667 - 330 - 20}).b, sky.b - 0.05f);
  // The emoji face is yellow; the button green; the bar filled on its left part only.
  const Color face = at(*UIScreenCenter(p->Find("face")) + Vec2(0, -60));
  EXPECT_GT(face.r, 0.8f);
  EXPECT_LT(face.b, 0.45f);
  const Color button = at(*UIScreenCenter(next->object()) + Vec2(-150, 0));
  EXPECT_GT(button.g, button.r + 0.3f);
  const Vec2 bar = *UIScreenCenter(barBack->object());
  EXPECT_GT(at(bar + Vec2(-150, 0)).r, 0.9f);
  EXPECT_LT(at(bar + Vec2(150, 0)).r, 0.6f);
  // The outlined title: dark outline pixels and orange body pixels inside its rect.
  const Vec4 tr = p->Find("title")->GetComponent<Text>()->rectTransform()->screenRect();
  int dark = 0, orange = 0;
  for (int y = int(tr.y); y < int(tr.y + tr.w); ++y)
    for (int x = int(tr.x); x < int(tr.x + tr.z); ++x) {
      const Color c = frame.AtScreen(x, y);
      dark += c.r + c.g + c.b < 0.8f;
      orange += c.r > 0.9f && c.g > 0.45f && c.g < 0.75f && c.b < 0.35f;
    }
  EXPECT_GT(dark, 300);
  EXPECT_GT(orange, 1000);
}

}  // namespace
}  // namespace bd
