// game/characters: the shared character models every level picks from. Builds the procedural
// meshes (the face with its blend shapes, the heads, hair styles and torsos with swimwear) and
// the character materials, and registers them with the render assets by name, so the templates
// under assets/characters/ can name them. The skeletons, clips and controllers are assets.
// Depends on engine/render. Not for: behaviour (levels drive the animators and faces).
//
// Skeleton of every character (bone object names, below the object that carries the Animator):
//   Hips > Spine > Chest > Neck > Head (> Face, hair)
//   Chest > UpperArm_L > LowerArm_L > Hand_L, and the same with _R
//   Hips > UpperLeg_L > LowerLeg_L > Foot_L, and the same with _R
// The feet stand on the root's origin and the character faces +z; _R is on the +x side.
//
// Face blend shapes (weights 0 … 100). The faces of every character share this order:
//
//   0 EyeBlink_L      left eye closed            17 EyesLookRight    eyes glance to +x
//   1 EyeBlink_R      right eye closed           18 Tears            tear streams
//   2 EyesSleep       both closed, relaxed arcs  19 SweatDrop        a sweat drop at the temple
//   3 EyesHappy       both closed, ^ ^ arcs      20 MouthStretch     wide grimace
//   4 EyesSad         lids droop outwards        21 Blush            pink cheeks
//   5 MouthLopsided   one corner up, one down    22 BrowsRaise       both brows up
//   6 GloomLines      blue lines on the forehead 23 MouthSmall       tiny mouth
//   7 EyesLookLeft    eyes glance to -x          24 MouthCornerUp_L  left corner up
//   8 BrowsInnerUp    worried brows              25 MouthFrown       corners down
//   9 EyesWide        whites show, pupils small  26 MouthCornerUp_R  right corner up
//  10 BrowsAngry      inner ends down            27 BrowRaise_L      left brow up
//  11 MouthSmile      corners up                 28 BrowRaise_R      right brow up
//  12 BrowsDown       both brows low             29 EyesLookUp       eyes glance up
//  13 EyesSquint      lids narrowed              30 EyesLookDown     eyes glance down
//  14 MouthOpen       jaw open, tongue inside    31 TongueOut        tongue sticks out
//  15 MouthPucker     small round mouth          32 BrowsKnit        brows pulled together
//  16 MouthWide       wide closed grin           33 UpperLipRaise    sneer
//
// The expressions the game shows combine them (all at 100 unless said):
//   anger   10, 13, 25, 32           angry knitted brows, narrowed eyes, frown
//   fear    8, 9, 14, 32             worried knitted brows, wide eyes, open mouth
//   disgust 5 (at 50), 6, 8, 9, 13, 14, 20, 31, 32
//                                    gloom lines, pained brows, narrowed stare, lopsided
//                                    open grimace with the tongue out
//   joy     3, 11, 14, 21, 22        ^ ^ eyes, raised brows, open smile, blush
#pragma once

#include <string>

#include "engine/render/render.h"

namespace game {

namespace face {
enum Shape : int {
  kEyeBlinkL = 0,
  kEyeBlinkR,
  kEyesSleep,
  kEyesHappy,
  kEyesSad,
  kMouthLopsided,
  kGloomLines,
  kEyesLookLeft,
  kBrowsInnerUp,
  kEyesWide,
  kBrowsAngry,
  kMouthSmile,
  kBrowsDown,
  kEyesSquint,
  kMouthOpen,
  kMouthPucker,
  kMouthWide,
  kEyesLookRight,
  kTears,
  kSweatDrop,
  kMouthStretch,
  kBlush,
  kBrowsRaise,
  kMouthSmall,
  kMouthCornerUpL,
  kMouthFrown,
  kMouthCornerUpR,
  kBrowRaiseL,
  kBrowRaiseR,
  kEyesLookUp,
  kEyesLookDown,
  kTongueOut,
  kBrowsKnit,
  kUpperLipRaise,
  kShapeCount  // 34
};
// The shape's name as stored in the mesh ("EyeBlink_L" …).
const char* ShapeName(int shape);
}  // namespace face

// How one character family's face is drawn; the shapes and their order are the same for all.
struct FaceStyle {
  float eyeSpacing = 0.36f;  // eye centres from the middle, in head radii
  float eyeHeight = -0.02f;
  float eyeWidth = 0.125f;  // half sizes, in head radii
  float eyeTall = 0.17f;
  float lash = 0.032f;     // upper lid line thickness
  float lashFlick = 1.0f;  // 0: no outer flick
  float browThick = 0.05f;
  float browY = 0.34f;
  float mouthY = -0.43f;
  float mouthWidth = 0.12f;
  bd::Color iris{0.18f, 0.1f, 0.09f, 1};
  bd::Color irisLow{0.42f, 0.24f, 0.16f, 1};  // the lower part of the iris, lighter
  bd::Color brow{0.3f, 0.17f, 0.1f, 1};
};

// The face mesh: eyes, brows, mouth, cheeks and the extra marks as one mesh with the shapes
// above, lying on the front of a sphere of radius 0.5 (the head mesh, "characters/head"), so
// a face object placed and scaled like its head sphere sits on it.
bd::MeshPtr BuildFaceMesh(const FaceStyle& style, const std::string& name);

// Registers the character meshes and materials with the render assets (once):
// meshes "characters/head", "characters/face_f", "characters/face_m", "characters/face_child",
// the hair caps "characters/hair_bangs", "characters/hair_short", "characters/hair_bob",
// "characters/hair_kid", torsos "characters/torso_f", "characters/torso_m",
// "characters/torso_child", pelvises "characters/pelvis_f", "characters/pelvis_m",
// "characters/pelvis_child"; materials "characters/face", "characters/skin_*",
// "characters/hair_*", "characters/swim_*", "characters/sole".
void InstallCharacters();

}  // namespace game
