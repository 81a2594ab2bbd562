/*
 * Checks the three-dimensional box, its flat counterpart and the legacy float form. Boxes are
 * closed: touching counts as meeting, and a box without extent is still a box. Emptiness is a
 * separate state with minimum above maximum, and it has to survive expanding, transforming,
 * merging and serialising. Most tests measure against the constant kUnit, and copy it before
 * changing anything.
 */
#include <common/LegacyBox2f.h>
#include <common/Math.h>
#include <common/QBBox.h>
#include <common/QBBox2D.h>
#include <common/QBTransform.h>

#include "GeometryExpect.h"
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

// The edges are 1, 2 and 3 long, all different, so a result with swapped axes cannot pass by
// chance.
const QBBox kUnit({0, 0, 0}, {1, 2, 3});

TEST(QBBox, DefaultIsEmptyAndEmptyBoxesTakePartInNothing)
{
    QBBox empty;
    EXPECT_TRUE(empty.isEmpty());
    // The bounds start reversed at the extremes, so the first point added replaces both through
    // plain minimum and maximum.
    EXPECT_EQ(empty.getMin(), QBVector3T<double>(DBL_MAX, DBL_MAX, DBL_MAX));
    EXPECT_EQ(empty.getMax(), QBVector3T<double>(-DBL_MAX, -DBL_MAX, -DBL_MAX));
    EXPECT_FALSE(empty.intersect(kUnit));
    EXPECT_FALSE(kUnit.intersect(empty));
    EXPECT_FALSE(kUnit.contains(empty));
    EXPECT_FALSE(empty.contains(kUnit));
    EXPECT_FALSE(empty.pointInBox(QBVector3T<double>(0, 0, 0)));
    EXPECT_FALSE(empty.intersect(QBPlane(0, 0, 1, 0), 1e300));
    EXPECT_EQ(empty.getCenter(), QBVector3T<double>(0, 0, 0));
    // Subtracting the reversed bounds would give minus infinity, so an empty box has to answer
    // zero explicitly.
    EXPECT_EQ(empty.getSize(), QBVector3T<double>(0, 0, 0));

    empty.expand(5.0);
    EXPECT_TRUE(empty.isEmpty());
    // Scaling bounds of DBL_MAX by 2 overflows, so the transform has to treat an empty box
    // separately.
    EXPECT_TRUE(
        empty.getTransformed(QBTransform(QBRotationMatrix({10, 20, 30}, {2, 2, 2}), {1, 1, 1})).isEmpty());
    QBBox grown = kUnit;
    grown.updateBounds(empty);
    EXPECT_EQ(grown, kUnit);

    // A NaN corner makes a box empty rather than poisoning tests.
    EXPECT_TRUE(QBBox({0, 0, 0}, {1, std::nan(""), 1}).isEmpty());
    // A flat box (minimum equal to maximum on an axis) is not empty.
    EXPECT_FALSE(QBBox({0, 0, 0}, {0, 0, 0}).isEmpty());

    QBBox cleared = kUnit;
    cleared.clear();
    EXPECT_EQ(cleared, QBBox());
}

TEST(QBBox, UpdateBoundsAndExpand)
{
    QBBox box;
    box.updateBounds(QBVector3T<double>(1, -2, 3));
    EXPECT_EQ(box, QBBox({1, -2, 3}, {1, -2, 3}));
    box.updateBounds(QBVector3T<float>(-1, 5, 3));
    box.updateBounds(QBBox({0, 0, -4}, {0.5, 0.5, 0}));
    // Along x the inputs cover 1, -1 and 0 to 0.5, along z they cover 3 and -4 to 0; the result
    // spans -1 to 1 and -4 to 3.
    EXPECT_EQ(box, QBBox({-1, -2, -4}, {1, 5, 3}));

    box.expand(0.5);
    EXPECT_EQ(box, QBBox({-1.5, -2.5, -4.5}, {1.5, 5.5, 3.5}));
    // A half is exact in binary, so shrinking restores the former bounds without a tolerance.
    box.expand(-0.5);
    EXPECT_EQ(box, QBBox({-1, -2, -4}, {1, 5, 3}));
    QBBox point({0, 0, 0}, {0, 0, 0});
    point.expand(0.001);
    EXPECT_EQ(point, QBBox({-0.001, -0.001, -0.001}, {0.001, 0.001, 0.001}));
    // Shrinking by more than the half size crosses the bounds: the minimum becomes 0.009 and the
    // maximum -0.009, which is the empty state.
    point.expand(-0.01);
    EXPECT_TRUE(point.isEmpty());

    // The number is the half size, not the edge length: 1 - 20000 = -19999 and 1 + 20000 = 20001.
    EXPECT_EQ(QBBox(QBVector3T<double>(1, 2, 3), 20000.0),
              QBBox({-19999, -19998, -19997}, {20001, 20002, 20003}));
}

