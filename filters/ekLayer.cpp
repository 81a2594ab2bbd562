#include <tessaline/filters/ekLayer.h>

namespace Marvane::Tessaline::SDK::Engine {

ekLayer::~ekLayer() = default;

UnassignedPointRegion::~UnassignedPointRegion() = default;

} // namespace Marvane::Tessaline::SDK::Engine
