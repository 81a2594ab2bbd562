/*
 * Exercises the implementation object behind a solid body: containment modes with their recorded
 * error, booleans, plane sections, added bodies, interference answers, copies and the caches left
 * after a rebuild. Small cubes with known coordinates serve as operands, so the expected volumes
 * can be worked out by hand, and points inside and outside confirm the shape. Failures are
 * provoked by arming a fault in the modeller just before the operation that should meet it.
 * Operations differ in what they print on failure, so stderr is captured and compared as a whole.
 */
#include "solid/QBSolidBodyImpl.h"

#include "solid/QBSolidBody.h"
#include "solid/modeler/Body.h"
#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Random.h"
#include "support/BodyBuilder.h"
#include "support/ConsistencyChecker.h"
#include "support/SolidBodies.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::QBSolidBody;
using Impl = QBSolidBody::Impl;
using tessaline::test::StderrCapture;

// Compared as a whole with the message contains() records, so the two texts have to change
// together.
const char kStaleMessage[] = "contains() called before acceleration structure has been updated";

QBSolidBody cube(const Vector3& low, const Vector3& high)
{
    return solidFromShape(cubeShape(low, high));
}

// Sums over the triangles of all bodies in the list. The sum is signed, so a body with its faces
// turned inwards does not pass for a correct one.
double volumeOf(const QBSolidBody& solid)
{
    return signedVolume(solid.getTriangles());
}

TEST(QBSolidBodyImpl, EmptyBodyContainsNothingMeetsNothingAndRecordsNoError)
{
    QBSolidBody empty;
    const QBSolidBody box = cube({0, 0, 0}, {1, 1, 1});
    // The error state is read after both rounds, so it also covers the accelerated round, where
    // the structure is stale but an empty body has nothing to report.
    for (std::uint32_t mode : {Impl::kExactContainment, Impl::kAcceleratedContainment}) {
        empty.getImpl().setContainmentMode(mode);
        EXPECT_TRUE(empty.getImpl().getNeedsUpdate());
        EXPECT_FALSE(empty.getImpl().contains({0.5, 0.5, 0.5})) << "mode " << mode;
    }
    EXPECT_EQ(empty.getImpl().getErrorState(), 0u);
    EXPECT_EQ(empty.getImpl().getErrorMessage(), "");
    EXPECT_EQ(empty.getImpl().intersects(box.getImpl()), 0);
    EXPECT_EQ(box.getImpl().intersects(empty.getImpl()), 0);
    EXPECT_EQ(empty.getImpl().intersectsBox(QBBox({0, 0, 0}, {1, 1, 1})), 0);
    EXPECT_TRUE(empty.getTriangles().empty());
}

TEST(QBSolidBodyImpl, AcceleratedContainmentOnAStaleStructureRecordsItsError)
{
    QBSolidBody box = cube({0, 0, 0}, {1, 1, 1});
    Impl& impl = box.getImpl();
    // No mode has been set and no update made, so a new body answers exactly from the start.
    EXPECT_TRUE(impl.contains({0.5, 0.5, 0.5}));
    impl.setContainmentMode(Impl::kAcceleratedContainment);
    EXPECT_TRUE(impl.getNeedsUpdate());
    // Same point as above, now false because the structure was not updated after the change of
    // mode.
    EXPECT_FALSE(impl.contains({0.5, 0.5, 0.5}));
    EXPECT_EQ(impl.getErrorState(), Impl::kErrorStaleAccelerationStructure);
    EXPECT_EQ(impl.getErrorMessage(), kStaleMessage);
    // Back in exact mode the point is contained again; the recorded error stays.
    impl.setContainmentMode(Impl::kExactContainment);
    EXPECT_TRUE(impl.contains({0.5, 0.5, 0.5}));
    EXPECT_EQ(impl.getErrorState(), Impl::kErrorStaleAccelerationStructure);
    // An unknown mode contains nothing.
    impl.setContainmentMode(7);
    // The setter takes the unknown value, and contains() then answers false even for the centre of
    // the cube.
    EXPECT_FALSE(impl.contains({0.5, 0.5, 0.5}));
}

