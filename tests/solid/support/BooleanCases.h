#pragma once

// The inputs of the modeler's boolean benchmark cases, shared by the benchmarks and by the tests
// that check their results (fixed seeds).

#include "solid/modeler/Vectors.h"
#include "support/BodyBuilder.h"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace solidtest {

// A prism over a regular polygon: `sides` corners at `radius` about `centre`, the first at
// `angle`, from z0 to z1.
inline BodyShape regularPrism(int sides, double radius, const Vector2& centre, double angle, double z0,
                              double z1)
{
    std::vector<Vector2> polygon;
    for (int i = 0; i < sides; ++i) {
        const double a = angle + 2.0 * std::numbers::pi * i / sides;
        polygon.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
    return prismShape(polygon, z0, z1);
}

// Case B (and D): hexagonal prisms of the given circumradius from z -5 to 25 through the box
// [0, 100] x [0, 100] x [0, 20], one per cell of a columns x rows grid, each centre jittered
// within its cell as far as keeps the prisms disjoint and inside the box, at random angles.
inline std::vector<BodyShape> prismsThroughBox(int columns, int rows, double radius, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> turn(0.0, 2.0 * std::numbers::pi);
    const double cellX = 100.0 / columns;
    const double cellY = 100.0 / rows;
    // Room left in a cell around the prism, less a margin of a tenth of the radius.
    const double freeX = cellX / 2 - 1.1 * radius;
    const double freeY = cellY / 2 - 1.1 * radius;
    std::vector<BodyShape> prisms;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const Vector2 centre{cellX * (i + 0.5) + freeX * unit(random),
                                 cellY * (j + 0.5) + freeY * unit(random)};
            prisms.push_back(regularPrism(6, radius, centre, turn(random), -5.0, 25.0));
        }
    }
    return prisms;
}

// Case A: the 10-unit cube at the origin, and its copy turned 30 degrees about z, then 20 degrees
// about x, then moved by (3, 2, 1).
inline BodyShape caseACube()
{
    return cubeShape({0, 0, 0}, {10, 10, 10});
}

inline BodyShape caseATurnedCube()
{
    const double z = 30.0 * std::numbers::pi / 180.0;
    const double x = 20.0 * std::numbers::pi / 180.0;
    // R = Rx(20) Rz(30), as columns.
    const Vector3 c0{std::cos(z), std::sin(z) * std::cos(x), std::sin(z) * std::sin(x)};
    const Vector3 c1{-std::sin(z), std::cos(z) * std::cos(x), std::cos(z) * std::sin(x)};
    const Vector3 c2{0, -std::sin(x), std::cos(x)};
    return transformed(caseACube(), c0, c1, c2, {3, 2, 1});
}

// Case C: 20 extruded 10-point stars (outer radius 10, inner 5), centres on the circle of radius
// 12, each at a random phase, base z in [0, 3] and height in [5, 15].
inline std::vector<BodyShape> caseCStars(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<BodyShape> stars;
    for (int k = 0; k < 20; ++k) {
        const double around = 2.0 * std::numbers::pi * k / 20;
        const Vector2 centre{12 * std::cos(around), 12 * std::sin(around)};
        const double phase = 2.0 * std::numbers::pi * unit(random);
        std::vector<Vector2> polygon;
        for (int i = 0; i < 20; ++i) {
            const double radius = i % 2 == 0 ? 10.0 : 5.0;
            const double a = phase + std::numbers::pi * i / 10;
            polygon.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
        }
        const double base = 3 * unit(random);
        const double height = 5 + 10 * unit(random);
        stars.push_back(prismShape(polygon, base, base + height));
    }
    return stars;
}

} // namespace solidtest
