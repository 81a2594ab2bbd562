#include "support/DirectProj.h"
#include "support/TempDir.h"

#include <spatialref/QBSpatialReference.h>

#include <gtest/gtest.h>
#include <proj.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessaline::test::DirectProj;
using tessaline::test::TempDir;
using V3 = QBVector3T<double>;

constexpr int kSuccess = QBSpatialReference::kSuccess;
constexpr int kInvalid = QBSpatialReference::kInvalidCoordinateSystem;
constexpr int kNoTransformation = QBSpatialReference::kNoTransformation;

std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::unique_ptr<QBSpatialReference> madeFor(const std::string& source, const std::string& target)
{
    std::unique_ptr<QBSpatialReference> reference = QBSpatialReference::create();
    EXPECT_NE(reference, nullptr);
    if (reference != nullptr) {
        EXPECT_EQ(reference->setCoordinateSystem(wide(source), wide(target), true), kSuccess)
            << source << " -> " << target;
    }
    return reference;
}

void expectSamePoint(const V3& actual, const V3& expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A WKT text of a coordinate system, written by PROJ.
std::string wktOf(const char* name)
{
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* crs = proj_create(ctx, name);
    std::string wkt = crs != nullptr ? proj_as_wkt(ctx, crs, PJ_WKT2_2019, nullptr) : "";
    proj_destroy(crs);
    proj_context_destroy(ctx);
    return wkt;
}

TEST(QBSpatialReference, ValidityOfNames)
{
    struct Case {
        std::wstring name;
        int code;
        bool geographic;
        bool projected;
    };
    const std::string wkt = wktOf("EPSG:2056");
    ASSERT_FALSE(wkt.empty());
    const std::vector<Case> cases = {
        {L"EPSG:32610", kSuccess, false, true},
        {L"EPSG:4326", kSuccess, true, false},
        {L"EPSG:4979", kSuccess, true, false},
        {L"  EPSG:26910 \t", kSuccess, false, true},
        {wide(wkt), kSuccess, false, true},
        {L"+proj=utm +zone=10 +datum=WGS84 +type=crs", kSuccess, false, true},
        // Geocentric: neither.
        {L"EPSG:4978", kSuccess, false, false},
        // Compound: its horizontal part decides.
        {L"EPSG:32610+5773", kSuccess, false, true},
        {L"", kInvalid, false, false},
        {L" \t ", kInvalid, false, false},
        {L"EPSG:999999", kInvalid, false, false},
        {L"no such system", kInvalid, false, false},
        // A conversion and a datum are not coordinate systems.
        {L"+proj=utm +zone=10", kInvalid, false, false},
        {L"urn:ogc:def:datum:EPSG::6326", kInvalid, false, false},
        // PROJ would read only the text before the NUL, a valid name.
        {std::wstring(L"EPSG:4326\0 junk", 15), kInvalid, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name.begin(), c.name.end()).substr(0, 60));
        bool geographic = true;
        bool projected = true;
        EXPECT_EQ(QBSpatialReference::isValidCoordinateSystem(c.name, geographic, projected), c.code);
        EXPECT_EQ(geographic, c.geographic);
        EXPECT_EQ(projected, c.projected);
        EXPECT_EQ(QBSpatialReference::isValidCoordinateSystem(c.name), c.code);
    }
}

