#pragma once

// The fixed tolerances of the solid-body layer (absolute values in model units, never scaled).

namespace Marvane::Orvalis::SolidModeling {

// The repair deletes a face whose area is below this.
inline constexpr double kDegenerateFaceArea = 1e-12;
// The repair collapses an edge whose squared length is at most this.
inline constexpr double kShortEdgeSquared = 1e-20;

} // namespace Marvane::Orvalis::SolidModeling
