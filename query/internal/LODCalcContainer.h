#pragma once

// The level decision of the handles that pick levels by calculator: the container's box in its
// scan's local frame, scaled by the scan's scale, goes to the calculator. Without a calculator
// the default spacing rule applies: a DistLODCalculater whose distance is the diagonal of the
// scan's octree bounds over 1000.
//
// The calculator is not owned: the host's (held by its option) or the handle's own.

#include "query/internal/LODDecisionBaseContainer.h"

namespace Marvane::Tessaline::SDK::Engine {

class ILODCalculator;

class LODCalcContainer : public LODDecisionBaseContainer {
public:
    // The default spacing is this fraction of the scan's octree diagonal.
    static constexpr double kDefaultDistanceDivisor = 1000.0;

    explicit LODCalcContainer(const ILODCalculator* calculator);
    LODCalcContainer(const LODCalcContainer& other);
    LODCalcContainer& operator=(const LODCalcContainer& other);
    ~LODCalcContainer() override;

    // The calculator's level (or the default rule's) clamped into the container's levels. A null
    // container, or one without a scan, answers 0 with a log line.
    int calcLOD(const VoxelContainer* container) const override;

    const ILODCalculator* getCalculator() const { return m_calculator; }

private:
    const ILODCalculator* m_calculator;
};

} // namespace Marvane::Tessaline::SDK::Engine
