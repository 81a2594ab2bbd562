/*
 * Checks a box made of six faces with four corners each: how it is built from bounds, moved,
 * hit-tested, saved, loaded and backed up. The helpers read the corners of a live box and of a
 * saved element in the same order, face by face, so the two lists can be compared directly. Most
 * tests change the box through one operation and then check that corners, planes, position and
 * height still agree. Order matters for the backup, which keeps the state at the moment it is
 * taken and is what a save writes once the coordinate system is flagged as changed.
 */
#include "support/LogCapture.h"
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SceneLoadRecords.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include "ViewMatrices.h"
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::nearVector;
using V3f = QBVector3T<float>;
using V3 = QBVector3T<double>;

// The box of the 24 corners, not grown.
QBBox cornerBox(ekLimitBox& box)
{
    // The box starts empty and grows to take in each corner. The tests use this instead of
    // getBoundingBox, which is larger by the face growth and would not equal the input bounds.
    QBBox result;
    for (int f = 0; f < box.getNumFaces(); ++f) {
        for (int k = 0; k < 4; ++k) {
            result.updateBounds(box.getFaceAt(f)->getVertexAt(k)->position);
        }
    }
    return result;
}

// Corner k of face f lands at index 4 * f + k, so face 1, corner 0 is entry 4. The result is a
// copy, which lets a test keep the corners from before a change.
std::vector<V3f> cornersOf(ekLimitBox& box)
{
    std::vector<V3f> result;
    for (int f = 0; f < box.getNumFaces(); ++f) {
        for (int k = 0; k < 4; ++k) {
            result.push_back(box.getFaceAt(f)->getVertexAt(k)->position);
        }
    }
    return result;
}

::testing::AssertionResult nearBox(const QBBox& actual, const QBBox& expected, double tolerance)
{
    // The minimum is checked first, and the note added to the message tells which end of the box
    // was wrong.
    auto result = nearVector(actual.getMin(), expected.getMin(), tolerance);
    if (!result) {
        return result << " (minimum)";
    }
    result = nearVector(actual.getMax(), expected.getMax(), tolerance);
    if (!result) {
        return result << " (maximum)";
    }
    return ::testing::AssertionSuccess();
}

// The corners the saved element holds, in face and corner order.
std::vector<V3f> savedCorners(const CqmpLimitBox& saved)
{
    std::vector<V3f> result;
    for (const CqmpFace* face : saved.getFaceList()) {
        for (const CqmpVertex* vertex : face->getVertexList()) {
            // The saved numbers are narrowed to float because live corners are floats. The exact
            // comparisons in the save tests rely on getting the same floats back.
            result.push_back(V3f(static_cast<float>(vertex->getX()), static_cast<float>(vertex->getY()),
                                 static_cast<float>(vertex->getZ())));
        }
    }
    return result;
}

