// The normal filter: what reaches the host's callback for a stored record, under transforms,
// clones and composed transforms, and its answers.

#include <tessaline/filters/NormalFilter.h>
#include <tessaline/scan/VoxelNodes.h>

#include <common/NormalUtils.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// What the last callback saw; the callbacks are plain functions.
QBVector3T<double> g_seen;
// The counter is shared by all tests here and is not reset by the callbacks, so a test that checks
// it must set it to zero first.
int g_calls = 0;

// Stores its arguments before it answers, so a test can look at the normal after checkPoint has
// returned.
bool acceptAll(double x, double y, double z)
{
    g_seen = QBVector3T<double>(x, y, z);
    ++g_calls;
    return true;
}
bool rejectAll(double x, double y, double z)
{
    g_seen = QBVector3T<double>(x, y, z);
    ++g_calls;
    return false;
}
// Passes normals that point up.
bool pointsUp(double, double, double z)
{
    // The bound lies well between the values that occur here: an axis normal turned onto z gives 1
    // and passes, one left in the xy plane gives about 0 and fails.
    return z > 0.5;
}

// A record stores a normal as an index, not as three numbers. The tests keep to axis directions,
// which come back from the index closely enough for the tolerance in expectSeen.
VoxelLeafNode recordWithNormal(const QBVector3T<double>& normal)
{
    VoxelLeafNode record;
    record.setNormal(static_cast<std::uint32_t>(NormalUtils::indexForNormal(normal)));
    return record;
}

// The tolerance is needed because the cosine of a quarter turn is not exactly zero in floating
// point.
void expectSeen(const QBVector3T<double>& expected)
{
    EXPECT_NEAR(g_seen.x, expected.x, 1e-9);
    EXPECT_NEAR(g_seen.y, expected.y, 1e-9);
    EXPECT_NEAR(g_seen.z, expected.z, 1e-9);
}

// Filters handed out by clone and transformFilter are released through their own free method, so
// the owning pointer needs this deleter in place of a plain delete.
struct DeleteFilter {
    void operator()(IAttributeFilter* filter) const { filter->free(); }
};
using OwnedFilter = std::unique_ptr<IAttributeFilter, DeleteFilter>;

const QBTransform kQuarterTurnZ(QBRotationMatrix::rotZ(std::numbers::pi / 2.0), QBVector3T<double>(0, 0, 0));

TEST(NormalFilter, TheCallbackDecides)
{
    const VoxelLeafNode record = recordWithNormal({0, 0, 1});
    EXPECT_EQ(NormalFilter(acceptAll).checkPoint(record), IAttributeFilter::FILTER_PASS);
    EXPECT_EQ(NormalFilter(rejectAll).checkPoint(record), IAttributeFilter::FILTER_FAIL);
    // No callback: every point passes, as without an attribute filter.
    EXPECT_EQ(NormalFilter(nullptr).checkPoint(record), IAttributeFilter::FILTER_PASS);
}

TEST(NormalFilter, TheStoredNormalReachesTheCallbackTurnedByTheLinearPartOnly)
{
    struct Case {
        const char* name;
        QBVector3T<double> stored;
        QBTransform transform;
        QBVector3T<double> seen;
    };
    // Normals are directions, so a translation must leave no trace. In the fourth case (1, 0, 0)
    // turns to (0, 1, 0), and had the offset (7, 8, 9) been added, the callback would see a
    // completely different vector.
    const Case cases[] = {
        {"identity", {0, 0, 1}, QBTransform(), {0, 0, 1}},
        {"translation only",
         {1, 0, 0},
         QBTransform(QBRotationMatrix(), QBVector3T<double>(5, -3, 2)),
         {1, 0, 0}},
        {"quarter turn about z", {1, 0, 0}, kQuarterTurnZ, {0, 1, 0}},
        {"turn and translation",
         {1, 0, 0},
         QBTransform(QBRotationMatrix::rotZ(std::numbers::pi / 2.0), {7, 8, 9}),
         {0, 1, 0}},
        // A scaling is normalised away.
        {"scaling", {0, 1, 0}, QBTransform(QBRotationMatrix::uniformScaling(3.0)), {0, 1, 0}},
    };
    for (const Case& c : cases) {
        NormalFilter filter(acceptAll);
        filter.setTransform(c.transform);
        // Reset for each case, so that the count of 1 proves a single callback call per point.
        g_calls = 0;
        EXPECT_EQ(filter.checkPoint(recordWithNormal(c.stored)), IAttributeFilter::FILTER_PASS) << c.name;
        EXPECT_EQ(g_calls, 1) << c.name;
        expectSeen(c.seen);
    }
}

