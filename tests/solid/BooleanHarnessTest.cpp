// The modeler's property harness: random pairs of convex bodies go through union, difference and
// intersection, and every result must be a valid closed body that agrees with the operation on the
// inputs' half-space oracles. Small fixed sets run in CI; TESSALINE_MODELER_PAIRS=<n> runs n pairs
// per family by hand.

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Random.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"
#include "support/RandomShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

int pairsPerFamily(int inCi)
{
    const char* value = std::getenv("TESSALINE_MODELER_PAIRS");
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : inCi;
}

// Where a point lies by the inputs alone, and the planes near which it cannot be asked.
struct Oracle {
    std::function<bool(const Vector3&)> inside;
    std::vector<const ConvexShape*> parts;

    bool nearAPlane(const Vector3& p) const
    {
        for (const ConvexShape* part : parts) {
            if (part->planeDistance(p) <= 1e-5) {
                return true;
            }
        }
        return false;
    }
};

// V - E + F with E the number of directed edges over 2 (each edge has a partner running back).
int eulerCharacteristic(const Body& body)
{
    const std::size_t directed = edgesOf(body).size();
    EXPECT_EQ(directed % 2, 0u);
    return static_cast<int>(body.vertexCount()) - static_cast<int>(directed / 2) +
           static_cast<int>(body.faceCount());
}

// The structural checks of one result.
void checkStructure(Body& result)
{
    EXPECT_TRUE(isConsistent(result));
    EXPECT_TRUE(isClosedManifold(result));
    for (Face* f : facesOf(result)) {
        EXPECT_TRUE(f->isPlanar(1e-6));
    }
    EXPECT_TRUE(result.checkNewBody());
    if (result.faces != nullptr) {
        EXPECT_EQ(eulerCharacteristic(result) % 2, 0);
    }
}

// Points drawn in the box: each one clearly off every input plane is classified against the
// result and must agree with the oracle. The volume is then estimated from the oracle alone over
// many more points in the result's box, and must agree with the result's own within four standard
// deviations (of a binomial count with the result's volume fraction).
void checkMembership(Body& result, const Oracle& oracle, const double box[6], std::mt19937& random,
                     int points)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto pointIn = [&](const double* b) {
        Vector3 p;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            p[axis] = b[axis] + unit(random) * (b[axis + 3] - b[axis]);
        }
        return p;
    };
    int disagreements = 0;
    for (int i = 0; i < points && disagreements <= 3; ++i) {
        const Vector3 p = pointIn(box);
        if (oracle.nearAPlane(p)) {
            continue;
        }
        const bool inside = oracle.inside(p);
        Entity* entity = nullptr;
        const int answer = result.classifyPoint(p, entity);
        if (answer != (inside ? 4 : 0)) {
            ++disagreements;
            ADD_FAILURE() << "point " << p.x << ", " << p.y << ", " << p.z << ": answer " << answer
                          << ", oracle " << (inside ? "inside" : "outside");
        }
    }
    if (result.faces == nullptr) {
        return;
    }
    // The vertices' extent (the cached box is grown by 1e-5, a band the oracle puts outside).
    double resultBox[6];
    const double* grown = result.boundingBox(1e-5);
    for (int axis = 0; axis < 3; ++axis) {
        resultBox[axis] = grown[axis] + 1e-5;
        resultBox[axis + 3] = grown[axis + 3] - 1e-5;
    }
    const double boxVolume =
        (resultBox[3] - resultBox[0]) * (resultBox[4] - resultBox[1]) * (resultBox[5] - resultBox[2]);
    const int samples = 4000;
    int insideCount = 0;
    for (int i = 0; i < samples; ++i) {
        insideCount += oracle.inside(pointIn(resultBox)) ? 1 : 0;
    }
    const double volume = result.volume();
    const double fraction = std::clamp(volume / boxVolume, 0.0, 1.0);
    const double sigma = boxVolume * std::sqrt(fraction * (1 - fraction) / samples);
    EXPECT_NEAR(boxVolume * insideCount / samples, volume, 4 * sigma + 1e-9 * boxVolume);
}

