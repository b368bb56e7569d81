// The shared camera fit: the play area's width kept from tablets to the tallest phones, and a
// level's own field-of-view move going through it.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/tween/tween.h"
#include "game/core/camera_fit.h"
#include "game/levels/level06/level06_controller.h"
#include "tests/game/game_fixture.h"

namespace {

TEST(CameraFit, KeepsTheWidthOnEveryPortraitShapeAndNeverNarrowsTheFramedView) {
  struct Case {
    const char* screen;
    float aspect;
  };
  const Case cases[] = {{"3:4 tablet", 1536.f / 2048},
                        {"reference", 750.f / 1334},
                        {"1080x2400", 1080.f / 2400},
                        {"1170x2532", 1170.f / 2532},
                        {"9:21", 9.f / 21}};
  for (const float framed : {44.f, 50.f, 60.f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.screen) + " framed at " + std::to_string(framed));
      const float minH = CameraFit::HorizontalFov(framed, 750.f / 1334);
      const float v = CameraFit::FitFieldOfView(framed, minH, c.aspect);
      EXPECT_GE(v, framed);
      EXPECT_GE(CameraFit::HorizontalFov(v, c.aspect), minH - 0.01f);
      // Widened only as far as the width needs: either the framed angle or exactly the width.
      const bool exact = std::abs(CameraFit::HorizontalFov(v, c.aspect) - minH) < 0.01f;
      EXPECT_TRUE(v == framed || exact);
    }
  }
  // No width asked, or no screen yet: the framed angle as it is.
  EXPECT_FLOAT_EQ(CameraFit::FitFieldOfView(50, 0, 0.45f), 50);
  EXPECT_FLOAT_EQ(CameraFit::FitFieldOfView(50, 30, 0), 50);
  // A width no lens can give stays a usable angle.
  EXPECT_LT(CameraFit::FitFieldOfView(50, 400, 0.45f), 180);
}

TEST(CameraFit, FollowsTheScreenAndALevelsOwnFieldOfViewMove) {
  bd::Engine e;
  testing_game::InstallGame(e, {1080, 2400});
  bd::Object* cam = e.scene().CreateObject("Camera");
  cam->SetActive(false);
  auto* camera = cam->AddComponent<bd::Camera>();
  camera->fieldOfView = 46;
  auto* fit = cam->AddComponent<CameraFit>();
  fit->minHorizontalFov = 25.6f;
  auto* mover = cam->AddComponent<Level6Camera>();
  bd::Object* pose = e.scene().CreateObject("Pose");
  auto* poseCam = pose->AddComponent<bd::Camera>();
  poseCam->fieldOfView = 44;
  poseCam->SetEnabled(false);
  mover->targetCamera = poseCam;
  mover->moveTime = 0.5f;
  cam->SetActive(true);
  // Fitted from the first frame on, before any ray cast could see the framed angle.
  const float tall = CameraFit::FitFieldOfView(46, 25.6f, 1080.f / 2400);
  EXPECT_NEAR(camera->fieldOfView, tall, 1e-3f);
  EXPECT_FLOAT_EQ(fit->fieldOfView, 46);

  bool arrived = false;
  mover->Play([&] { arrived = true; });
  for (int i = 0; i < 40 && !arrived; ++i) e.Frame(1 / 60.f, false);
  ASSERT_TRUE(arrived);
  e.Frame(1 / 60.f, false);
  EXPECT_FLOAT_EQ(fit->fieldOfView, 44);
  EXPECT_NEAR(camera->fieldOfView, CameraFit::FitFieldOfView(44, 25.6f, 1080.f / 2400), 1e-3f);

  // A window turned to the tablet's shape: the framed angle comes back.
  e.SetScreenSize({1536, 2048});
  e.Frame(1 / 60.f, false);
  EXPECT_FLOAT_EQ(camera->fieldOfView, 44);
  e.scene().DestroyImmediate(cam);
  e.scene().DestroyImmediate(pose);
}

}  // namespace
