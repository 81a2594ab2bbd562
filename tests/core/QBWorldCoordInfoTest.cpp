// The conversions are private to QBWorldCoordInfo; they are reached, as every caller reaches
// them, through the engine state and QBCoordConverter.

#include "support/LogCapture.h"
#include "support/TestEngineState.h"
#include <tessaline/core/QBCoordConverter.h>
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/QBWorldCoordInfo.h>

#include <common/QBBox.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include "ViewMatrices.h"
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::nearVector;
using tessaline::test::TestEngineState;
using V3 = QBVector3T<double>;
using V3f = QBVector3T<float>;
using C = QBCoordConverter;
// The converter's overloads, picked by type.
using PointConversion = V3 (*)(const QBEngineState*, const V3&);
using BoxConversion = QBBox (*)(const QBEngineState*, const QBBox&);

// T = 2 x (a quarter turn about z), then a move by (10, -3, 7): (x, y, z) -> (10 - 2y, 2x - 3, 2z + 7).
QBTransform quarterTurnTimesTwo()
{
    // The first vector holds angles in degrees, the second the scale along each axis. Traced for
    // (1, 3, 5): the turn gives (-3, 1, 5), the scale (-6, 2, 10) and the move (4, -1, 17).
    return QBTransform(QBRotationMatrix(V3(0.0, 0.0, 90.0), V3(2.0, 2.0, 2.0)), V3(10.0, -3.0, 7.0));
}

// Replaces both frames at once, so a test can call it again on the same state and nothing of the
// earlier frames remains.
void setFrames(QBEngineState& state, const QBTransform& t, const V3& g)
{
    state.getWorldCoordInfo()->setToGlobalFromWorld(t);
    state.getWorldCoordInfo()->setGeoReference(g);
}

// One row of a table of conversions. The name is printed when a row fails, as the shared loop
// reports the same source line for each row.
struct PointCase {
    const char* name;
    PointConversion convert;
    V3 input;
    V3 expected;
};

// Direction conversions fit in the table too, since they have the same signature as the point
// conversions. The tolerance of 1e-9 leaves room for rounding in the rotation and its inverse.
void expectPointCases(const QBEngineState& state, const std::vector<PointCase>& cases)
{
    for (const PointCase& c : cases) {
        EXPECT_TRUE(nearVector(c.convert(&state, c.input), c.expected, 1e-9)) << c.name;
    }
}

TEST(QBWorldCoordInfo, DefaultFramesLeavePointsAndBoxesAsTheyAre)
{
    TestEngineState state;
    const V3 p(12.5, -3.25, 1e6);
    const QBBox b(V3(-1.0, 2.0, 3.0), V3(4.0, 5.0, 6.0));
    for (PointConversion convert : std::initializer_list<PointConversion>{
             C::worldToGeoGlobal, C::geoGlobalToWorld, C::worldToGlobal, C::globalToWorld,
             C::globalToGeoGlobal, C::geoGlobalToGlobal}) {
        // Compared exactly: with an identity transform and a zero reference, the arithmetic on
        // these values loses nothing.
        EXPECT_EQ(convert(&state, p), p);
    }
    for (BoxConversion convert :
         std::initializer_list<BoxConversion>{C::worldToGeoGlobal, C::geoGlobalToWorld, C::worldToGlobal,
                                              C::globalToWorld, C::globalToGeoGlobal, C::geoGlobalToGlobal}) {
        EXPECT_EQ(convert(&state, b), b);
    }
    // Directions are normalised even under the default frames, so they do not come back as given:
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    EXPECT_TRUE(
        nearVector(C::worldDirection2GlobalDirection(&state, V3(3.0, 0.0, 4.0)), V3(0.6, 0.0, 0.8), 1e-15));
    EXPECT_TRUE(
        nearVector(C::globalDirection2worldDirection(&state, V3(0.0, -2.0, 0.0)), V3(0.0, -1.0, 0.0), 1e-15));
}

