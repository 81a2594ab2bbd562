#pragma once

// Chooses the level of detail up to which a query takes a voxel container's points. A host may
// implement it and hand it to a query option (density type DENSITY_VOXEL_LOD_CALC); the option
// keeps its own clone, so the host's object may go at once.
//
// Levels count halvings of the container's box: level 0 is the coarsest prefix of its points,
// each further level a finer one. A calculator may answer a negative level or one above the
// container's levels; the caller clamps the answer into the container's range.
//
// Threads: calcLOD is const and may be called from any thread the query runs on.

#include <tessaline/Export.h>

#include <common/QBVector3T.h>

class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ILODCalculator {
public:
    virtual ~ILODCalculator() = default;

    // The level for a container's box, given by its minimum and maximum corners in the scan's
    // local frame, and a transform to carry the box's size into the scan's units (the query hands
    // the scan's scale, without rotation or translation).
    virtual int calcLOD(const QBVector3T<double>& boxMin, const QBVector3T<double>& boxMax,
                        const QBTransform& transform) const = 0;
    // A new, equal calculator owned by the caller (released with free()); the engine's
    // calculators answer null when memory runs out.
    virtual ILODCalculator* clone() const = 0;
    // Deletes the object through its virtual destructor.
    virtual void free() const = 0;

protected:
    ILODCalculator() = default;
    ILODCalculator(const ILODCalculator&) = default;
    ILODCalculator& operator=(const ILODCalculator&) = default;
};

} // namespace Marvane::Tessaline::SDK::Engine
