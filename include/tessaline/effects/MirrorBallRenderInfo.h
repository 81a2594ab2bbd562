#pragma once

// One mirror ball of the panorama view: a scan position with a 360-degree panorama.

#include <tessaline/Export.h>

#include <common/QBVector3T.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

struct TESSALINE_ENGINE_API MirrorBallRenderInfo {
    // The ball's centre; the render manager's origin transform maps it into the frame of the
    // camera's projection.
    QBVector3T<double> position;
    // The host's identifier of the scan position.
    unsigned long long identifier = 0;
    // The display name (shown by the pano board).
    std::wstring name;
    // The host's tag; with the identifier it names a ball in the update operations.
    int dataSource = 0;
    // Invisible balls are neither drawn nor pickable.
    bool visible = true;
};

} // namespace Marvane::Tessaline::SDK::Engine