TEST(QBWorldCoordInfo, IdentityTransformWithGeoReference)
{
    TestEngineState state;
    setFrames(state, QBTransform(), V3(100.0, 200.0, 0.0));
    // Global takes g off, geo-global keeps it.
    expectPointCases(state, {
                                {"worldToGlobal", C::worldToGlobal, V3(100, 200, 5), V3(0, 0, 5)},
                                {"worldToGeoGlobal", C::worldToGeoGlobal, V3(100, 200, 5), V3(100, 200, 5)},
                                {"globalToWorld", C::globalToWorld, V3(0, 0, 5), V3(100, 200, 5)},
                                {"geoGlobalToWorld", C::geoGlobalToWorld, V3(100, 200, 5), V3(100, 200, 5)},
                                {"globalToGeoGlobal", C::globalToGeoGlobal, V3(0, 0, 5), V3(100, 200, 5)},
                                {"geoGlobalToGlobal", C::geoGlobalToGlobal, V3(100, 200, 5), V3(0, 0, 5)},
                            });
    // Whole-number corners and an identity transform keep the arithmetic exact, so these boxes are
    // compared for equality and not within a tolerance.
    const QBBox world(V3(100, 200, 0), V3(101, 202, 3));
    const QBBox global(V3(0, 0, 0), V3(1, 2, 3));
    EXPECT_EQ(C::worldToGlobal(&state, world), global);
    EXPECT_EQ(C::globalToWorld(&state, global), world);
    EXPECT_EQ(C::worldToGeoGlobal(&state, world), world);
    EXPECT_EQ(C::globalToGeoGlobal(&state, global), world);
    EXPECT_EQ(C::geoGlobalToGlobal(&state, world), global);
    // A direction does not move with g.
    EXPECT_TRUE(nearVector(C::worldDirection2GlobalDirection(&state, V3(0, 0, 2)), V3(0, 0, 1), 1e-15));
}

TEST(QBWorldCoordInfo, RotationAndScaleWithGeoReference)
{
    TestEngineState state;
    setFrames(state, quarterTurnTimesTwo(), V3(1000.0, 2000.0, 30.0));
    // p - g = (1, 3, 5) -> (10 - 6, 2 - 3, 10 + 7); T p = (10 - 4006, 2002 - 3, 70 + 7).
    const V3 world(1001.0, 2003.0, 35.0);
    const V3 global(4.0, -1.0, 17.0);
    // Differs from the global point by the linear part of T applied to g: (-2 x 2000, 2 x 1000, 2
    // x 30) = (-4000, 2000, 60). Added to (4, -1, 17), that gives this point, and the same shift
    // links the two frames for other points under these settings.
    const V3 geoGlobal(-3996.0, 1999.0, 77.0);
    expectPointCases(
        state,
        {
            {"worldToGlobal", C::worldToGlobal, world, global},
            {"globalToWorld", C::globalToWorld, global, world},
            {"worldToGeoGlobal", C::worldToGeoGlobal, world, geoGlobal},
            {"geoGlobalToWorld", C::geoGlobalToWorld, geoGlobal, world},
            {"globalToGeoGlobal", C::globalToGeoGlobal, global, geoGlobal},
            {"geoGlobalToGlobal", C::geoGlobalToGlobal, geoGlobal, global},
            // Directions turn with the linear part only and come back unit length.
            {"worldDirection2GlobalDirection", C::worldDirection2GlobalDirection, V3(1, 0, 0), V3(0, 1, 0)},
            {"worldDirection2GeoGlobalDirection", C::worldDirection2GeoGlobalDirection, V3(0, 0, 3),
             V3(0, 0, 1)},
            {"globalDirection2worldDirection", C::globalDirection2worldDirection, V3(0, 1, 0), V3(1, 0, 0)},
            {"geoGlobalDirection2worldDirection", C::geoGlobalDirection2worldDirection, V3(-4, 0, 0),
             V3(0, 1, 0)},
        });
}