TEST(QBSolidBodyImpl, ExactContainmentCountsOnlyPointsStrictlyInside)
{
    // Fixes the modeller's random sequence, so that a failing case fails the same way on each run.
    Polyvar::reseedRandomForTesting(61);
    const QBSolidBody box = cube({0, 0, 0}, {1, 1, 1});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QBVector3T<double> point;
        bool contained;
    } cases[] = {
        {{0.5, 0.5, 0.5}, true},  {{0.001, 0.999, 0.5}, true}, {{0.5, 0.5, 1.0}, false}, // on a face
        {{1.0, 0.5, 1.0}, false},                                                        // on an edge
        {{1.0, 1.0, 1.0}, false},                                                        // on a vertex
        {{0.5, 0.5, 1.5}, false}, {{-0.5, 0.5, 0.5}, false},   {{nan, 0.5, 0.5}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(box.getImpl().contains(c.point), c.contained)
            << c.point.x << ", " << c.point.y << ", " << c.point.z;
    }
}

TEST(QBSolidBodyImpl, BooleansWithEmptyOperands)
{
    // Volume 2 tells this operand apart from the unit cube used below.
    const QBSolidBody b = cube({0, 0, 0}, {2, 1, 1});
    {
        // The empty body takes a copy of b's first body; b is not changed.
        QBSolidBody a;
        a.getImpl().unite(b.getImpl());
        ASSERT_EQ(a.getImpl().getBodies().size(), 1u);
        // The two lists must hold separate bodies, otherwise a later change to a would reach b.
        EXPECT_NE(&a.getImpl().getBodies().front(), &b.getImpl().getBodies().front());
        EXPECT_NEAR(volumeOf(a), 2.0, 1e-12);
        EXPECT_TRUE(a.getImpl().contains({1.5, 0.5, 0.5}));
        EXPECT_NEAR(volumeOf(b), 2.0, 1e-12);
    }
    {
        QBSolidBody a = cube({0, 0, 0}, {1, 1, 1});
        a.getImpl().unite(QBSolidBody().getImpl());
        EXPECT_NEAR(volumeOf(a), 1.0, 1e-12);
        a.getImpl().subtract(QBSolidBody().getImpl());
        EXPECT_NEAR(volumeOf(a), 1.0, 1e-12);
        // Comes last because it empties a: uniting with nothing or subtracting nothing keeps the
        // cube, while intersecting with nothing leaves no body.
        a.getImpl().intersect(QBSolidBody().getImpl());
        EXPECT_TRUE(a.getImpl().getBodies().empty());
        EXPECT_FALSE(a.getImpl().contains({0.5, 0.5, 0.5}));
    }
    {
        QBSolidBody a;
        // Unlike unite, these two must not take over the other operand: nothing minus b and
        // nothing within b are both nothing.
        a.getImpl().subtract(b.getImpl());
        EXPECT_TRUE(a.getImpl().getBodies().empty());
        a.getImpl().intersect(b.getImpl());
        EXPECT_TRUE(a.getImpl().getBodies().empty());
    }
}