struct PairOutcome {
    double united = 0;
    double difference = 0;
    double common = 0;
};

// Union, difference and intersection of fresh bodies of the two shapes, each result checked.
PairOutcome runPair(const ConvexShape& a, const ConvexShape& b, std::mt19937& random, int points)
{
    Body originalA;
    Body originalB;
    buildBody(originalA, a.shape);
    buildBody(originalB, b.shape);
    const double volumeA = originalA.volume();
    const double volumeB = originalB.volume();
    double box[6];
    const double* boxA = originalA.boundingBox(1e-5);
    const double* boxB = originalB.boundingBox(1e-5);
    for (int axis = 0; axis < 3; ++axis) {
        box[axis] = std::min(boxA[axis], boxB[axis]) - 0.1;
        box[axis + 3] = std::max(boxA[axis + 3], boxB[axis + 3]) + 0.1;
    }
    const auto inA = [&](const Vector3& p) { return a.signedDistance(p) < 0; };
    const auto inB = [&](const Vector3& p) { return b.signedDistance(p) < 0; };
    const struct {
        BooleanOperation operation;
        const char* name;
        std::function<bool(const Vector3&)> inside;
    } operations[] = {
        {BooleanOperation::Union, "union", [&](const Vector3& p) { return inA(p) || inB(p); }},
        {BooleanOperation::Subtract, "difference", [&](const Vector3& p) { return inA(p) && !inB(p); }},
        {BooleanOperation::Intersect, "intersection", [&](const Vector3& p) { return inA(p) && inB(p); }},
    };
    PairOutcome outcome;
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        Body operandA;
        Body operandB;
        originalA.copyInto(operandA);
        originalB.copyInto(operandB);
        Body result;
        try {
            Body::boolean(operandA, result, operandB, op.operation);
        } catch (ErrorCode code) {
            ADD_FAILURE() << "code " << code;
            continue;
        }
        EXPECT_EQ(operandA.faces, nullptr);
        EXPECT_EQ(operandB.faces, nullptr);
        EXPECT_FALSE(result.isNegated());
        checkStructure(result);
        checkMembership(result, Oracle{op.inside, {&a, &b}}, box, random, points);
        const double volume = result.volume();
        if (op.operation == BooleanOperation::Union) {
            outcome.united = volume;
        } else if (op.operation == BooleanOperation::Subtract) {
            outcome.difference = volume;
        } else {
            outcome.common = volume;
            if (result.faces != nullptr) {
                // The intersection of two convex bodies is convex: one shell, no tunnel.
                EXPECT_EQ(eulerCharacteristic(result), 2);
            }
        }
    }
    const double scale = std::max(volumeA, volumeB);
    EXPECT_NEAR(outcome.united + outcome.common, volumeA + volumeB, 1e-9 * scale);
    EXPECT_NEAR(outcome.difference + outcome.common, volumeA, 1e-9 * scale);
    return outcome;
}

TEST(BooleanHarness, RandomConvexPairs)
{
    const ShapeFamily families[] = {ShapeFamily::RotatedBoxes, ShapeFamily::ConvexPrisms,
                                    ShapeFamily::Frustums};
    const int pairs = pairsPerFamily(8);
    reseedRandomForTesting(21);
    std::mt19937 random(17);
    std::uniform_real_distribution<double> offset(-1.2, 1.2);
    int overlapping = 0;
    for (ShapeFamily familyA : families) {
        for (ShapeFamily familyB : families) {
            for (int i = 0; i < pairs; ++i) {
                SCOPED_TRACE("families " + std::to_string(static_cast<int>(familyA)) + "/" +
                             std::to_string(static_cast<int>(familyB)) + ", pair " + std::to_string(i));
                const ConvexShape a = randomConvexShape(random, familyA, {0, 0, 0});
                const ConvexShape b =
                    randomConvexShape(random, familyB, {offset(random), offset(random), offset(random)});
                const PairOutcome outcome = runPair(a, b, random, 150);
                overlapping += outcome.common > 0 ? 1 : 0;
            }
        }
    }
    // Most pairs cross each other: the interesting cases are exercised.
    EXPECT_GT(overlapping, 9 * pairs / 2);
}