TEST(QBWorldCoordInfo, BoxesAreTheBoxesOfTheirConvertedCorners)
{
    TestEngineState state;
    setFrames(state, quarterTurnTimesTwo(), V3(1000.0, 2000.0, 30.0));
    // x' = 10 - 2y, y' = 2x - 3, z' = 2z + 7, after taking g off for the global frame.
    const QBBox world(V3(1000, 2000, 30), V3(1002, 2001, 31));
    // Less g, the world box runs from (0, 0, 0) to (2, 1, 1). As y goes from 0 to 1, x' falls from
    // 10 to 8, so the lower world corner supplies the upper x. Mapping minimum to minimum would
    // give a box turned inside out along x.
    const QBBox global(V3(8, -3, 7), V3(10, 1, 9));
    // The global box moved by (-4000, 2000, 60), for example 8 - 4000 = -3992 for the lower x.
    const QBBox geoGlobal(V3(-3992, 1997, 67), V3(-3990, 2001, 69));
    struct BoxCase {
        const char* name;
        BoxConversion convert;
        QBBox input;
        QBBox expected;
    };
    // The rows that lead back recover the original box because the turn is a multiple of 90
    // degrees, which keeps boxes aligned with the axes. At another angle the box around the
    // converted corners would be larger, and converting it back would not give the first box
    // again.
    const std::vector<BoxCase> cases = {
        {"worldToGlobal", C::worldToGlobal, world, global},
        {"globalToWorld", C::globalToWorld, global, world},
        {"worldToGeoGlobal", C::worldToGeoGlobal, world, geoGlobal},
        {"geoGlobalToWorld", C::geoGlobalToWorld, geoGlobal, world},
        {"globalToGeoGlobal", C::globalToGeoGlobal, global, geoGlobal},
        {"geoGlobalToGlobal", C::geoGlobalToGlobal, geoGlobal, global},
    };
    for (const BoxCase& c : cases) {
        const QBBox result = c.convert(&state, c.input);
        EXPECT_TRUE(nearVector(result.getMin(), c.expected.getMin(), 1e-9)) << c.name;
        EXPECT_TRUE(nearVector(result.getMax(), c.expected.getMax(), 1e-9)) << c.name;
        EXPECT_TRUE(c.convert(&state, QBBox()).isEmpty()) << c.name << ": an empty box stays empty";
    }
}

