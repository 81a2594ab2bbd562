#include <tessaline/filters/ekLayer.h>

namespace Marvane::Tessaline::SDK::Engine {

ekLayer::~ekLayer() = default;

bool ekLayer::updateAfterChangeCS(QBEngineState* /*engineState*/, const std::wstring& /*coordinateSystem*/)
{
    // The walk over the layer's selections, each checked against coordinateSystem and rebuilt
    // for engineState, has no step to take: the layer holds no selection (see the class
    // comment), and a layer without selections keeps its region whatever the system.
    return true;
}

UnassignedPointRegion::~UnassignedPointRegion() = default;

} // namespace Marvane::Tessaline::SDK::Engine
