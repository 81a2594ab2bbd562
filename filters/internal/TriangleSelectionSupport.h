#pragma once

// What the rectangle and lasso selections share beyond the selection base: the re-projection of
// their volumes.

#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <vector>

class QBBox;
class QBSpatialReference;

namespace Marvane::Tessaline::SDK::Engine {

// Every corner of every volume moved by the reference (near corner i, then far corner i), the
// planes rebuilt from them, and `box` the box of the moved corners. False, with the volumes and
// the box unchanged, when a corner cannot be transformed.
bool reprojectTriangleVolumes(const QBSpatialReference& reference,
                              std::vector<ekTriangleSelectionVolume>& volumes, QBBox& box);

} // namespace Marvane::Tessaline::SDK::Engine