TEST(QBSpatialReference, TransformMatchesProjCalledDirectly)
{
    struct Case {
        std::string source;
        std::string target;
        std::vector<V3> points;
    };
    const std::vector<Case> cases = {
        {"EPSG:32610", "EPSG:4326", {{551130.768, 4180998.881, 12.0}, {300000.0, 5000000.0, -5.0}}},
        {"EPSG:32610", "EPSG:26910", {{551130.768, 4180998.881, 12.0}, {700000.0, 3500000.0, 100.0}}},
        // Longitude first, whatever the system's own axis order.
        {"EPSG:4326", "EPSG:32610", {{-122.4194, 37.7749, 0.0}, {-121.0, 45.5, 30.0}}},
        // Heights take part.
        {"EPSG:4326", "EPSG:4978", {{2.0, 48.0, 0.0}, {2.0, 48.0, 1000.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        const DirectProj direct(c.source, c.target);
        ASSERT_TRUE(direct.usable());
        const std::unique_ptr<QBSpatialReference> reference = madeFor(c.source, c.target);
        ASSERT_NE(reference, nullptr);
        EXPECT_TRUE(reference->isValid());
        for (const V3& p : c.points) {
            const std::optional<V3> expected = direct(p);
            ASSERT_TRUE(expected.has_value());
            V3 moved = p;
            ASSERT_TRUE(reference->transform(moved));
            expectSamePoint(moved, *expected, 1e-9);
        }
    }
    // And the measured value of this machine's PROJ: easting and northing of (37.7749 N, 122.4194 W).
    const std::unique_ptr<QBSpatialReference> toUtm = madeFor("EPSG:4326", "EPSG:32610");
    V3 p(-122.4194, 37.7749, 0.0);
    ASSERT_TRUE(toUtm->transform(p));
    EXPECT_NEAR(p.x, 551130.768, 1e-3);
    EXPECT_NEAR(p.y, 4180998.881, 1e-3);
}

TEST(QBSpatialReference, PointsThatCannotBeTransformedAreLeftAsTheyWere)
{
    const std::unique_ptr<QBSpatialReference> unset = QBSpatialReference::create();
    ASSERT_NE(unset, nullptr);
    EXPECT_FALSE(unset->isValid());
    V3 p(500000.0, 4000000.0, 0.0);
    EXPECT_FALSE(unset->transform(p));
    QBBox out(V3(1.0, 2.0, 3.0), V3(4.0, 5.0, 6.0));
    EXPECT_FALSE(unset->transformBounds(QBBox(V3(0.0, 0.0, 0.0), V3(1.0, 1.0, 1.0)), out));
    EXPECT_EQ(out, QBBox(V3(1.0, 2.0, 3.0), V3(4.0, 5.0, 6.0)));

    const std::unique_ptr<QBSpatialReference> toUtm = madeFor("EPSG:4326", "EPSG:32610");
    const std::vector<V3> bad = {
        {-123.0, 95.0, 0.0},
        {std::nan(""), 40.0, 0.0},
        {-123.0, 40.0, HUGE_VAL},
    };
    for (const V3& b : bad) {
        V3 q = b;
        EXPECT_FALSE(toUtm->transform(q));
        EXPECT_TRUE(q.x == b.x || (std::isnan(q.x) && std::isnan(b.x)));
        EXPECT_EQ(q.y, b.y);
        EXPECT_EQ(q.z, b.z);
    }
}

TEST(QBSpatialReference, AFailedSetUpKeepsThePreviousOne)
{
    const std::wstring engineering = L"ENGCRS[\"Site\",EDATUM[\"Site datum\"],CS[Cartesian,2],"
                                     L"AXIS[\"x\",east,LENGTHUNIT[\"metre\",1]],"
                                     L"AXIS[\"y\",north,LENGTHUNIT[\"metre\",1]]]";
    ASSERT_EQ(QBSpatialReference::isValidCoordinateSystem(engineering), kSuccess);
    struct Case {
        std::wstring source;
        std::wstring target;
        int code;
    };
    const std::vector<Case> cases = {
        {L"EPSG:999999", L"EPSG:4326", kInvalid},
        {L"EPSG:32610", L"", kInvalid},
        {L"EPSG:32610", L"+proj=utm +zone=10", kInvalid},
        // Both valid, nothing relates them.
        {engineering, L"EPSG:4326", kNoTransformation},
    };
    const std::unique_ptr<QBSpatialReference> reference = madeFor("EPSG:32610", "EPSG:4326");
    const DirectProj direct("EPSG:32610", "EPSG:4326");
    const V3 p(551130.768, 4180998.881, 12.0);
    for (const Case& c : cases) {
        EXPECT_EQ(reference->setCoordinateSystem(c.source, c.target, true), c.code);
        EXPECT_TRUE(reference->isValid());
        V3 q = p;
        ASSERT_TRUE(reference->transform(q));
        expectSamePoint(q, *direct(p), 1e-9);
    }
    // A first set-up that fails leaves the object without one.
    const std::unique_ptr<QBSpatialReference> fresh = QBSpatialReference::create();
    EXPECT_EQ(fresh->setCoordinateSystem(engineering, L"EPSG:4326", true), kNoTransformation);
    EXPECT_FALSE(fresh->isValid());
}

TEST(QBSpatialReference, TheFlagDecidesWhetherABallparkTransformationIsAccepted)
{
    // A datum PROJ knows no relation of to WGS 84: only a ballpark transformation exists.
    const std::wstring unrelated = L"+proj=longlat +ellps=intl +type=crs";
    const std::unique_ptr<QBSpatialReference> reference = QBSpatialReference::create();
    EXPECT_EQ(reference->setCoordinateSystem(unrelated, L"EPSG:4326", false), kNoTransformation);
    EXPECT_FALSE(reference->isValid());
    EXPECT_EQ(reference->setCoordinateSystem(unrelated, L"EPSG:4326", true), kSuccess);
    V3 p(2.0, 48.0, 10.0);
    ASSERT_TRUE(reference->transform(p));
    // Ballpark: the datum is ignored, the point stays.
    expectSamePoint(p, V3(2.0, 48.0, 10.0), 1e-9);
    // A pair with a real transformation is accepted either way.
    EXPECT_EQ(reference->setCoordinateSystem(L"EPSG:32610", L"EPSG:26910", false), kSuccess);
}

TEST(QBSpatialReference, BoundsHoldTheTransformOfEveryCornerAndEdge)
{
    const DirectProj direct("EPSG:4326", "EPSG:32610");
    const std::unique_ptr<QBSpatialReference> reference = madeFor("EPSG:4326", "EPSG:32610");
    const QBBox box(V3(-126.0, 40.0, 0.0), V3(-120.0, 46.0, 100.0));
    QBBox out;
    ASSERT_TRUE(reference->transformBounds(box, out));

    std::array<V3, 8> corners;
    box.getCorners(corners.data());
    double cornerMinY = HUGE_VAL;
    for (const V3& corner : corners) {
        const std::optional<V3> t = direct(corner);
        ASSERT_TRUE(t.has_value());
        EXPECT_TRUE(out.pointInBox(*t)) << t->x << " " << t->y << " " << t->z;
        cornerMinY = std::min(cornerMinY, t->y);
    }
    // Parallels bend in the projection: the southern edge is furthest south on the central
    // meridian, between its corners, so a box of the corners alone would miss it.
    const std::optional<V3> southOnMeridian = direct(V3(-123.0, 40.0, 0.0));
    ASSERT_TRUE(southOnMeridian.has_value());
    ASSERT_LT(southOnMeridian->y, cornerMinY - 1000.0);
    EXPECT_TRUE(out.pointInBox(*southOnMeridian));

    // The horizontal extent is PROJ's own bounds of the rectangle; the heights pass through.
    const std::optional<QBBox> projBounds = direct.bounds2d(box);
    ASSERT_TRUE(projBounds.has_value());
    EXPECT_NEAR(out.getMin().x, projBounds->getMin().x, 1e-6);
    EXPECT_NEAR(out.getMin().y, projBounds->getMin().y, 1e-6);
    EXPECT_NEAR(out.getMax().x, projBounds->getMax().x, 1e-6);
    EXPECT_NEAR(out.getMax().y, projBounds->getMax().y, 1e-6);
    EXPECT_NEAR(out.getMin().z, 0.0, 1e-9);
    EXPECT_NEAR(out.getMax().z, 100.0, 1e-9);
}

TEST(QBSpatialReference, EmptyAndUntransformableBoxes)
{
    const std::unique_ptr<QBSpatialReference> reference = madeFor("EPSG:4326", "EPSG:32610");
    QBBox out(V3(1.0, 1.0, 1.0), V3(2.0, 2.0, 2.0));
    ASSERT_TRUE(reference->transformBounds(QBBox(), out));
    EXPECT_TRUE(out.isEmpty());

    const QBBox kept(V3(1.0, 1.0, 1.0), V3(2.0, 2.0, 2.0));
    const std::vector<QBBox> bad = {
        // Reaches past the pole.
        QBBox(V3(-124.0, 80.0, 0.0), V3(-122.0, 95.0, 0.0)),
        QBBox(V3(-124.0, 40.0, 0.0), V3(-122.0, 41.0, HUGE_VAL)),
    };
    for (const QBBox& b : bad) {
        out = kept;
        EXPECT_FALSE(reference->transformBounds(b, out));
        EXPECT_EQ(out, kept);
    }
}

// A file of PROJ's data folders (its search path); empty when none has it.
std::filesystem::path installedProjFile(const std::string& name)
{
    std::string paths = proj_info().searchpath;
    std::size_t start = 0;
    while (start <= paths.size()) {
        const std::size_t end = std::min(paths.find(':', start), paths.size());
        const std::filesystem::path candidate =
            std::filesystem::path(paths.substr(start, end - start)) / name;
        std::error_code error;
        if (end > start && std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

TEST(QBSpatialReference, FilesOutsideProjsDataFoldersAreNotRead)
{
    TempDir dir;
    // An init file and a copy of one of PROJ's own grids, outside PROJ's data folders.
    const std::filesystem::path init =
        dir.write("site", "<local> +proj=utm +zone=10 +datum=WGS84 +type=crs <>\n");
    const std::filesystem::path gridCopy = dir.file("BETA2007.gsb");
    const std::filesystem::path installedGrid = installedProjFile("BETA2007.gsb");
    if (installedGrid.empty()) {
        GTEST_SKIP() << "PROJ's data has no BETA2007.gsb grid";
    }
    std::filesystem::copy_file(installedGrid, gridCopy);

    const std::string initName = "+init=" + init.string() + ":local";
    const std::string viaCopy = "+proj=longlat +ellps=bessel +nadgrids=" + gridCopy.string() + " +type=crs";
    const std::string viaName = "+proj=longlat +ellps=bessel +nadgrids=BETA2007.gsb +type=crs";
    const V3 inGermany(10.0, 50.0, 0.0);

    // The library reads neither, nor devices; the grid named in PROJ's own folder still works.
    // (First: PROJ keeps the init files it has read in a process-wide cache.)
    EXPECT_EQ(QBSpatialReference::isValidCoordinateSystem(wide(initName)), kInvalid);
    EXPECT_EQ(QBSpatialReference::isValidCoordinateSystem(L"+init=/dev/zero:local"), kInvalid);
    // (A grid is opened when a point first needs it.)
    const std::unique_ptr<QBSpatialReference> copied = madeFor(viaCopy, "EPSG:4326");
    V3 unread = inGermany;
    EXPECT_FALSE(copied->transform(unread));
    const std::unique_ptr<QBSpatialReference> named = madeFor(viaName, "EPSG:4326");
    const DirectProj directNamed(viaName, "EPSG:4326");
    V3 p = inGermany;
    ASSERT_TRUE(named->transform(p));
    expectSamePoint(p, *directNamed(inGermany), 1e-9);
    // The grid shifts the point: the grid was read, not skipped.
    EXPECT_GT(std::abs(p.x - inGermany.x) + std::abs(p.y - inGermany.y), 1e-5);

    // PROJ alone reads both, so the refusals above are the library's.
    {
        PJ_CONTEXT* ctx = proj_context_create();
        proj_log_level(ctx, PJ_LOG_NONE);
        PJ* fromInit = proj_create(ctx, initName.c_str());
        EXPECT_NE(fromInit, nullptr);
        proj_destroy(fromInit);
        proj_context_destroy(ctx);
    }
    const DirectProj directCopy(viaCopy, "EPSG:4326");
    ASSERT_TRUE(directCopy.usable());
    ASSERT_TRUE(directCopy(inGermany).has_value());
}

TEST(QBSpatialReference, ANewObjectWhereAnOldOneWasUsesItsOwnSetUp)
{
    const V3 p(551130.768, 4180998.881, 12.0);
    const DirectProj toGeographic("EPSG:32610", "EPSG:4326");
    const DirectProj toNad83("EPSG:32610", "EPSG:26910");
    for (int round = 0; round < 4; ++round) {
        const bool geographic = round % 2 == 0;
        const std::unique_ptr<QBSpatialReference> reference =
            madeFor("EPSG:32610", geographic ? "EPSG:4326" : "EPSG:26910");
        V3 q = p;
        ASSERT_TRUE(reference->transform(q));
        expectSamePoint(q, *(geographic ? toGeographic(p) : toNad83(p)), 1e-9);
    }
    // And a set-up replaced on the same object.
    const std::unique_ptr<QBSpatialReference> reference = madeFor("EPSG:32610", "EPSG:4326");
    V3 q = p;
    ASSERT_TRUE(reference->transform(q));
    ASSERT_EQ(reference->setCoordinateSystem(L"EPSG:32610", L"EPSG:26910", true), kSuccess);
    q = p;
    ASSERT_TRUE(reference->transform(q));
    expectSamePoint(q, *toNad83(p), 1e-9);
}

} // namespace

namespace {

TEST(QBSpatialReference, APlaneMovesWithItsPointsBetweenTwoSystems)
{
    // UTM zone 10 N to zone 11 N: the plane x = 500 km (the central meridian of zone 10, from the
    // equator up) lands some 660 km west, turned and slightly bent; near its point nearest the
    // origin, through which it is carried, it stays a plane.
    const std::unique_ptr<QBSpatialReference> reference = madeFor("EPSG:32610", "EPSG:32611");
    const V3 normal(1, 0, 0);
    QBPlane plane(normal, V3(500000.0, 0.0, 0.0));
    const QBPlane before = plane;
    ASSERT_TRUE(reference->transformPlane(plane));
    EXPECT_NEAR(plane.getNormal().length(), 1.0, 1e-12);
    EXPECT_GT(std::abs(plane.getDistance() - before.getDistance()), 1000.0) << "the plane moved";
    // Points of the old plane near there, moved, lie in the new one; a point on its positive side
    // stays there at its distance.
    for (const V3& p : {V3(500000, 0, 0), V3(500000, 40, 0), V3(500000, 25, -25), V3(500000, 10, 30)}) {
        V3 q = p;
        ASSERT_TRUE(reference->transform(q));
        EXPECT_NEAR(plane.distanceToPlane(q), 0.0, 1e-3);
    }
    V3 above(500003.0, 10.0, 0.0);
    ASSERT_TRUE(reference->transform(above));
    // The projection stretches distances there by about half a percent.
    EXPECT_NEAR(plane.distanceToPlane(above), 3.0, 0.05);
    EXPECT_GT(plane.distanceToPlane(above), 2.9);

    // A point the set-up cannot transform (or no set-up) leaves the plane as it was.
    const std::unique_ptr<QBSpatialReference> toUtm = madeFor("EPSG:4326", "EPSG:32610");
    // Its point nearest the origin lies at latitude 95.
    QBPlane beyondThePole(V3(0, 1, 0), V3(0.0, 95.0, 0.0));
    const QBPlane kept = beyondThePole;
    EXPECT_FALSE(toUtm->transformPlane(beyondThePole));
    EXPECT_EQ(beyondThePole, kept);
    const std::unique_ptr<QBSpatialReference> unset = QBSpatialReference::create();
    QBPlane untouched = before;
    EXPECT_FALSE(unset->transformPlane(untouched));
    EXPECT_EQ(untouched, before);
    QBPlane zero(V3(0, 0, 0), 1.0);
    EXPECT_FALSE(reference->transformPlane(zero));
}

} // namespace