TEST(QBBox, CornersGoRoundOneFaceThenTheFacingOne)
{
    QBVector3T<double> c[8];
    kUnit.getCorners(c);
    // This is ring order, not bit order: in bit order corner 2 would be (0, 2, 0). Code that draws
    // edges between consecutive corners depends on it.
    const QBVector3T<double> expected[8] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0},
                                            {0, 0, 3}, {1, 0, 3}, {1, 2, 3}, {0, 2, 3}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(c[k], expected[k]) << "corner " << k;
    }
    for (int k = 0; k < 4; ++k) {
        // Corner k + 4 faces corner k across the box; neighbours on a face differ in one axis.
        const QBVector3T<double> across = c[k + 4] - c[k];
        EXPECT_EQ(across, QBVector3T<double>(0, 0, 3));
        const QBVector3T<double> edge = c[(k + 1) % 4] - c[k];
        // Adding the comparisons counts the axes that differ, and the modulo closes the ring from
        // corner 3 back to corner 0.
        EXPECT_EQ((edge.x != 0) + (edge.y != 0) + (edge.z != 0), 1);
    }
}

TEST(QBBox, TransformedBoxHoldsTheEightTransformedCorners)
{
    // A quarter turn about z maps the box exactly onto another box.
    const QBTransform turn(QBRotationMatrix::rotZ(Math::PI / 2), {10, 0, 0});
    // The turn takes (x, y) to (-y, x), so y from 0 to 2 becomes x from -2 to 0, and the shift by
    // 10 makes that 8 to 10.
    const QBBox turned = kUnit.getTransformed(turn);
    EXPECT_TRUE(nearVector(turned.getMin(), {8, 0, 0}, 1e-12));
    EXPECT_TRUE(nearVector(turned.getMax(), {10, 1, 3}, 1e-12));

    // A general map: every transformed corner is inside, and every face of the result is
    // reached by one of them.
    const QBTransform t(QBRotationMatrix({25, -40, 70}, {2, 0.5, 1.5}), {-3, 4, 5});
    const QBBox moved = kUnit.getTransformed(t);
    QBVector3T<double> corners[8];
    kUnit.getCorners(corners);
    // Both bounds start from a real corner rather than from zero, which might lie outside the
    // moved box.
    QBVector3T<double> lo = t * corners[0], hi = lo;
    for (const auto& c : corners) {
        const QBVector3T<double> p = t * c;
        EXPECT_TRUE(moved.pointInBox(p));
        lo = QBVector3T<double>::componentMin(lo, p);
        hi = QBVector3T<double>::componentMax(hi, p);
    }
    // Exact equality demands the very doubles that t * corner yields; working from centre and half
    // size instead could differ in the last bits.
    EXPECT_EQ(moved, QBBox(lo, hi));

    QBBox inPlace = kUnit;
    inPlace.transform(t);
    EXPECT_EQ(inPlace, moved);
    inPlace.translate({1, 1, 1});
    EXPECT_TRUE(nearVector(inPlace.getMin(), lo + QBVector3T<double>(1, 1, 1), 1e-12));
}

TEST(QBBox, IntersectionsAndContainment)
{
    struct Case {
        QBBox other;
        bool meets;
        bool contained;
    };
    const std::vector<Case> cases = {
        {QBBox({0.2, 0.2, 0.2}, {0.8, 1, 2}), true, true},
        {QBBox({1, 2, 3}, {4, 5, 6}), true, false}, // shares a corner only
        {QBBox({1.01, 0, 0}, {2, 1, 1}), false, false},
        {QBBox({-1, -1, -1}, {5, 5, 5}), true, false}, // holds the box
        {kUnit, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kUnit.intersect(c.other), c.meets);
        EXPECT_EQ(kUnit.contains(c.other), c.contained);
        QBBox common;
        // The two overloads must agree, and after a miss the output box is expected to be empty.
        EXPECT_EQ(kUnit.intersect(c.other, common), c.meets);
        EXPECT_EQ(common.isEmpty(), !c.meets);
    }
    QBBox common;
    // Per axis the larger minimum and the smaller maximum win: x from 0.5 to 1, y from 0 to 1, z
    // from 1 to 3.
    ASSERT_TRUE(kUnit.intersect(QBBox({0.5, -1, 1}, {4, 1, 9}), common));
    EXPECT_EQ(common, QBBox({0.5, 0, 1}, {1, 1, 3}));

    EXPECT_TRUE(kUnit.pointInBox(QBVector3T<double>(1, 2, 3)));
    EXPECT_FALSE(kUnit.pointInBox(QBVector3T<float>(1, 2.01f, 3)));

    // Slab tests: the plane z = 4 with half-thicknesses on either side of the gap to z = 3.
    const QBPlane z4(QBVector3T<double>(0, 0, 1), QBVector3T<double>(0, 0, 4));
    EXPECT_FALSE(kUnit.intersect(z4, 0.99));
    EXPECT_TRUE(kUnit.intersect(z4, 1.0));
    // The plane x + y + z = 0 touches the box only at the origin, which is enough with no
    // thickness. A negative half-thickness leaves no slab to meet, whichever way the plane faces.
    const QBPlane diagonal(QBVector3T<double>(1, 1, 1), QBVector3T<double>(0, 0, 0));
    EXPECT_TRUE(kUnit.intersect(diagonal, 0.0));
    EXPECT_FALSE(kUnit.intersect(diagonal.getFlipped(), -0.01));
}