// The default bounds run from (-5, -5, 0) to (5, 5, 5), so the height is 5 and the position, which
// is the centre, is (0, 0, 2.5).
TEST(ekLimitBox, DefaultBoxStartsHiddenAndSpansItsBounds)
{
    ekLimitBox box(ekLimitBox::getDefaultBounds());
    EXPECT_FALSE(box.isVisible());
    EXPECT_FLOAT_EQ(box.getHeight(), 5.0f);
    EXPECT_EQ(box.getPosition(), V3(0, 0, 2.5));
    EXPECT_EQ(box.getNodeName(), L"Default");
    EXPECT_EQ(box.getNodeClassName(), L"Default");
    EXPECT_EQ(box.getNodeColor(), QBVector4T<float>(0.0f, 0.4f, 0.8f, 0.15f));
    EXPECT_EQ(box.getTransformType(), 7);
    EXPECT_EQ(box.getSelectionType(), 2);
    EXPECT_TRUE(box.getFirstTime());
    EXPECT_FALSE(box.getShowBackFacingPolygons());
    EXPECT_TRUE(box.getOriginalBoundingBox().isEmpty());
    EXPECT_EQ(box.getBackupLimitBox(), nullptr);
    EXPECT_EQ(box.onCopy(), nullptr);

    ASSERT_EQ(box.getNumFaces(), 6);
    EXPECT_EQ(cornerBox(box), ekLimitBox::getDefaultBounds());
    QBBox grown = ekLimitBox::getDefaultBounds();
    // The faces' bounds are widened by kBoundsGrowth, so the box's own bounding box must match the
    // default bounds expanded by that amount and not the bare ones.
    grown.expand(ekFace::kBoundsGrowth);
    EXPECT_TRUE(nearBox(box.getBoundingBox(), grown, 1e-12));
    // The normals point out of the box and fix the face order: bottom, top, then minus and plus x,
    // then minus and plus y. Other tests pick faces by these indices, such as face 3 for plus x.
    const V3 normals[6] = {V3(0, 0, -1), V3(0, 0, 1), V3(-1, 0, 0), V3(1, 0, 0), V3(0, -1, 0), V3(0, 1, 0)};
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(box.getFaceAt(f)->getPlane()->getNormal(), normals[f]);
    }
    // Corner 3 of the bottom and corner 0 of the top stand over each other at (x min, y min).
    EXPECT_EQ(box.getFaceAt(0)->getVertexAt(3)->position, V3f(-5, -5, 0));
    EXPECT_EQ(box.getFaceAt(1)->getVertexAt(0)->position, V3f(-5, -5, 5));
}

// Points on a face count as inside: x = 5 passes and x = 5.001 does not. The corner (-5, -5, 0)
// lies on three planes at once and is still inside.
TEST(ekLimitBox, PointInBoxTestsTheSixPlanesUnlessHiddenAndIgnored)
{
    struct Case {
        V3 point;
        bool inside;
    };
    const Case cases[] = {
        {V3(0, 0, 1), true},      {V3(0, 0, -1), false},   {V3(5, 0, 1), true},
        {V3(5.001, 0, 1), false}, {V3(-5, -5, 0), true},   {V3(0, 0, 5), true},
        {V3(0, 0, 5.001), false}, {V3(0, -5.5, 2), false}, {V3(4.9, 4.9, 4.9), true},
    };
    ekLimitBox box(ekLimitBox::getDefaultBounds());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y << ", " << c.point.z);
        // Hidden: ignoring the box admits every point; not ignoring it still tests the planes.
        box.setVisible(false);
        // With the flag set, a hidden box limits nothing, so even (0, 0, -1) is accepted.
        EXPECT_TRUE(box.pointInBox(c.point, true));
        EXPECT_EQ(box.pointInBox(c.point, false), c.inside);
        box.setVisible(true);
        // Once the box is visible the flag no longer matters and the planes decide.
        EXPECT_EQ(box.pointInBox(c.point, true), c.inside);
    }
}