TEST(NormalFilter, OnlyTheNormalIndexBitsCount)
{
    VoxelLeafNode plain = recordWithNormal({0, 1, 0});
    VoxelLeafNode busy = plain;
    // The copy keeps the same normal while colour, classifications, delete flag and offset are
    // filled with other values. If one of them leaked into the normal index, the two results would
    // differ.
    busy.setRGBA(QBVector4T<std::uint8_t>(255, 17, 99, 3));
    busy.setPrimitiveClassification(15);
    busy.setLidarClassification(200);
    busy.setDeleteFlag(true);
    busy.setOffsetFromBoundingBox(1000, 2000, 3000);
    NormalFilter filter(acceptAll);
    filter.checkPoint(plain);
    // A copy is needed because the next callback overwrites the global.
    const QBVector3T<double> first = g_seen;
    filter.checkPoint(busy);
    // Exact equality is right here: the same index under the same transform must give the same
    // numbers.
    EXPECT_EQ(g_seen, first);
    expectSeen({0, 1, 0});
}

TEST(NormalFilter, ClonesKeepAndTransformsComposeTheTurn)
{
    NormalFilter turned(pointsUp);
    // A quarter turn about x takes (0, -1, 0) to (0, 0, -1) and (0, 1, 0) to (0, 0, 1).
    turned.setTransform(QBTransform(QBRotationMatrix::rotX(std::numbers::pi / 2.0)));
    const VoxelLeafNode alongY = recordWithNormal({0, 1, 0});
    const VoxelLeafNode alongX = recordWithNormal({1, 0, 0});
    EXPECT_EQ(turned.checkPoint(alongY), IAttributeFilter::FILTER_PASS);

    const OwnedFilter clone(turned.clone());
    EXPECT_EQ(clone->checkPoint(alongY), IAttributeFilter::FILTER_PASS);
    // A turn about x leaves (1, 0, 0) where it is, so its z stays 0 and the callback rejects it.
    EXPECT_EQ(clone->checkPoint(alongX), IAttributeFilter::FILTER_FAIL);

    // This filter's turn after the given one: (1, 0, 0) -> (0, 1, 0) -> (0, 0, 1).
    const OwnedFilter composed(turned.transformFilter(kQuarterTurnZ));
    // The order of composition shows here. Turning about x first would leave (1, 0, 0) alone, and
    // the turn about z would then give (0, 1, 0), which fails.
    EXPECT_EQ(composed->checkPoint(alongX), IAttributeFilter::FILTER_PASS);
    EXPECT_EQ(composed->checkPoint(alongY), IAttributeFilter::FILTER_FAIL);
    const auto* normal = dynamic_cast<const NormalFilter*>(composed.get());
    ASSERT_NE(normal, nullptr);
    // The composed filter must carry the same callback on as well as the combined transform.
    EXPECT_EQ(normal->getCallback(), &pointsUp);

    // The target starts with another callback and no turn. A pass needs both to be copied: with
    // the callback alone, (0, 1, 0) would keep z = 0 and fail.
    NormalFilter assigned(rejectAll);
    assigned = turned;
    EXPECT_EQ(assigned.checkPoint(alongY), IAttributeFilter::FILTER_PASS);
}

} // namespace
} // namespace tessaline::test