TEST(QBWorldCoordInfo, ConversionsRoundTrip)
{
    TestEngineState state;
    // A general affine T (rotation, unequal scales, shear) and a geo reference of projected size.
    QBRotationMatrix linear = QBRotationMatrix(V3(12.0, -33.0, 71.0), V3(0.5, 3.0, 1.25));
    QBTransform shear;
    // Written row by row: x' = x + 0.3y and y' = y - 0.2z, with z unchanged and no move. The
    // temporary vector lives until the end of the statement, so the pointer from data() stays
    // valid for the call.
    shear.fromRowMajor(std::vector<double>{1, 0.3, 0, 0, 0, 1, -0.2, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data());
    // With shear and unequal scales the inverse of the linear part is no longer a scaled
    // transpose. A conversion that relied on such a shortcut would pass with the quarter turn and
    // fail here.
    setFrames(state, QBTransform(linear, V3(-5.0, 8.0, 2.5)) * shear, V3(512345.0, 5412345.0, 120.0));
    for (const V3& p : {V3(512345.5, 5412300.25, 118.0), V3(0, 0, 0), V3(-1e3, 7e5, -42.0)}) {
        // The tolerance is wider than in the tables because of the size of the coordinates: near
        // 5,412,345 neighbouring doubles are already about 1e-9 apart, and a round trip adds up
        // several roundings.
        EXPECT_TRUE(nearVector(C::globalToWorld(&state, C::worldToGlobal(&state, p)), p, 1e-6));
        EXPECT_TRUE(nearVector(C::geoGlobalToWorld(&state, C::worldToGeoGlobal(&state, p)), p, 1e-6));
        EXPECT_TRUE(nearVector(C::geoGlobalToGlobal(&state, C::globalToGeoGlobal(&state, p)), p, 1e-6));
        // Global and geo-global differ by T's image of g: T (w - g) = T w - L g.
        EXPECT_TRUE(nearVector(C::globalToGeoGlobal(&state, C::worldToGlobal(&state, p)),
                               C::worldToGeoGlobal(&state, p), 1e-6));
        // Already of unit length, because the conversion normalises its result. The trip to world
        // and back can therefore be compared with d itself and not just with its direction.
        const V3 d = C::worldDirection2GlobalDirection(&state, p - V3(1.0, 2.0, 3.0));
        EXPECT_TRUE(nearVector(
            C::worldDirection2GlobalDirection(&state, C::globalDirection2worldDirection(&state, d)), d,
            1e-9));
    }
}

TEST(QBWorldCoordInfo, FloatPointsAreComputedInDoubleAndRoundedOnce)
{
    TestEngineState state;
    // With g = 0.3 and T moving by -6,000,000 along x: in double, 6,000,000.5 - 0.3 - 6,000,000 =
    // 0.2. Rounding after the first step would give 6,000,000.0 (floats are 0.5 apart there) and
    // then 0.
    setFrames(state, QBTransform::makeTranslation(V3(-6.0e6, 0.0, 0.0)), V3(0.3, 0.0, 0.0));
    // A float holds 6,000,000.5 exactly, so the input brings no error of its own and a wrong
    // result must come from the conversion.
    const V3f world(6000000.5f, 0.0f, 0.0f);
    EXPECT_NEAR(C::worldToGlobal(&state, world).x, 0.2f, 1e-6f);
    EXPECT_NEAR(state.worldToGlobal(world).x, 0.2f, 1e-6f);

    // Each float overload answers the double result rounded once, for a general transform and
    // coordinates of projected size.
    setFrames(state,
              QBTransform(QBRotationMatrix(V3(3.0, 5.0, 37.0), V3(1.0, 1.0, 1.0)), V3(-512000.0, 1e6, 3.0)),
              V3(512300.125, 5412345.5, 99.0));
    // The lambdas capture the state, which a plain function pointer as in PointCase could not do.
    // Their parameter types, V3f and V3, select the overload that is called.
    struct FloatCase {
        const char* name;
        std::function<V3f(const V3f&)> asFloat;
        std::function<V3(const V3&)> asDouble;
    };
    const std::vector<FloatCase> cases = {
        {"worldToGeoGlobal", [&](const V3f& p) { return state.worldToGeoGlobal(p); },
         [&](const V3& p) { return state.worldToGeoGlobal(p); }},
        {"geoGlobalToWorld", [&](const V3f& p) { return state.geoGlobalToWorld(p); },
         [&](const V3& p) { return state.geoGlobalToWorld(p); }},
        {"worldToGlobal", [&](const V3f& p) { return state.worldToGlobal(p); },
         [&](const V3& p) { return state.worldToGlobal(p); }},
        {"globalToWorld", [&](const V3f& p) { return state.globalToWorld(p); },
         [&](const V3& p) { return state.globalToWorld(p); }},
        {"QBCoordConverter::worldToGlobal", [&](const V3f& p) { return C::worldToGlobal(&state, p); },
         [&](const V3& p) { return C::worldToGlobal(&state, p); }},
        {"QBCoordConverter::globalToWorld", [&](const V3f& p) { return C::globalToWorld(&state, p); },
         [&](const V3& p) { return C::globalToWorld(&state, p); }},
    };
    // Stored as the nearest floats: they are 1/32 apart near 512301.3, which becomes 512301.3125.
    // Widening p to double changes nothing further, so both sides of the comparison start from the
    // same point.
    const V3f p(512301.3f, 5412349.0f, 97.77f);
    for (const FloatCase& c : cases) {
        // Compared exactly, because a tolerance could hide a second rounding on the way.
        EXPECT_EQ(c.asFloat(p), V3f(c.asDouble(V3(p)))) << c.name;
    }
}

TEST(QBWorldCoordInfo, ZeroDirectionsGiveZero)
{
    TestEngineState state;
    for (const bool withFrames : {false, true}) {
        // The first round uses the default frames, the second a turn, a scale and a g. Zero must
        // stay zero there too, although the same input treated as a point would be moved by T and
        // g.
        if (withFrames) {
            setFrames(state, quarterTurnTimesTwo(), V3(1000.0, 2000.0, 30.0));
        }
        for (PointConversion convert : std::initializer_list<PointConversion>{
                 C::worldDirection2GlobalDirection, C::worldDirection2GeoGlobalDirection,
                 C::globalDirection2worldDirection, C::geoGlobalDirection2worldDirection}) {
            // Dividing a zero vector by its length would give NaN, which equals nothing, so the
            // comparison with zero catches a missing special case.
            EXPECT_EQ(convert(&state, V3()), V3()) << "frames set: " << withFrames;
        }
        EXPECT_EQ(state.worldDirection2GlobalDirection(V3()), V3());
        EXPECT_EQ(state.globalDirection2worldDirection(V3()), V3());
    }
}

TEST(QBWorldCoordInfo, EngineStateForwardsEveryConversion)
{
    TestEngineState state;
    setFrames(state, quarterTurnTimesTwo(), V3(1000.0, 2000.0, 30.0));
    const V3 p(1001.0, 2003.0, 35.0);
    const V3f pf(1001.0f, 2003.0f, 35.0f);
    const QBBox b(V3(1000, 2000, 30), V3(1002, 2001, 31));
    // The numbers themselves are settled by the table tests above; here it is enough that each
    // member gives what the matching converter function gives. Both sides start from the same
    // input and frames, so the comparison can be exact.
    EXPECT_EQ(state.worldToGeoGlobal(p), C::worldToGeoGlobal(&state, p));
    EXPECT_EQ(state.geoGlobalToWorld(p), C::geoGlobalToWorld(&state, p));
    EXPECT_EQ(state.worldToGlobal(p), C::worldToGlobal(&state, p));
    EXPECT_EQ(state.globalToWorld(p), C::globalToWorld(&state, p));
    EXPECT_EQ(state.globalToGeoGlobal(p), C::globalToGeoGlobal(&state, p));
    EXPECT_EQ(state.geoGlobalToGlobal(p), C::geoGlobalToGlobal(&state, p));
    EXPECT_EQ(state.worldToGeoGlobal(pf), C::worldToGeoGlobal(&state, pf));
    EXPECT_EQ(state.geoGlobalToWorld(pf), C::geoGlobalToWorld(&state, pf));
    EXPECT_EQ(state.worldToGeoGlobal(b), C::worldToGeoGlobal(&state, b));
    EXPECT_EQ(state.geoGlobalToWorld(b), C::geoGlobalToWorld(&state, b));
    EXPECT_EQ(state.worldToGlobal(b), C::worldToGlobal(&state, b));
    EXPECT_EQ(state.globalToWorld(b), C::globalToWorld(&state, b));
    EXPECT_EQ(state.globalToGeoGlobal(b), C::globalToGeoGlobal(&state, b));
    EXPECT_EQ(state.geoGlobalToGlobal(b), C::geoGlobalToGlobal(&state, b));
    // The point doubles as a direction here: its length does not matter, since the result is
    // normalised.
    EXPECT_EQ(state.worldDirection2GlobalDirection(p), C::worldDirection2GlobalDirection(&state, p));
    EXPECT_EQ(state.globalDirection2worldDirection(p), C::globalDirection2worldDirection(&state, p));
    // The forwarders use the world-coordinate information, not a copy taken earlier.
    state.getWorldCoordInfo()->setGeoReference(V3(1001.0, 2003.0, 35.0));
    // The point now equals g, so p - g is zero and what remains is the move of T, (10, -3, 7). The
    // old reference would still give (4, -1, 17).
    EXPECT_TRUE(nearVector(state.worldToGlobal(p), V3(10.0, -3.0, 7.0), 1e-9));
}

TEST(QBWorldCoordInfo, SettersTouchOnlyTheirOwnMember)
{
    QBWorldCoordInfo info;
    info.setGeoReference(V3(1.0, 2.0, 3.0));
    // Still the identity although g has been set; the check of g further down covers the opposite
    // direction, after T has been set.
    EXPECT_EQ(info.getToGlobalFromWorld(), QBTransform());
    info.setToGlobalFromWorld(quarterTurnTimesTwo());
    EXPECT_EQ(info.getGeoReference(), V3(1.0, 2.0, 3.0));
    // The inverse has to follow each new T: one left over from before would still be the identity.
    EXPECT_TRUE(info.getInvToGlobalFromWorld().equals(quarterTurnTimesTwo().getInverse(), 0.0));
    // A plain value.
    QBWorldCoordInfo copy = info;
    // Clearing g in the original after the copy was made shows that the two share nothing.
    info.setGeoReference(V3());
    EXPECT_EQ(copy.getGeoReference(), V3(1.0, 2.0, 3.0));
    EXPECT_EQ(copy.getToGlobalFromWorld(), quarterTurnTimesTwo());
}

TEST(QBCoordConverter, NullEngineStateIsRefusedAndUsesTheDefaultFrames)
{
    // In place before the first call, because each refused call logs a line naming the function
    // that was called, and the lines are compared in call order below.
    tessaline::test::LogCapture log;
    const V3 p(1.0, 2.0, 3.0);
    // The default frames leave a point as it is, while a direction is still normalised: (0, 0, -5)
    // becomes (0, 0, -1). A null state thus costs a log line and not a crash.
    EXPECT_EQ(C::worldToGlobal(nullptr, p), p);
    EXPECT_TRUE(
        nearVector(C::geoGlobalDirection2worldDirection(nullptr, V3(0.0, 0.0, -5.0)), V3(0, 0, -1), 0.0));
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{
                  L"Error --> QBCoordConverter::worldToGlobal(): expected an engine state, got null",
                  L"Error --> QBCoordConverter::geoGlobalDirection2worldDirection(): expected an engine "
                  L"state, got null"}));
}

} // namespace
