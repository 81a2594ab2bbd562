#pragma once

// The pano board's layout in window pixels (origin top-left, y down), apart from OpenGL: the
// pixel-to-clip transform, the board's placement, the text placements and the frame mesh.

#include <common/QBTransform.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine::PanoBoardLayout {

// The frame (panorama plus a 12-pixel border), the panorama, and the icon.
constexpr double kFrameWidth = 674.0;
constexpr double kFrameHeight = 349.0;
constexpr double kPanoWidth = 650.0;
constexpr double kPanoHeight = 325.0;
constexpr double kIconSize = 20.0;
constexpr double kIconX = 312.0;
constexpr double kIconY = -150.0;
// How far the pointer reaches below the board's centre: 0.62 x 349, as the single-precision
// value widened (216.3800048828125).
constexpr double kPointerReach = static_cast<double>(216.38f);

// Maps x 0 .. width to -1 .. 1 and y 0 .. height to 1 .. -1 and multiplies z by -0.01: the
// linear part scale (2 / width, 2 / (0 - height), -0.01), the translation (-1, 1, 0). Needs a
// size of at least 1 x 1.
QBTransform ortho(int width, int height);
// The board centre for a pointer tip verticalOffset pixels above position.
QBTransform boardTranslation(const QBVector3T<double>& position, double verticalOffset);
// From the board centre to the centre of a w x h name (top-left of the panorama) and of a w x h
// tooltip (bottom-right): (-((645 - w) / 2), -((320 - h) / 2)) and ((645 - w) / 2, (320 - h) / 2)
// in integer divisions, so both sit 2.5 to 3 pixels inside the panorama's corners.
QBVector3T<double> nameOffset(int width, int height);
QBVector3T<double> tooltipOffset(int width, int height);

// The frame in unit model coordinates: the rectangle (-0.5, -0.5) .. (0.5, 0.5) and the pointer
// triangle (0, 0.62), (-0.06, 0.5), (0.06, 0.5); three floats per position.
constexpr int kFramePositionCount = 7;
constexpr int kFrameIndexCount = 9;
extern const float kFramePositions[kFramePositionCount * 3];
extern const unsigned int kFrameIndices[kFrameIndexCount];

} // namespace Marvane::Tessaline::SDK::Engine::PanoBoardLayout
