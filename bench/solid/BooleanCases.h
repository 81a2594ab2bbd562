#pragma once

// The inputs of the modeler's boolean benchmarks, made the same way by every benchmark program
// that uses them (fixed seeds).

#include "solid/modeler/Vectors.h"
#include "support/BodyBuilder.h"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace solidbench {

using Polyvar::Vector2;
using Polyvar::Vector3;

// A prism over a regular polygon: `sides` corners at `radius` about `centre`, the first at
// `angle`, from z0 to z1.
inline solidtest::BodyShape regularPrism(int sides, double radius, const Vector2& centre, double angle,
                                         double z0, double z1)
{
    std::vector<Vector2> polygon;
    for (int i = 0; i < sides; ++i) {
        const double a = angle + 2.0 * std::numbers::pi * i / sides;
        polygon.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
    return solidtest::prismShape(polygon, z0, z1);
}

// Case B (and D): hexagonal prisms of the given circumradius from z -5 to 25 through the box
// [0, 100] x [0, 100] x [0, 20], one per cell of a columns x rows grid, each centre jittered
// within its cell as far as keeps the prisms disjoint and inside the box, at random angles.
inline std::vector<solidtest::BodyShape> prismsThroughBox(int columns, int rows, double radius, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> turn(0.0, 2.0 * std::numbers::pi);
    const double cellX = 100.0 / columns;
    const double cellY = 100.0 / rows;
    // Room left in a cell around the prism, less a margin of a tenth of the radius.
    const double freeX = cellX / 2 - 1.1 * radius;
    const double freeY = cellY / 2 - 1.1 * radius;
    std::vector<solidtest::BodyShape> prisms;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const Vector2 centre{cellX * (i + 0.5) + freeX * unit(random),
                                 cellY * (j + 0.5) + freeY * unit(random)};
            prisms.push_back(regularPrism(6, radius, centre, turn(random), -5.0, 25.0));
        }
    }
    return prisms;
}

} // namespace solidbench
