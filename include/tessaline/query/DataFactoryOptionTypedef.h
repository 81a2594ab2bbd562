#pragma once

// The enumerations of the point query options, and the density controller whose meaning the
// density type selects.

#include <tessaline/Export.h>

namespace Marvane::Tessaline::SDK::Engine {

class ILODCalculator;

struct TESSALINE_ENGINE_API DataFactoryOptionTypedef {
    // How dense the result is to be; each type reads its own member of the controller.
    enum PointDensityControlType : int {
        // `value`: the wanted average spacing of the returned points, in the scans' length unit.
        DENSITY_POINT_PRECISION = 0,
        // `value`: the percentage (0 to 100) of the points the filters let through.
        DENSITY_POINT_PERCENTAGE = 1,
        // `amount`: the number of points wanted.
        DENSITY_POINT_AMOUNT_LIMITATION = 2,
        // `calculator`: picks each container's level of detail (null: the default spacing rule).
        DENSITY_VOXEL_LOD_CALC = 3,
    };

    union PointDensityController {
        double value;
        unsigned long long amount;
        const ILODCalculator* calculator;
    };

    // Where the points come from.
    enum PointSourceType : int {
        // Read from the scan files.
        FROM_DISK = 0,
        // The containers' loaded points; containers with nothing loaded are left out.
        FROM_MEMORY_ONLY = 1,
        // Named in the option log only: every setter and the query refuse it with 107.
        MEMORY_FIRST = 2,
    };
};

static_assert(sizeof(DataFactoryOptionTypedef::PointDensityController) == 8);

} // namespace Marvane::Tessaline::SDK::Engine
