// Level 8's slide pieces: open half-pipes with the water as a band along their floor and a
// collar at each end, so a piece ends in an even rim wherever a tile turns it. Made once and
// named for the template ("level08/slide_bend", "level08/slide_chute", "level08/slide_spout"),
// each drawn with three materials: the wall, the water, the collars.
#pragma once

#include "engine/render/render.h"

struct SlidePieceDesc {
  float radius = 0.42f;         // inside of the wall
  float thickness = 0.1f;       // the wall
  float bendRadius = 1.0f;      // to the centre line
  float angle = 90.0f;          // degrees, turning towards +x; 0 makes a straight piece
  float length = 0.0f;          // of a straight piece
  float waterHalfWidth = 0.2f;  // the band seen from above, either side of the floor's middle
  float collar = 0.07f;         // along the piece
  float innerLip = 0.035f;      // how far a collar stands out of the wall inside
  float outerLip = 0.0f;        // and outside
  int along = 5;                // steps of a bend between its collars
};

// Starts at the origin running along +z with the opening up (+y), as the engine's tubes do.
// Sub-mesh 0 is the wall, 1 the water band, 2 the collars and end faces.
bd::MeshPtr BuildSlidePiece(const SlidePieceDesc& d);

// Adds the three named pieces to the render assets; once.
void InstallLevel8Slides();
