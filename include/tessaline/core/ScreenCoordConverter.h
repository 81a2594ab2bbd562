#pragma once

// From a window position to a world point: the active viewport's pick target is probed at the
// position and, when nothing was drawn there, in growing square rings around it; the hit nearest
// to the camera in the first ring that has one wins.
//
// A static utility: no instances, no state. Runs on the host's thread, which owns the OpenGL
// context the viewport reads back from.

#include <tessaline/Export.h>
#include <tessaline/QBCode.h>

#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;

class TESSALINE_ENGINE_API ScreenCoordConverter {
public:
    // The largest ring radius in pixels.
    static constexpr int maxWindowTolerance = 10;

    ScreenCoordConverter() = delete;
    // Nothing to copy.
    ScreenCoordConverter& operator=(const ScreenCoordConverter&) { return *this; }

    // Window (x, y), rows from the top. Rings k = 0 .. r with r = 0 for a negative tolerance,
    // else min(tolerance, maxWindowTolerance); ring k is the border of the (2k + 1)-pixel square,
    // visited row by row from the top, left to right. Every pixel is probed through the
    // viewport's virtual getWorldCoordFromPick(px, h - py, hit, 5), h the camera's height, with
    // the camera's pick ray through it giving the hit's distance t = (hit - origin) . direction.
    // The first hit of a ring is kept unless a later one is strictly nearer; the first ring with
    // a hit ends the search. 1 with `world` set, or 0 with `world` untouched (also without an
    // engine state, an active viewport or its camera).
    static QBCode convertScreenCoord2WorldCoord(int x, int y, QBEngineState* engineState,
                                                QBVector3T<double>& world, int tolerance);
};

} // namespace Marvane::Tessaline::SDK::Engine
