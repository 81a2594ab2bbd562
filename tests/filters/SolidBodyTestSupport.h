#pragma once

// The grid on which the solid-body answers of trees and clip stacks are held against the exact
// rules: point centres and boxes placed off every face the tests' volumes use (faces lie on whole
// and half coordinates), and two scans with a container each.

#include "filters/PointSelectTestSupport.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/EngineSpatialFilter.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {

// Points at x, y = -1.35 + 0.4 k up to 6 and z = -1.75 + 0.4 k up to 2: never on a whole or
// half coordinate.
inline std::vector<QBVector3T<double>> solidGridPoints()
{
    std::vector<QBVector3T<double>> points;
    for (double x = -1.35; x < 6.0; x += 0.4) {
        for (double y = -1.35; y < 6.0; y += 0.4) {
            for (double z = -1.75; z < 2.0; z += 0.4) {
                points.emplace_back(x, y, z);
            }
        }
    }
    return points;
}

// Boxes of 0.7 x 0.7 x 0.9 at x, y = -1.15 + 0.8 k and z in {-1.6, -0.3, 0.9}: some wholly
// inside, some outside, some across a face of the tests' volumes.
inline std::vector<QBBox> solidGridBoxes()
{
    std::vector<QBBox> boxes;
    for (double x = -1.15; x < 6.0; x += 0.8) {
        for (double y = -1.15; y < 6.0; y += 0.8) {
            for (double z : {-1.6, -0.3, 0.9}) {
                boxes.emplace_back(QBVector3T<double>(x, y, z),
                                   QBVector3T<double>(x + 0.7, y + 0.7, z + 0.9));
            }
        }
    }
    return boxes;
}

// A rectangle volume filter over [x0, x1] x [y0, y1] x [-2, 2].
inline std::shared_ptr<Marvane::Tessaline::SDK::Engine::RectangleSelectFilter>
rectangleVolume(double x0, double y0, double x1, double y1,
                Marvane::Tessaline::SDK::Engine::GeometryVolumeFilter::GeoVolumeType type)
{
    const auto volumes = squarePrism(x0, y0, x1, y1, 2, -2);
    return std::make_shared<Marvane::Tessaline::SDK::Engine::RectangleSelectFilter>(volumes.data(), type);
}

// Two scans "A" and "B", a third "C" that the tests leave out of their stores, and a container
// of each.
struct SolidScans {
    TestEngineState state;
    Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime a{&state};
    Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime b{&state};
    Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime c{&state};
    Marvane::Tessaline::SDK::Engine::VoxelContainer inA{&a};
    Marvane::Tessaline::SDK::Engine::VoxelContainer inB{&b};
    Marvane::Tessaline::SDK::Engine::VoxelContainer inC{&c};

    SolidScans()
    {
        a.setId(L"A");
        b.setId(L"B");
        c.setId(L"C");
        // Selections keep records of visible scans only.
        a.setVisible(true);
        b.setVisible(true);
        c.setVisible(true);
    }
};

// A box answer of solid bodies may be 2 where the exact rule decides, never the other extreme.
inline bool boxAnswersAgree(Marvane::Tessaline::SDK::Engine::EngineSpatialFilter::FilterResult body,
                            Marvane::Tessaline::SDK::Engine::EngineSpatialFilter::FilterResult exact)
{
    using Marvane::Tessaline::SDK::Engine::EngineSpatialFilter;
    if (body == EngineSpatialFilter::FILTER_INSIDE) {
        return exact != EngineSpatialFilter::FILTER_OUTSIDE;
    }
    if (body == EngineSpatialFilter::FILTER_OUTSIDE) {
        return exact != EngineSpatialFilter::FILTER_INSIDE;
    }
    return body == EngineSpatialFilter::FILTER_PARTIAL;
}

inline std::string describe(const QBVector3T<double>& p)
{
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

inline std::string describe(const QBBox& box)
{
    return describe(box.getMin()) + " .. " + describe(box.getMax());
}

} // namespace tessaline::test
