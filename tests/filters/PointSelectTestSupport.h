#pragma once

// Pieces for the tests of the point selections: the volumes of an axis-aligned square prism (two
// triangle volumes, as a screen rectangle gives them), a spatial reference that shifts x, and
// volume comparisons.

#include "filters/SelectionVolumeTestSupport.h"
#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <common/QBBox.h>
#include <common/QBPlane.h>
#include <common/QBTransform.h>
#include <spatialref/QBSpatialReference.h>

#include <gtest/gtest.h>

#include <vector>

namespace tessaline::test {

// [x0, x1] x [y0, y1] from z = top down to z = bottom, as two prisms seen from +z.
inline std::vector<Marvane::Tessaline::SDK::Engine::ekTriangleSelectionVolume>
squarePrism(double x0, double y0, double x1, double y1, double top, double bottom)
{
    const QBVector3T<double> down(0, 0, bottom - top);
    return {prism({x0, y0, top}, {x1, y0, top}, {x0, y1, top}, down),
            prism({x1, y0, top}, {x1, y1, top}, {x0, y1, top}, down)};
}

// The six outward planes of a box in the order of the limit box's faces: z min, z max, x min,
// x max, y min, y max.
inline std::vector<QBPlane> limitBoxFacePlanes(const QBBox& box)
{
    const QBVector3T<double>& lo = box.getMin();
    const QBVector3T<double>& hi = box.getMax();
    return {QBPlane(0, 0, -1, lo.z), QBPlane(0, 0, 1, -hi.z), QBPlane(-1, 0, 0, lo.x),
            QBPlane(1, 0, 0, -hi.x), QBPlane(0, -1, 0, lo.y), QBPlane(0, 1, 0, -hi.y)};
}

// A coordinate transformation that moves every point by dx along x, or fails every point.
class ShiftingReference : public QBSpatialReference {
public:
    explicit ShiftingReference(double dx, bool fails = false) : m_dx(dx), m_fails(fails) {}
    int setCoordinateSystem(const std::wstring&, const std::wstring&, bool) override { return 0; }
    bool isValid() const override { return true; }
    bool transform(QBVector3T<double>& point) const override
    {
        if (m_fails) {
            return false;
        }
        point.x += m_dx;
        return true;
    }
    bool transformBounds(const QBBox&, QBBox&) const override { return false; }

private:
    double m_dx;
    bool m_fails;
};

inline void
expectSameVolumes(const std::vector<Marvane::Tessaline::SDK::Engine::ekTriangleSelectionVolume>& a,
                  const std::vector<Marvane::Tessaline::SDK::Engine::ekTriangleSelectionVolume>& b,
                  double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t v = 0; v < a.size(); ++v) {
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_TRUE(a[v].planes[i].equals(b[v].planes[i], tolerance)) << "volume " << v << " plane " << i;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR((a[v].nearTriangle[i] - b[v].nearTriangle[i]).length(), 0.0, tolerance);
            EXPECT_NEAR((a[v].farTriangle[i] - b[v].farTriangle[i]).length(), 0.0, tolerance);
        }
    }
}

} // namespace tessaline::test
