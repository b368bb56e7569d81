// Level 9, packing the box: the drag plane, and the warning tints of items touching each other
// or the box's walls, on the level's own template.
#include <gtest/gtest.h>

#include <string>

#include "engine/assets/assets.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "game/levels/level09/level09_controller.h"
#include "game_fixture.h"

namespace {

struct Level9Test : ::testing::Test {
  void SetUp() override {
    bd::PreferenceStore::Global().OpenInMemory();
    testing_game::InstallGame(engine);
    const bd::Object* proto = bd::Resources::Get().Load("levels/level09");
    ASSERT_NE(proto, nullptr) << bd::Resources::Get().lastError();
    root = engine.scene().Instantiate(*proto);
    root->Find("GameCamera")->SetActive(true);
    Frames(3);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(1 / 60.f, false);
  }
  bd::Object* Item(const std::string& name) { return root->Find("Blankets/" + name); }
  bd::Color ColorOf(const std::string& name) {
    return Item(name)->GetComponent<bd::MeshRenderer>()->DrawnMaterial(0)->mainColor();
  }
  // Puts an item at rest at (x, z) on the sand or the box floor.
  void Place(const std::string& name, float x, float z) {
    bd::Object* item = Item(name);
    const bd::Vec3 p = item->transform().position();
    item->transform().SetPosition({x, p.y, z});
    item->GetComponent<bd::Rigidbody>()->SetVelocity({0, 0, 0});
  }
  testing_game::LogRecorder log;
  bd::Engine engine;
  bd::Object* root = nullptr;
};

TEST_F(Level9Test, DragPointLiesOnThePlaneAndInsideTheBounds) {
  const bd::Camera& cam = *root->Find("GameCamera")->GetComponent<bd::Camera>();
  const bd::Vec2 screen = cam.screenSize();
  struct Case {
    bd::Vec2 pointer;  // in parts of the screen
    float distance;
    float height;
  };
  const Case cases[] = {
      {{0.5f, 0.5f}, 2.0f, 0.3f},  {{0.5f, 0.5f}, 4.0f, 0.5f}, {{0.3f, 0.4f}, 3.0f, 0.3f},
      {{0.0f, 0.0f}, 3.0f, 0.3f},  {{1.0f, 1.0f}, 3.0f, 0.3f}, {{1.0f, 0.0f}, 1.0f, 0.0f},
      {{0.0f, 1.0f}, 6.0f, -0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pointer.x << "," << c.pointer.y << " d=" << c.distance);
    const bd::Vec3 p = Drag::DragPoint(cam, {c.pointer.x * screen.x, c.pointer.y * screen.y},
                                       c.distance, c.height);
    EXPECT_EQ(p.y, c.height);
    EXPECT_GE(p.x, Drag::kMinX);
    EXPECT_LE(p.x, Drag::kMaxX);
    EXPECT_GE(p.z, Drag::kMinZ);
    EXPECT_LE(p.z, Drag::kMaxZ);
  }
  // Through the middle of the screen the pointer's ray is the camera's forward axis, so the
  // point is where that axis meets the plane, whatever the distance.
  const bd::Vec3 f = cam.transform().forward();
  const bd::Vec3 c = cam.transform().position();
  const bd::Vec3 expected = c + f * ((0.3f - c.y) / f.y);
  for (float d : {1.5f, 3.0f, 5.0f}) {
    const bd::Vec3 p = Drag::DragPoint(cam, screen * 0.5f, d, 0.3f);
    EXPECT_NEAR(p.x, expected.x, 1e-3f);
    EXPECT_NEAR(p.z, expected.z, 1e-3f);
  }
}

TEST_F(Level9Test, ItemsOnTheTowelNeverTintEachOther) {
  const bd::Color hat = ColorOf("MaoZi");
  const bd::Color blanket = ColorOf("TanZi");
  const bd::Vec3 b = Item("TanZi")->transform().position();
  Place("MaoZi", b.x + 0.3f, b.z);  // the brim overlaps the blanket's edge
  Frames(3);
  EXPECT_EQ(ColorOf("MaoZi"), hat);
  EXPECT_EQ(ColorOf("TanZi"), blanket);
  EXPECT_TRUE(ColorController::IsCloseBos);
  EXPECT_FALSE(ChangerColor::isChangeColor["MaoZi"]);
}

TEST_F(Level9Test, MovedItemsTouchingAreTintedUntilTheyPart) {
  const bd::Color hat = ColorOf("MaoZi");
  const bd::Color blanket = ColorOf("TanZi");
  auto crown = [&] {
    return Item("MaoZi")->Find("Crown")->GetComponent<bd::MeshRenderer>()->DrawnMaterial(0);
  };
  const bd::Color crownOwn = crown()->mainColor();
  const bd::ShaderKind crownShader = crown()->shader;
  Place("TanZi", 0.1f, 26.4f);
  Place("MaoZi", 0.1f + 0.3f, 26.4f);
  Frames(3);
  EXPECT_EQ(ColorOf("TanZi"), kConflictBlue);
  EXPECT_EQ(ColorOf("MaoZi"), kConflictRed);
  // The tint is see-through and covers the whole item, its parts included.
  EXPECT_EQ(crown()->mainColor(), kConflictRed);
  EXPECT_TRUE(crown()->transparent());
  EXPECT_FALSE(ColorController::IsCloseBos);
  Place("MaoZi", 0.45f, 26.75f);
  Frames(3);
  EXPECT_EQ(ColorOf("TanZi"), blanket);
  EXPECT_EQ(ColorOf("MaoZi"), hat);
  EXPECT_EQ(crown()->mainColor(), crownOwn);
  EXPECT_EQ(crown()->shader, crownShader);
  EXPECT_TRUE(ColorController::IsCloseBos);
  EXPECT_TRUE(ChangerColor::isChangeColor["TanZi"]);
  EXPECT_TRUE(ChangerColor::isChangeColor["MaoZi"]);
}

TEST_F(Level9Test, WallsTintEvenWhenPlayIsOffAndRestoreOnParting) {
  const bd::Color shorts = ColorOf("KunZi");
  Level9Controller::isPlay = false;
  Place("KunZi", -0.2f + 0.13f, 26.5f);  // the left edge just inside the left wall
  Frames(3);
  EXPECT_EQ(ColorOf("KunZi"), kConflictRed);
  EXPECT_FALSE(ColorController::IsCloseBos);
  Place("KunZi", 0.26f, 26.5f);
  Frames(3);
  EXPECT_EQ(ColorOf("KunZi"), shorts);
  EXPECT_TRUE(ColorController::IsCloseBos);
}

TEST_F(Level9Test, PressLiftsTheItemUnderThePointerAndReleaseDropsTheOneUnderItThen) {
  const bd::Camera& cam = *root->Find("GameCamera")->GetComponent<bd::Camera>();
  auto screenOf = [&](const std::string& name) {
    const bd::Vec3 s =
        cam.WorldToScreenPoint(Item(name)->GetComponent<bd::Collider>()->worldCenter());
    return bd::Vec2{s.x, s.y};
  };
  bd::Rigidbody* blanket = Item("TanZi")->GetComponent<bd::Rigidbody>();
  bd::Rigidbody* hat = Item("MaoZi")->GetComponent<bd::Rigidbody>();
  hat->useGravity = false;  // as if it had been left lifted

  engine.input().QueuePointerDown(screenOf("TanZi"));
  Frames(1);
  EXPECT_FALSE(blanket->useGravity);
  // Released over the hat without a drag in between: the hat drops, the blanket stays lifted.
  engine.input().QueuePointerUp(screenOf("MaoZi"));
  Frames(1);
  EXPECT_TRUE(hat->useGravity);
  EXPECT_FALSE(blanket->useGravity);
  // A release over bare sand touches nothing.
  blanket->useGravity = false;
  hat->useGravity = false;
  engine.input().QueuePointerDown({5, 5});
  Frames(1);
  engine.input().QueuePointerUp({5, 5});
  Frames(1);
  EXPECT_FALSE(hat->useGravity);
  EXPECT_FALSE(blanket->useGravity);
}

}  // namespace