TEST(BooleanHarness, IntegerGridPairs)
{
    const int pairs = pairsPerFamily(60);
    reseedRandomForTesting(22);
    std::mt19937 random(19);
    for (int i = 0; i < pairs; ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        ConvexShape a;
        ConvexShape b;
        randomGridPair(random, a, b);
        runPair(a, b, random, 120);
    }
}

TEST(BooleanHarness, IntegerGridPairsTurnedTogether)
{
    // The same contacts off the axes: both boxes turned by one random rotation, so coincidences
    // hold only within the tolerances.
    const int pairs = pairsPerFamily(30);
    reseedRandomForTesting(24);
    std::mt19937 random(31);
    for (int i = 0; i < pairs; ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        ConvexShape a;
        ConvexShape b;
        randomGridPair(random, a, b);
        Vector3 x;
        Vector3 y;
        Vector3 z;
        randomRotation(random, x, y, z);
        const Vector3 offset{0.3, -0.7, 1.1};
        runPair(convexShape(transformed(a.shape, x, y, z, offset)),
                convexShape(transformed(b.shape, x, y, z, offset)), random, 120);
    }
}

// A section of a copy of the body by the plane, checked as a boolean result is.
double checkedSection(Body& body, const double plane[4], const Oracle& bodyOracle, const double box[6],
                      std::mt19937& random)
{
    Body copy;
    body.copyInto(copy);
    copy.section(plane);
    checkStructure(copy);
    const Vector3 n{plane[0], plane[1], plane[2]};
    const ConvexShape halfSpace = [&] {
        ConvexShape h;
        h.normals = {n};
        h.offsets = {plane[3]};
        return h;
    }();
    Oracle kept{[&](const Vector3& p) { return bodyOracle.inside(p) && n.dot(p) + plane[3] < 0; },
                bodyOracle.parts};
    kept.parts.push_back(&halfSpace);
    checkMembership(copy, kept, box, random, 120);
    return copy.volume();
}

TEST(BooleanHarness, SectionsOnBothSidesOfAPlaneAddUpToTheBody)
{
    // Convex bodies, and unions of two (not convex), cut by random planes through their boxes.
    const int bodies = pairsPerFamily(20);
    reseedRandomForTesting(25);
    std::mt19937 random(37);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> offset(-1.2, 1.2);
    const ShapeFamily families[] = {ShapeFamily::RotatedBoxes, ShapeFamily::ConvexPrisms,
                                    ShapeFamily::Frustums};
    for (int i = 0; i < bodies; ++i) {
        SCOPED_TRACE("body " + std::to_string(i));
        const ConvexShape a = randomConvexShape(random, families[i % 3], {0, 0, 0});
        const ConvexShape b = randomConvexShape(random, families[(i / 3) % 3],
                                                {offset(random), offset(random), offset(random)});
        const bool united = i % 2 == 1;
        Body body;
        buildBody(body, a.shape);
        if (united) {
            Body other;
            buildBody(other, b.shape);
            body.unite(other);
        }
        Oracle oracle{
            [&](const Vector3& p) { return a.signedDistance(p) < 0 || (united && b.signedDistance(p) < 0); },
            {&a}};
        if (united) {
            oracle.parts.push_back(&b);
        }
        double box[6];
        const double* bodyBox = body.boundingBox(1e-5);
        for (int axis = 0; axis < 3; ++axis) {
            box[axis] = bodyBox[axis] - 0.1;
            box[axis + 3] = bodyBox[axis + 3] + 0.1;
        }
        Vector3 x;
        Vector3 y;
        Vector3 z;
        randomRotation(random, x, y, z);
        Vector3 through;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            through[axis] = box[axis] + (0.2 + 0.6 * unit(random)) * (box[axis + 3] - box[axis]);
        }
        const double plane[4] = {z.x, z.y, z.z, -z.dot(through)};
        const double opposite[4] = {-z.x, -z.y, -z.z, z.dot(through)};
        const double volume = body.volume();
        const double below = checkedSection(body, plane, oracle, box, random);
        const double above = checkedSection(body, opposite, oracle, box, random);
        EXPECT_NEAR(below + above, volume, 1e-9 * volume);
    }
}