TEST(QBBox, SidesAreOutwardPlanesInOrder)
{
    // The sides come in pairs per axis, negative before positive, so i / 2 is the axis and an odd
    // i faces its positive end.
    const QBVector3T<double> normals[6] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                           {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    const QBVector3T<double> centre = kUnit.getCenter();
    for (int i = 0; i < 6; ++i) {
        const QBPlane side = kUnit.getSide(i);
        EXPECT_EQ(side.getNormal(), normals[i]) << "side " << i;
        EXPECT_LT(side.distanceToPlane(centre), 0.0);
        // The side's plane holds the box's face: the centre moved out along the normal by the
        // half size lands on it.
        const QBVector3T<double> half = kUnit.getSize() * 0.5;
        // The component-wise product keeps only the half size along the normal, with its sign:
        // side 3 moves the centre by (0, 1, 0) to y = 2.
        EXPECT_NEAR(side.distanceToPlane(centre + normals[i].multiply(half)), 0.0, 1e-15) << "side " << i;
    }
    // Too large an index answers the last side; wrapping would give 42 % 6 = 0.
    EXPECT_EQ(kUnit.getSide(42), kUnit.getSide(5));
}

TEST(QBBox, SerialisedFormIsMinimumThenMaximumLittleEndian)
{
    unsigned char bytes[QBBox::kSerializedSize];
    const QBBox box({1, -2, 0.5}, {3, 4, 1e300});
    box.serialize(bytes);
    // 1.0 is 0x3FF0000000000000; little-endian puts 0xF0 0x3F in the last two bytes.
    const unsigned char one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    // Only the first double is compared byte by byte, which fixes the byte order; the other five
    // are covered by reading the box back.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bytes[i], one[i]);
    }
    EXPECT_EQ(QBBox::deserialize(bytes), box);
    QBBox().serialize(bytes);
    EXPECT_TRUE(QBBox::deserialize(bytes).isEmpty());
}

TEST(QBBox2D, BoundsIntersectionAndLegacyForm)
{
    QBBox2D rect;
    EXPECT_TRUE(rect.isEmpty());
    rect.updateBounds(QBVector2T<double>(10, 20));
    rect.updateBounds(QBVector2T<float>(30.5f, 5));
    // The two points are opposite corners of neither kind: each supplies one minimum and one
    // maximum.
    EXPECT_EQ(rect, QBBox2D({10, 5}, {30.5, 20}));
    EXPECT_TRUE(rect.intersect(QBBox2D({30.5, 20}, {40, 40})));
    EXPECT_FALSE(rect.intersect(QBBox2D({31, 0}, {40, 40})));
    EXPECT_FALSE(rect.intersect(QBBox2D()));
    QBBox2D common;
    ASSERT_TRUE(rect.intersect(QBBox2D({0, 0}, {15, 10}), common));
    EXPECT_EQ(common, QBBox2D({10, 5}, {15, 10}));
    EXPECT_EQ(rect.getCenter(), QBVector2T<double>(20.25, 12.5));

    unsigned char bytes[LegacyBox2f::kSerializedSize];
    rect.toLegacyBox().serialize(bytes);
    // Equality holds after the trip through float because 5, 10, 20 and 30.5 are exact in that
    // type.
    EXPECT_EQ(LegacyBox2f::deserialize(bytes).toQBBox2D(), rect);
    QBBox2D().toLegacyBox().serialize(bytes);
    // The DBL_MAX bounds of an empty box do not fit a float, yet the legacy form has to read back
    // as empty.
    EXPECT_TRUE(LegacyBox2f::deserialize(bytes).toQBBox2D().isEmpty());
    // Coordinates beyond the float range are kept at its edge instead of overflowing.
    const LegacyBox2f huge = QBBox2D({-1e300, 0}, {1e300, 1}).toLegacyBox();
    EXPECT_EQ(huge.minX, -FLT_MAX);
    EXPECT_EQ(huge.maxX, FLT_MAX);
}

} // namespace