// An axis that is too thin is replaced by one 5 long around its centre, and the other axes stay as
// given. For z from 3 to 3.01 the centre is 3.005, so the result runs from 0.505 to 5.505. An
// inverted axis counts as thin too: x from 4 to 2 has its centre at 3 and becomes 0.5 to 5.5. An
// empty box gives a cube of side 5 about the origin.
TEST(ekLimitBox, FromBoundsWidensFlatAxesAboutTheirCentre)
{
    struct Case {
        const char* what;
        QBBox input;
        QBBox expected;
    };
    const Case cases[] = {
        {"ordinary", QBBox(V3(1, 2, 3), V3(4, 6, 9)), QBBox(V3(1, 2, 3), V3(4, 6, 9))},
        {"thin z", QBBox(V3(-1, -2, 3), V3(1, 2, 3.01)), QBBox(V3(-1, -2, 0.505), V3(1, 2, 5.505))},
        // An extent of 0.015 counts as flat; a little more does not.
        {"z of 0.015", QBBox(V3(0, 0, 0), V3(1, 1, 0.015)), QBBox(V3(0, 0, -2.4925), V3(1, 1, 2.5075))},
        {"z of 0.02", QBBox(V3(0, 0, 0), V3(1, 1, 0.02)), QBBox(V3(0, 0, 0), V3(1, 1, 0.02))},
        {"a point", QBBox(V3(1, 2, 3), V3(1, 2, 3)), QBBox(V3(-1.5, -0.5, 0.5), V3(3.5, 4.5, 5.5))},
        {"inverted x", QBBox(V3(4, 0, 0), V3(2, 1, 1)), QBBox(V3(0.5, 0, 0), V3(5.5, 1, 1))},
        {"empty", QBBox(), QBBox(V3(-2.5, -2.5, -2.5), V3(2.5, 2.5, 2.5))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ekLimitBox box(ekLimitBox::getDefaultBounds());
        box.fromBounds(c.input);
        EXPECT_TRUE(nearBox(cornerBox(box), c.expected, 1e-6));
        // The position is held to a tighter tolerance than the corners because it is kept in
        // double, while the corners are rounded to float.
        EXPECT_TRUE(nearVector(box.getPosition(), c.expected.getCenter(), 1e-9));
        EXPECT_EQ(box.getTransform().getTranslation(), box.getPosition());
        EXPECT_EQ(box.getNodeName(), L"Default");
        EXPECT_NEAR(box.getHeight(), c.expected.getSize().z, 1e-5);
        // The centre must test as inside, which fails if the planes were left behind at the
        // default box.
        EXPECT_TRUE(box.pointInBox(c.expected.getCenter(), false));
    }
}

// The cases lie on either side of the 0.01 limit, one component at a time, for position, rotation
// and scale. One component beyond the limit is enough to repose the box. A smaller change is
// dropped completely, and the stored position keeps its old value too.
TEST(ekLimitBox, FromVectorsIgnoresChangesWithinOneHundredth)
{
    struct Case {
        const char* what;
        V3 position;
        V3 rotation;
        V3 scale;
        bool reposes;
    };
    const V3 centre(0, 0, 2.5);
    const V3 one(1, 1, 1);
    const Case cases[] = {
        {"same", centre, V3(), one, false},
        {"position by 0.005", centre + V3(0.005, 0, 0), V3(), one, false},
        {"position by 0.02", centre + V3(0.02, 0, 0), V3(), one, true},
        {"rotation by 0.005", centre, V3(0, 0, 0.005), one, false},
        {"rotation by 0.02", centre, V3(0, 0, 0.02), one, true},
        {"scale by 0.005", centre, V3(), V3(1, 1.005, 1), false},
        {"scale by 0.02", centre, V3(), V3(1, 1.02, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ekLimitBox box(ekLimitBox::getDefaultBounds());
        // The corners and the transform are saved by value before the call, since the box changes
        // them in place.
        const std::vector<V3f> before = cornersOf(box);
        const QBTransform transformBefore = box.getTransform();
        box.fromVectors(c.position, c.rotation, c.scale);
        if (c.reposes) {
            EXPECT_EQ(box.getPosition(), c.position);
            // Position, transform and corners must change together. If only one of them moved, the
            // next call would measure its change from a pose that the corners do not have.
            EXPECT_FALSE(box.getTransform() == transformBefore);
            EXPECT_NE(cornersOf(box), before);
        } else {
            EXPECT_EQ(box.getPosition(), centre);
            EXPECT_EQ(box.getTransform(), transformBefore);
            EXPECT_EQ(cornersOf(box), before);
        }
    }
}

TEST(ekLimitBox, FromVectorsReposesRelativeToTheCurrentPose)
{
    ekLimitBox box(QBBox(V3(0, 0, 0), V3(2, 4, 6)));
    // The centre moves from (1, 2, 3) to (11, 2, 3). The quarter turn swaps the half sizes 1 and
    // 2, so x runs from 11 - 2 to 11 + 2 and y from 2 - 1 to 2 + 1. Angles are in degrees.
    box.fromVectors(V3(11, 2, 3), V3(0, 0, 90), V3(1, 1, 1));
    // The 2 x 4 footprint turns a quarter about z around the new centre.
    EXPECT_TRUE(nearBox(cornerBox(box), QBBox(V3(9, 1, 0), V3(13, 3, 6)), 1e-5));
    EXPECT_NEAR(box.getHeight(), 6.0f, 1e-5);
    // These two points tell a turned box from one that was only moved. Without the turn, x would
    // run from 10 to 12 and y from 0 to 4, and both answers would be reversed.
    EXPECT_TRUE(box.pointInBox(V3(12.9, 2.9, 5.9), false));
    EXPECT_FALSE(box.pointInBox(V3(11, 3.5, 3), false));
}

TEST(ekLimitBox, ResetHidesRecoloursAndRestoresTheDefaultBox)
{
    ekLimitBox box(QBBox(V3(10, 10, 10), V3(20, 20, 20)));
    box.setVisible(true);
    // Position, rotation and scale are all moved away from their defaults first, so reset has
    // something to restore in each of them.
    box.fromVectors(V3(1, 1, 1), V3(0, 45, 0), V3(2, 2, 2));
    box.reset();
    EXPECT_FALSE(box.isVisible());
    // This is not the colour a newly built box has, so a box that was reset can be told from a new
    // one by its colour, although the corners are the same.
    EXPECT_EQ(box.getNodeColor(), QBVector4T<float>(1.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(cornerBox(box), ekLimitBox::getDefaultBounds());
    EXPECT_EQ(box.getRotation(), V3());
    EXPECT_EQ(box.getScale(), V3(1, 1, 1));
}

TEST(ekLimitBox, OnSaveWritesOneBoxOfSixFacesAndTwentyFourCorners)
{
    ekLimitBox box(QBBox(V3(1, 2, 3), V3(4, 6, 9)));
    box.setVisible(true);
    // The angle brackets check that the element holds the name as given, with no escaping applied
    // at this stage.
    box.setNodeName(L"Site <A>");
    box.setFirstTime(false);

    CqmpLimitBoxes element;
    box.onSave(&element);
    ASSERT_EQ(element.getLimitBoxList().size(), 1u);
    // The saved box must appear both in the typed list and among the element's children, once in
    // each.
    ASSERT_EQ(element.getChildren().size(), 1u);
    const CqmpLimitBox& saved = *element.getLimitBoxList().front();
    EXPECT_EQ(saved.getVisible(), 1);
    EXPECT_EQ(saved.getNodeName(), L"Site <A>");
    EXPECT_EQ(saved.getFirstTime(), 0);
    ASSERT_EQ(saved.getFaceList().size(), 6u);
    for (const CqmpFace* face : saved.getFaceList()) {
        EXPECT_EQ(face->getVertexList().size(), 4u);
        EXPECT_EQ(face->getChildren().size(), 4u);
    }
    // The comparison is exact and ordered, so it also fails if faces or corners are written in
    // another sequence.
    EXPECT_EQ(savedCorners(saved), cornersOf(box));

    // Each call adds one more box.
    box.setVisible(false);
    box.onSave(&element);
    ASSERT_EQ(element.getLimitBoxList().size(), 2u);
    EXPECT_EQ(element.getLimitBoxList()[1]->getVisible(), 0);
    EXPECT_EQ(element.getLimitBoxList()[1]->getFirstTime(), 0);
}

// The flag is read at save time. While it is set, onSave writes the backup in place of the live
// box, or nothing if there is no backup. Clearing it brings the live box back, and the backup
// itself is not needed for that.
TEST(ekLimitBox, OnSaveAfterACoordinateSystemChangeWritesTheBackupOrNothing)
{
    ekLimitBox box(QBBox(V3(1, 2, 3), V3(4, 6, 9)));
    box.setCoordinateSystemChanged(true);
    {
        // No backup: nothing is written and nothing is said.
        tessaline::test::LogCapture log;
        CqmpLimitBoxes element;
        box.onSave(&element);
        EXPECT_TRUE(element.getChildren().empty());
        EXPECT_TRUE(log.texts().empty());
    }

    box.setVisible(true);
    box.setNodeName(L"Before");
    // Name, visibility and corners are set before this call and changed after it, so each saved
    // value shows which of the two boxes it came from.
    box.backupLimitBox();
    const std::vector<V3f> backedUp = cornersOf(box);
    box.fromBounds(QBBox(V3(100, 100, 100), V3(200, 200, 200)));
    box.setNodeName(L"After");
    box.setVisible(false);
    box.setFirstTime(false);

    CqmpLimitBoxes element;
    box.onSave(&element);
    ASSERT_EQ(element.getLimitBoxList().size(), 1u);
    const CqmpLimitBox& saved = *element.getLimitBoxList().front();
    EXPECT_EQ(saved.getNodeName(), L"Before");
    EXPECT_EQ(saved.getVisible(), 1);
    // The first-time flag was still at its default, true, when the backup was taken. The false set
    // afterwards belongs to the live box only.
    EXPECT_EQ(saved.getFirstTime(), 1);
    EXPECT_EQ(savedCorners(saved), backedUp);

    // Without the change the live box is written.
    box.setCoordinateSystemChanged(false);
    CqmpLimitBoxes live;
    box.onSave(&live);
    ASSERT_EQ(live.getLimitBoxList().size(), 1u);
    EXPECT_EQ(live.getLimitBoxList().front()->getNodeName(), L"After");
}

TEST(ekLimitBox, OnLoadThenOnSaveReproducesTheRecordsCorners)
{
    // A record of a box turned about z, as a saved file holds it.
    ekLimitBox turned(QBBox(V3(-1, -2, 0), V3(1, 2, 3)));
    // The turn matters: an upright box could be rebuilt from its bounds alone, but one turned by
    // 30 degrees comes back correctly only if the corners themselves are used.
    turned.fromVectors(V3(7, 8, 1.5), V3(0, 0, 30), V3(1, 1, 1));
    LimitBoxNode record;
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) {
            record.faces[static_cast<std::size_t>(f)].vertices[static_cast<std::size_t>(k)] =
                turned.getFaceAt(f)->getVertexAt(k)->position;
        }
    }
    record.visible = true;
    record.nodeName = L"Loaded";
    record.firstTime = false;

    ekLimitBox box(ekLimitBox::getDefaultBounds());
    box.onLoad(record);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.getNodeName(), L"Loaded");
    EXPECT_FALSE(box.getFirstTime());
    // The planes are rebuilt for the loaded corners.
    EXPECT_TRUE(box.pointInBox(V3(7, 8, 1.5), false));
    // This point lies inside the default box that the loading box started as, and (7, 8, 1.5) lies
    // outside it. Old planes would therefore get both answers wrong.
    EXPECT_FALSE(box.pointInBox(V3(0, 0, 1), false));
    EXPECT_TRUE(nearVector(box.getFaceAt(3)->getPlane()->getNormal(),
                           turned.getFaceAt(3)->getPlane()->getNormal(), 1e-6));
    EXPECT_NEAR(box.getHeight(), 3.0f, 1e-5);

    CqmpLimitBoxes element;
    box.onSave(&element);
    ASSERT_EQ(element.getLimitBoxList().size(), 1u);
    const std::vector<V3f> saved = savedCorners(*element.getLimitBoxList().front());
    ASSERT_EQ(saved.size(), 24u);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        // The flat index splits back into face and corner: i = 13 is face 3, corner 1.
        const V3f& expected = record.faces[i / 4].vertices[i % 4];
        EXPECT_TRUE(nearVector(saved[i], expected, 1e-5));
    }
    EXPECT_EQ(element.getLimitBoxList().front()->getNodeName(), L"Loaded");
}

// The box is turned and several fields are set to non-default values before the backup, so the
// copy has to carry corners, pose and settings, not just a box of the same size.
TEST(ekLimitBox, BackupIsACopyOfTheWorldCornersAndPose)
{
    ekLimitBox box(QBBox(V3(0, 0, 0), V3(2, 4, 6)));
    box.fromVectors(V3(5, 5, 5), V3(0, 30, 0), V3(1, 1, 1));
    box.setVisible(true);
    box.setFirstTime(false);
    box.setShowBackFacingPolygons(true);
    box.setOriginalBoundingBox(QBBox(V3(1, 1, 1), V3(2, 2, 2)));
    box.setCoordinateSystemChanged(true);
    // One corner is marked as selected so that the flag check below can tell a copy of the whole
    // corner record from a copy of its position alone.
    box.getFaceAt(4)->getVertexAt(2)->setSelected(true);

    box.backupLimitBox();
    ekLimitBox* backup = box.getBackupLimitBox();
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(cornersOf(*backup), cornersOf(box));
    EXPECT_EQ(backup->getTransform(), box.getTransform());
    EXPECT_TRUE(backup->isVisible());
    EXPECT_FALSE(backup->getFirstTime());
    EXPECT_TRUE(backup->getShowBackFacingPolygons());
    EXPECT_EQ(backup->getOriginalBoundingBox(), QBBox(V3(1, 1, 1), V3(2, 2, 2)));
    EXPECT_TRUE(backup->getCoordinateSystemChanged());
    // Whole corner records.
    EXPECT_EQ(backup->getFaceAt(4)->getVertexAt(2)->flags & 1u, 1u);
    EXPECT_TRUE(nearVector(backup->getFaceAt(0)->getPlane()->getNormal(),
                           box.getFaceAt(0)->getPlane()->getNormal(), 1e-12));
    EXPECT_TRUE(backup->pointInBox(V3(5, 5, 5), false));

    // A later move of the copy is relative to the shared pose.
    backup->fromVectors(V3(6, 5, 5), V3(0, 30, 0), V3(1, 1, 1));
    EXPECT_TRUE(nearVector(backup->getFaceAt(1)->getVertexAt(0)->position,
                           box.getFaceAt(1)->getVertexAt(0)->position + V3f(1, 0, 0), 1e-5));

    // A new backup replaces the old one.
    box.backupLimitBox();
    // The backup is fetched again because the earlier pointer stood for the one just replaced.
    EXPECT_NE(box.getBackupLimitBox(), nullptr);
    EXPECT_EQ(cornersOf(*box.getBackupLimitBox()), cornersOf(box));
}

// clear leaves a box with no faces. Queries then answer false or 0, while save, load and copy
// refuse, log a message and leave their target as it was. fromBounds is the way back to a usable
// box.
TEST(ekLimitBox, OperationsOverTheSixFacesNeedThem)
{
    ekLimitBox box(ekLimitBox::getDefaultBounds());
    box.setVisible(true);
    box.clear();
    ASSERT_EQ(box.getNumFaces(), 0);
    EXPECT_FALSE(box.pointInBox(V3(0, 0, 1), false));
    // The box was made visible first, so passing true here does not skip the test: without faces
    // even a visible box contains nothing.
    EXPECT_FALSE(box.pointInBox(V3(0, 0, 1), true));
    EXPECT_EQ(box.getHeight(), 0.0f);

    // Capture starts after the queries above, so the count at the end covers only the save, load
    // and copy calls.
    tessaline::test::LogCapture log;
    CqmpLimitBoxes element;
    box.onSave(&element);
    EXPECT_TRUE(element.getChildren().empty());

    LimitBoxNode record;
    record.nodeName = L"Ignored";
    box.onLoad(record);
    EXPECT_EQ(box.getNumFaces(), 0);
    // The load is refused as a whole: the name is not taken over even though it does not depend on
    // the faces.
    EXPECT_NE(box.getNodeName(), L"Ignored");

    ekLimitBox whole(ekLimitBox::getDefaultBounds());
    // Copying from a box without faces must not strip the target, so the whole box keeps its
    // corners.
    whole.copyFrom(&box);
    EXPECT_EQ(cornerBox(whole), ekLimitBox::getDefaultBounds());
    box.copyFrom(nullptr);
    box.onSave(nullptr);
    // One message for each refused call: the save and the load without faces, the copy from a
    // faceless box, the copy from null and the save to null.
    EXPECT_EQ(log.texts().size(), 5u);

    // fromBounds rebuilds the faces.
    box.fromBounds(ekLimitBox::getDefaultBounds());
    EXPECT_TRUE(box.pointInBox(V3(0, 0, 1), false));
}

} // namespace