TEST(BooleanHarness, InterferenceAgreesWithTheBooleans)
{
    // Random convex pairs in general position: apart when they share no volume, b within a when
    // nothing of b lies outside a, crossing otherwise.
    const int pairs = pairsPerFamily(40);
    reseedRandomForTesting(26);
    std::mt19937 random(41);
    std::uniform_real_distribution<double> offset(-2.5, 2.5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const ShapeFamily families[] = {ShapeFamily::RotatedBoxes, ShapeFamily::ConvexPrisms,
                                    ShapeFamily::Frustums};
    int answers[3] = {0, 0, 0};
    for (int i = 0; i < pairs; ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        const ConvexShape a = randomConvexShape(random, families[i % 3], {0, 0, 0});
        ConvexShape b = randomConvexShape(random, families[(i / 3) % 3],
                                          {offset(random), offset(random), offset(random)});
        if (i % 4 == 0) {
            // A small body somewhere near a's centre, often within it.
            const double scale = 0.2 + 0.2 * unit(random);
            BodyShape small = b.shape;
            for (Vector3& p : small.points) {
                p = p * scale;
            }
            b = convexShape(small);
        }
        Body bodyA;
        Body bodyB;
        buildBody(bodyA, a.shape);
        buildBody(bodyB, b.shape);
        const int answer = Body::interfere(bodyA, bodyB);
        const auto volumeOf = [&](BooleanOperation operation, bool bFirst) {
            Body x;
            Body y;
            buildBody(x, bFirst ? b.shape : a.shape);
            buildBody(y, bFirst ? a.shape : b.shape);
            Body result;
            Body::boolean(x, result, y, operation);
            return result.volume();
        };
        const double common = volumeOf(BooleanOperation::Intersect, false);
        const double bOutsideA = volumeOf(BooleanOperation::Subtract, true);
        const int expected = common < 1e-9 ? 1 : (bOutsideA < 1e-9 ? 0 : 2);
        EXPECT_EQ(answer, expected) << "common " << common << ", b outside a " << bOutsideA;
        ++answers[answer];
    }
    // All three answers were exercised.
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);
    EXPECT_GT(answers[2], 0);
}

TEST(BooleanHarness, SquareFrameOfFourBoxesHasEulerCharacteristicZero)
{
    // Four bars round a square hole, united one at a time; their corners overlap.
    const std::vector<ConvexShape> bars = {
        convexShape(cubeShape({0, 0, 0}, {3, 1, 1})),
        convexShape(cubeShape({2, 0, 0}, {3, 3, 1})),
        convexShape(cubeShape({0, 2, 0}, {3, 3, 1})),
        convexShape(cubeShape({0, 0, 0}, {1, 3, 1})),
    };
    reseedRandomForTesting(23);
    std::mt19937 random(29);
    Body frame;
    buildBody(frame, bars[0].shape);
    for (std::size_t i = 1; i < bars.size(); ++i) {
        Body bar;
        buildBody(bar, bars[i].shape);
        frame.unite(bar);
        checkStructure(frame);
    }
    EXPECT_NEAR(frame.volume(), 8.0, 1e-12);
    EXPECT_EQ(eulerCharacteristic(frame), 0);
    const double box[6] = {-0.5, -0.5, -0.5, 3.5, 3.5, 1.5};
    const Oracle oracle{[&](const Vector3& p) {
                            for (const ConvexShape& bar : bars) {
                                if (bar.signedDistance(p) < 0) {
                                    return true;
                                }
                            }
                            return false;
                        },
                        {&bars[0], &bars[1], &bars[2], &bars[3]}};
    checkMembership(frame, oracle, box, random, 400);
}

} // namespace