TEST(QBSolidBodyImpl, BooleansCombineTheFirstBodiesAndLeaveTheOtherAlone)
{
    // Shares the cube from 0.5 to 1 with the unit cube, a volume of 0.125. That gives 1 + 1 -
    // 0.125 = 1.875 for the union, 1 - 0.125 = 0.875 for the difference and 0.125 for the
    // intersection.
    const QBSolidBody other = cube({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
    const struct {
        const char* name;
        void (Impl::*operation)(const Impl&);
        double volume;
        QBVector3T<double> inside;
        QBVector3T<double> outside;
    } cases[] = {
        {"unite", &Impl::unite, 1.875, {1.2, 1.2, 1.2}, {1.2, 0.2, 1.2}},
        {"subtract", &Impl::subtract, 0.875, {0.2, 0.2, 0.2}, {0.7, 0.7, 0.7}},
        {"intersect", &Impl::intersect, 0.125, {0.7, 0.7, 0.7}, {0.2, 0.2, 0.2}},
    };
    // Seeded once before the loop, so the random numbers a case sees depend on the cases that ran
    // before it.
    Polyvar::reseedRandomForTesting(62);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBSolidBody body = cube({0, 0, 0}, {1, 1, 1});
        (body.getImpl().*c.operation)(other.getImpl());
        EXPECT_TRUE(body.getImpl().getNeedsUpdate());
        EXPECT_NEAR(volumeOf(body), c.volume, 1e-12);
        EXPECT_TRUE(body.getImpl().contains(c.inside));
        EXPECT_FALSE(body.getImpl().contains(c.outside));
        // The modeller's own check runs on a copy and so cannot disturb the body under test.
        Polyvar::Body result;
        copyFirstBody(body, result);
        EXPECT_TRUE(result.checkNewBody());
        // The same operand serves all cases, so a change made to it here would also spoil the next
        // ones.
        EXPECT_NEAR(volumeOf(other), 1.0, 1e-12);
    }
}

TEST(QBSolidBodyImpl, FailedBooleanOrSectionLeavesTheBodyAsItWasSilently)
{
    const QBSolidBody other = cube({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
    const struct {
        const char* name;
        // The stage is passed on to the armed fault and varies between the cases, so that a
        // failure is tried at different points of the work.
        std::uint32_t stage;
        bool foreign;
        void (*run)(Impl&, const Impl&);
    } cases[] = {
        {"unite", 0, false, [](Impl& a, const Impl& b) { a.unite(b); }},
        {"subtract", 1, false, [](Impl& a, const Impl& b) { a.subtract(b); }},
        {"intersect", 2, false, [](Impl& a, const Impl& b) { a.intersect(b); }},
        // Anything else thrown inside the boolean core reaches the layer as code 1999.
        {"unite, foreign exception", 1, true, [](Impl& a, const Impl& b) { a.unite(b); }},
        {"section", 1, false,
         [](Impl& a, const Impl&) {
             a.section(QBPlane({0, 0, 1}, -0.5));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBSolidBody body = cube({0, 0, 0}, {1, 1, 1});
        const std::vector<QBTriangle> before = body.getTriangles();
        StderrCapture capture;
        // Armed after the cube has been built and its triangles taken, so that the operation in
        // c.run is the one that meets the fault.
        Polyvar::armBooleanFaultForTesting(Polyvar::eBadBodyGeometry, c.stage, c.foreign);
        c.run(body.getImpl(), other.getImpl());
        capture.release();
        EXPECT_EQ(capture.text(), "");
        const std::vector<QBTriangle> after = body.getTriangles();
        // Has to stop the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                // Compared without a tolerance and in order: the body must be the old one, not an
                // equal one computed again.
                EXPECT_EQ(after[i].getPoint(k), before[i].getPoint(k));
            }
        }
        // In the cube but outside the other operand, so an intersection that had gone through
        // would have lost it.
        EXPECT_TRUE(body.getImpl().contains({0.2, 0.2, 0.2}));
        EXPECT_NEAR(volumeOf(other), 1.0, 1e-12);
    }
}

TEST(QBSolidBodyImpl, FailedUnionOfANewBodyPrintsBothTextsAndKeepsTheBody)
{
    Polyvar::reseedRandomForTesting(63);
    QBSolidBody body = cube({0, 0, 0}, {1, 1, 1});
    const std::vector<QBTriangle> before = body.getTriangles();
    StderrCapture capture;
    Polyvar::armBooleanFaultForTesting(Polyvar::eBadBodyGeometry, 1);
    // A box reaches the union through addNewBody, which reports a failure on stderr, whereas a
    // direct call of unite in the test above stays silent.
    body.getImpl().addBox(QBBox({0.5, 0.5, 0.5}, {2, 2, 2}));
    capture.release();
    // The text is compared whole, numbers included. The first message ends with a newline and the
    // second does not.
    EXPECT_EQ(capture.text(), "Polyvar Exception in Marvane::Orvalis::SolidModeling::QBSolidBody::Impl::"
                              "addNewBody:627 : 3 : eBadBodyGeometry\n"
                              "Exception while performing a union operation");
    // The new box is dropped: one body, answering as before.
    ASSERT_EQ(body.getImpl().getBodies().size(), 1u);
    EXPECT_EQ(body.getTriangles().size(), before.size());
    EXPECT_NEAR(volumeOf(body), 1.0, 1e-12);
    EXPECT_TRUE(body.getImpl().contains({0.7, 0.7, 0.7}));
    // Lies in the new box alone, so it would be contained if the box had been kept beside the
    // cube.
    EXPECT_FALSE(body.getImpl().contains({1.5, 1.5, 1.5}));
}

TEST(QBSolidBodyImpl, FlatBoxPrintsTheBoxLineAndLiesOutside)
{
    const QBSolidBody body = cube({0, 0, 0}, {1, 1, 1});
    // Flat on z (no height), and on x (an extent of 5e-7), both inside the body.
    const QBBox flat[] = {QBBox({0.2, 0.2, 0.5}, {0.8, 0.8, 0.5}),
                          QBBox({0.5, 0.2, 0.2}, {0.5 + 5e-7, 0.8, 0.8})};
    for (const QBBox& box : flat) {
        StderrCapture capture;
        // The box is turned into a body first, and that step refuses an extent of 5e-7 just as it
        // refuses 0. No body results, so the answer is 0 although both boxes lie within the cube.
        const int answer = body.getImpl().intersectsBox(box);
        capture.release();
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(capture.text(), "Polyvar Exception in Marvane::Orvalis::SolidModeling::QBSolidBody::Impl::"
                                  "addBox:561 : 41 : eBoxSizesMustNotBeZero\n");
    }
}

TEST(QBSolidBodyImpl, IntersectsTellsWhereTheOtherBodyLies)
{
    const QBSolidBody large = cube({0, 0, 0}, {4, 4, 4});
    const struct {
        const char* name;
        QBVector3T<double> low;
        QBVector3T<double> high;
        // 0 means apart, 1 means the other body lies wholly inside this one, and 2 means partly. A
        // body that surrounds this one counts as partly, and one that merely touches a face from
        // outside counts as apart.
        int expected;
    } cases[] = {
        {"inside", {1, 1, 1}, {2, 2, 2}, 1},
        {"apart", {5, 5, 5}, {6, 6, 6}, 0},
        {"crossing", {3, 3, 3}, {5, 5, 5}, 2},
        {"around this body", {-1, -1, -1}, {5, 5, 5}, 2},
        {"touching a face from outside", {4, 1, 1}, {5, 2, 2}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QBSolidBody other = cube(c.low, c.high);
        EXPECT_EQ(large.getImpl().intersects(other.getImpl()), c.expected);
        // A box and a body of the same extent must get the same answer.
        EXPECT_EQ(large.getImpl().intersectsBox(QBBox(c.low, c.high)), c.expected);
    }
    EXPECT_EQ(large.getImpl().intersects(large.getImpl()), 2);

    // Two bodies in the list, one holding the other body and one apart from it: partly.
    QBSolidBody twoBodies = cube({0, 0, 0}, {4, 4, 4});
    Polyvar::Body far;
    buildBody(far, cubeShape({10, 10, 10}, {11, 11, 11}));
    // Puts the body into the list without a union; addNewBody would have merged the two into one
    // entry.
    twoBodies.getImpl().appendBodyForTesting(far);
    ASSERT_EQ(twoBodies.getImpl().getBodies().size(), 2u);
    // The first body alone would answer 1 and the second 0. Answers that differ combine to 2,
    // while the next check has 0 from both and stays 0.
    EXPECT_EQ(twoBodies.getImpl().intersects(cube({1, 1, 1}, {2, 2, 2}).getImpl()), 2);
    EXPECT_EQ(twoBodies.getImpl().intersects(cube({20, 20, 20}, {21, 21, 21}).getImpl()), 0);
    // Both bodies are asked for containment, in list order.
    EXPECT_TRUE(twoBodies.getImpl().contains({10.5, 10.5, 10.5}));
    EXPECT_TRUE(twoBodies.getImpl().contains({0.5, 0.5, 0.5}));
    // Two cubes with six faces of two triangles each: 2 * 6 * 2 = 24.
    EXPECT_EQ(twoBodies.getTriangles().size(), 24u);
}

TEST(QBSolidBodyImpl, FailedInterferenceAnswersPartly)
{
    // A negated body passes validation, but the interference test refuses it (code 14): the
    // answer is "partly", so callers test its points one by one.
    Polyvar::Body negated;
    buildBody(negated, cubeShape({0, 0, 0}, {4, 4, 4}));
    // Turns the cube inside out, so the solid part is now all the space around it.
    negated.negate();
    QBSolidBody body;
    body.getImpl().addNewBody(negated);
    ASSERT_EQ(body.getImpl().getBodies().size(), 1u);
    EXPECT_EQ(body.getImpl().intersects(cube({1, 1, 1}, {2, 2, 2}).getImpl()), 2);
    // The box lies wholly in the solid space around the cube, so a test that worked would answer
    // 1. The 2 comes from the refusal.
    EXPECT_EQ(body.getImpl().intersectsBox(QBBox({10, 10, 10}, {11, 11, 11})), 2);
    // The refusal has the same effect when the negated body is the argument.
    EXPECT_EQ(cube({1, 1, 1}, {2, 2, 2}).getImpl().intersects(body.getImpl()), 2);
    // It holds the space outside the cube.
    EXPECT_TRUE(body.getImpl().contains({10, 10, 10}));
    EXPECT_FALSE(body.getImpl().contains({2, 2, 2}));
}

TEST(QBSolidBodyImpl, SectionNormalisesThePlane)
{
    // A section keeps the side where normal * p + distance <= 0, so z - 0.25 leaves the lower
    // quarter. The tiny normal points down and keeps z >= 0.75. Squaring 1e-200 underflows to 0
    // and squaring 1e200 overflows to infinity, so a length taken from plain squares would fail on
    // those two. A plane with no direction or a non-finite part leaves the cube whole.
    const struct {
        const char* name;
        QBPlane plane;
        double volume;
    } cases[] = {
        {"unit normal", QBPlane({0, 0, 1}, -0.25), 0.25},
        // 2z - 1 <= 0 keeps z <= 0.5.
        {"normal of length 2", QBPlane({0, 0, 2}, -1), 0.5},
        {"tiny normal", QBPlane({0, 0, -1e-200}, 0.75e-200), 0.25},
        {"huge normal", QBPlane({0, 0, 1e200}, -0.5e200), 0.5},
        {"zero normal", QBPlane({0, 0, 0}, -0.5), 1.0},
        {"non-finite distance", QBPlane({0, 0, 1}, std::numeric_limits<double>::infinity()), 1.0},
        {"non-finite normal", QBPlane({std::numeric_limits<double>::quiet_NaN(), 0, 1}, 0), 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBSolidBody body = cube({0, 0, 0}, {1, 1, 1});
        body.getImpl().section(c.plane);
        // Holds for the refused planes too, not just for those that cut.
        EXPECT_TRUE(body.getImpl().getNeedsUpdate());
        EXPECT_NEAR(volumeOf(body), c.volume, 1e-12);
        Polyvar::Body result;
        copyFirstBody(body, result);
        EXPECT_TRUE(result.checkNewBody());
    }
    QBSolidBody empty;
    empty.getImpl().section(QBPlane({0, 0, 1}, 0));
    EXPECT_TRUE(empty.getImpl().getBodies().empty());
}

TEST(QBSolidBodyImpl, AddNewBodyDropsAnInvalidBodySilentlyAndUnitesAValidOne)
{
    QBSolidBody body = cube({0, 0, 0}, {1, 1, 1});
    Polyvar::Body open;
    // One face is left out, so the surface is not closed and the body fails validation.
    buildBody(open, withoutFace(cubeShape({5, 5, 5}, {6, 6, 6}), 2));
    StderrCapture capture;
    body.getImpl().addNewBody(open);
    capture.release();
    EXPECT_EQ(capture.text(), "");
    // The faces are taken out of the argument even when the body is dropped, so the caller must
    // not expect to use it again.
    EXPECT_EQ(open.faces, nullptr);
    EXPECT_NEAR(volumeOf(body), 1.0, 1e-12);

    Polyvar::Body second;
    // Shares the whole face at x = 1 with the first cube. The union has to merge them into a
    // single body of volume 2.
    buildBody(second, cubeShape({1, 0, 0}, {2, 1, 1}));
    body.getImpl().addNewBody(second);
    EXPECT_EQ(second.faces, nullptr);
    ASSERT_EQ(body.getImpl().getBodies().size(), 1u);
    EXPECT_NEAR(volumeOf(body), 2.0, 1e-12);
    EXPECT_TRUE(body.getImpl().contains({1.5, 0.5, 0.5}));
}

TEST(QBSolidBodyImpl, CopyCarriesBodiesModeFlagAndError)
{
    QBSolidBody body = cube({0, 0, 0}, {1, 1, 1});
    body.getImpl().setContainmentMode(Impl::kAcceleratedContainment);
    // Provokes the stale error on purpose, so that the copy has an error state and message to
    // carry over.
    EXPECT_FALSE(body.getImpl().contains({0.5, 0.5, 0.5}));
    const QBSolidBody copy(body);
    EXPECT_EQ(copy.getImpl().getContainmentMode(), Impl::kAcceleratedContainment);
    EXPECT_TRUE(copy.getImpl().getNeedsUpdate());
    EXPECT_EQ(copy.getImpl().getErrorState(), Impl::kErrorStaleAccelerationStructure);
    EXPECT_EQ(copy.getImpl().getErrorMessage(), kStaleMessage);
    ASSERT_EQ(copy.getImpl().getBodies().size(), 1u);
    // Different face pointers show that the faces themselves were copied, not just the list that
    // refers to them.
    EXPECT_NE(copy.getImpl().getBodies().front().faces, body.getImpl().getBodies().front().faces);
    EXPECT_NEAR(volumeOf(copy), 1.0, 1e-12);
    // The copy is a body of its own: cutting it leaves the source.
    QBSolidBody cut(copy);
    // Keeps x <= 0.5, half of the cube.
    cut.getImpl().section(QBPlane({1, 0, 0}, -0.5));
    EXPECT_NEAR(volumeOf(cut), 0.5, 1e-12);
    EXPECT_NEAR(volumeOf(copy), 1.0, 1e-12);
}

} // namespace

namespace {

// Whether every face of every body has its plane and box made, and each body its box.
bool cachesAreMade(const QBSolidBody& solid)
{
    // An empty list passes as true, so a caller who needs a real answer must also check that the
    // body has faces.
    for (const auto& body : solid.getImpl().getBodies()) {
        // Without this flag the box of the body counts as not made, whatever its faces hold.
        if ((body.flags & Polyvar::EntityFlags::kBodyDerivedValid) == 0) {
            return false;
        }
        for (const Polyvar::Face* f = body.faces; f != nullptr; f = f->next) {
            if (f->plane == nullptr || f->box == nullptr) {
                return false;
            }
        }
    }
    return true;
}

TEST(QBSolidBodyImpl, EveryRebuildLeavesPlanesAndBoxesMadeForTheTestingThreads)
{
    // Readers on other threads would otherwise fill these caches lazily.
    QBSolidBody body = QBSolidBody::createFromBox(QBBox({0, 0, 0}, {4, 4, 4}));
    EXPECT_TRUE(cachesAreMade(body));
    const QBSolidBody other = cube({1, 1, 1}, {5, 2, 2});
    // The steps run one after another on the same body, so each starts from the result of the one
    // before, and their order and sizes are chosen to fit.
    const struct {
        const char* name;
        void (*run)(Impl&, const Impl&);
    } steps[] = {
        {"unite", [](Impl& a, const Impl& b) { a.unite(b); }},
        {"subtract", [](Impl& a, const Impl& b) { a.subtract(b); }},
        {"intersect",
         [](Impl& a, const Impl&) {
             // Reaches past the body on the low side, so it cuts at 3 in x, y and z and leaves the
             // corner at the origin for the steps below.
             a.intersect(QBSolidBody::createFromBox(QBBox({-1, -1, -1}, {3, 3, 3})).getImpl());
         }},
        {"section",
         [](Impl& a, const Impl&) {
             // Keeps x + y + z <= 5, which removes the corner at (3, 3, 3) with its sum of 9 but
             // not the origin.
             a.section(QBPlane({1, 1, 1}, -5));
         }},
        {"add a box",
         [](Impl& a, const Impl&) {
             // Overlaps the corner at the origin, so the union joins the box to what the earlier
             // steps left.
             a.addBox(QBBox({-1, -1, -1}, {0.5, 0.5, 0.5}));
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.run(body.getImpl(), other.getImpl());
        // Guards the next check, which would also pass for a body that had become empty.
        EXPECT_TRUE(body.getImpl().hasFaces());
        EXPECT_TRUE(cachesAreMade(body));
        // A copy has faces of its own, so its caches must be complete as well before other threads
        // read it.
        EXPECT_TRUE(cachesAreMade(QBSolidBody(body)));
    }
    QBSolidBody empty;
    // An empty body takes a copy of the operand instead of running a boolean, a separate path that
    // has to leave the caches made too.
    empty.getImpl().unite(body.getImpl());
    EXPECT_TRUE(cachesAreMade(empty));
}

} // namespace
