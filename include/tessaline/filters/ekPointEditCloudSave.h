#pragma once

// One scan a point selection applies to, with the scan's pose when the record was made. A plain
// value; a record counts only while its visible flag is set (lookups by scan skip the others).

#include <tessaline/Export.h>

#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelTreeRunTime;

class TESSALINE_ENGINE_API ekPointEditCloudSave {
public:
    // No scan, not visible, the identity transform, an empty id.
    ekPointEditCloudSave() = default;
    // From the scan as it is now: its visibility, transform, id, translation, rotation and scale.
    // A null scan gives the empty record.
    explicit ekPointEditCloudSave(VoxelTreeRunTime* scan);

    // Null when the scan was not found at load.
    VoxelTreeRunTime* scan = nullptr;
    bool visible = false;
    // Takes the scan's points (in its own frame) to the world, as at selection time.
    QBTransform transform;
    std::wstring id;
    QBVector3T<double> position;
    // Degrees about x, y and z.
    QBVector3T<double> rotation;
    QBVector3T<double> scale;
};

} // namespace Marvane::Tessaline::SDK::Engine
