#pragma once

// One sphere of a sphere selection as the host describes it: a centre and a radius.

#include <tessaline/Export.h>

#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekSphereSelectionVolume {
public:
    QBVector3T<double> center;
    double radius = 0.0;
};

} // namespace Marvane::Tessaline::SDK::Engine
