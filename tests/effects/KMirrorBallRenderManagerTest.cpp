// The mirror-ball render manager without OpenGL: pick colours and their decoding, the ball
// records and their updates, the hover state's neutral answers, and the closeness test. No
// context exists in this executable, so a path that reached OpenGL would fail here.

#include "effects/internal/MirrorBallPicking.h"
#include <tessaline/effects/KMirrorBallRenderManager.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Paths that name no file, so texture loads stop before OpenGL.
const std::wstring kNoFile = L"no/such/folder/pano.llt";

// packIndex puts one index byte in each channel, divided by 255, with the lowest byte in red.
// Index 256 has low byte 0 and second byte 1, so only green is set, to 1/255. The round trip at
// the end ties this encoding to decodePickPixel; the two must change together or picks name the
// wrong ball.
TEST(KMirrorBallRenderManager, PackIndexGivesTheFourLowBytesLeastSignificantFirst)
{
    const struct {
        unsigned long long index;
        float r, g, b, a;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {1, 1, 0, 0, 0},
        {0x04030201ull, 1, 2, 3, 4},
        {256, 0, 1, 0, 0},
        {0xFFFFFFFFull, 255, 255, 255, 255},
        // Only the four low bytes take part.
        {0x1200000005ull, 5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        const QBVector4T<float> colour = KMirrorBallRenderManager::packIndex(c.index);
        // The comparison is exact. The expected value is divided in double and then narrowed, so a
        // packIndex that rounded differently in the last bit would fail.
        EXPECT_EQ(colour.x, static_cast<float>(c.r / 255.0));
        EXPECT_EQ(colour.y, static_cast<float>(c.g / 255.0));
        EXPECT_EQ(colour.z, static_cast<float>(c.b / 255.0));
        EXPECT_EQ(colour.w, static_cast<float>(c.a / 255.0));
        // What an RGBA8 target stores for the colour decodes to the index again.
        const unsigned char stored[4] = {static_cast<unsigned char>(colour.x * 255.0f + 0.5f),
                                         static_cast<unsigned char>(colour.y * 255.0f + 0.5f),
                                         static_cast<unsigned char>(colour.z * 255.0f + 0.5f),
                                         static_cast<unsigned char>(colour.w * 255.0f + 0.5f)};
        // The half added above rounds to the nearest byte; plain truncation could turn a product
        // just below 3 into 2. The mask drops what the colour cannot carry, so 0x1200000005 comes
        // back as 5.
        EXPECT_EQ(MirrorBallPicking::decodePickPixel(stored), c.index & 0xFFFFFFFFull);
    }
}

TEST(KMirrorBallRenderManager, StartsEmptyWithRenderingOffAndNoCurrentBall)
{
    KMirrorBallRenderManager manager;
    EXPECT_FALSE(manager.isRenderMirrorBalls());
    EXPECT_FALSE(manager.canDraw());
    // True even with no balls: the flag starts raised and falls only once initTextures has run.
    EXPECT_TRUE(manager.needInitTexture());
    EXPECT_FALSE(manager.getSkipRefreshCurSel());
    EXPECT_EQ(manager.getMirrorBallRadius(), 0.5f);
    EXPECT_EQ(manager.getMirrorBallColorBuffer(), 0u);
    EXPECT_TRUE(manager.getMirrorBallRenderInfos()->empty());
    EXPECT_EQ(manager.getPrevSelMirrorBall(), -1);
    // Zeroed first, so the -1 that stands for "no position yet" has to be written by the getters.
    int x = 0;
    int y = 0;
    manager.getCurMousePos(x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    manager.getPrevMousePos(x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    // With rendering off the getter answers -1 whatever is stored, so it is switched on to see the
    // real starting value.
    manager.setIsRenderMirrorBalls(true);
    EXPECT_EQ(manager.getCurSelMirrorBall(), -1);
}

TEST(KMirrorBallRenderManager, BallsKeepTheirRecordsInInsertionOrder)
{
    KMirrorBallRenderManager manager;
    manager.addMirrorBall(7, L"North", {1, 2, 3}, L"a.llt", 2, true);
    manager.addMirrorBall(9, L"South", {4, 5, 6}, L"b.llt", 3, false);
    EXPECT_TRUE(manager.needInitTexture());
    // canDraw needs rendering on and a list that is not empty. Textures do not count:
    // needInitTexture was still true just above.
    manager.setIsRenderMirrorBalls(true);
    EXPECT_TRUE(manager.canDraw());

    MirrorBallRenderInfo info;
    // The argument is a position in the list, not an identifier: position 1 holds the ball with
    // identifier 9.
    ASSERT_TRUE(manager.getMirrorBallRenderInfo(1, info));
    EXPECT_EQ(info.identifier, 9u);
    EXPECT_EQ(info.name, L"South");
    EXPECT_EQ(info.position.x, 4.0);
    EXPECT_EQ(info.position.z, 6.0);
    EXPECT_EQ(info.dataSource, 3);
    EXPECT_FALSE(info.visible);
    ASSERT_NE(manager.getTexturePath(0), nullptr);
    EXPECT_EQ(*manager.getTexturePath(0), L"a.llt");
    EXPECT_EQ(*manager.getTexturePath(1), L"b.llt");
    // Two balls make 2 the first index outside the list. The answer is then a null pointer, so
    // callers must test it before reading the path.
    EXPECT_EQ(manager.getTexturePath(2), nullptr);
    EXPECT_EQ(manager.getTexturePath(-1), nullptr);

    // Outside the list: position, identifier and source zeroed, name and visible untouched.
    for (const int index : {2, -1}) {
        // Position, identifier and source start non-zero, so the zeros expected below prove that
        // the miss wrote them.
        MirrorBallRenderInfo miss;
        miss.position = {9, 9, 9};
        miss.identifier = 5;
        miss.name = L"kept";
        miss.dataSource = 4;
        miss.visible = false;
        EXPECT_FALSE(manager.getMirrorBallRenderInfo(index, miss));
        EXPECT_EQ(miss.position.x, 0.0);
        EXPECT_EQ(miss.position.y, 0.0);
        EXPECT_EQ(miss.position.z, 0.0);
        EXPECT_EQ(miss.identifier, 0u);
        EXPECT_EQ(miss.dataSource, 0);
        EXPECT_EQ(miss.name, L"kept");
        EXPECT_FALSE(miss.visible);
    }
}

// An update looks for identifier and data source together and stops at the first match. Of the
// three balls, the first two share the pair (5, 1) and the third differs only in its source.
TEST(KMirrorBallRenderManager, UpdatesReachTheFirstBallOfAnIdentifierAndSourcePair)
{
    KMirrorBallRenderManager manager;
    manager.addMirrorBall(5, L"first", {0, 0, 0}, kNoFile, 1, true);
    manager.addMirrorBall(5, L"second", {0, 0, 0}, kNoFile, 1, true);
    manager.addMirrorBall(5, L"other source", {0, 0, 0}, kNoFile, 2, true);
    // This refers to the manager's own list, not a copy, so the checks below see each update
    // without asking again.
    const std::vector<MirrorBallRenderInfo>& balls = *manager.getMirrorBallRenderInfos();

    manager.setMirrorBallVisible(5, 1, false);
    manager.updateMirrorBallPosition(5, 1, {1, 2, 3});
    // The file does not exist, so the load ends before OpenGL, but the new path is stored all the
    // same.
    manager.updateMirrorBallTexture(5, 1, L"no/such/folder/new.llt");
    EXPECT_FALSE(balls[0].visible);
    EXPECT_EQ(balls[0].position.y, 2.0);
    EXPECT_EQ(*manager.getTexturePath(0), L"no/such/folder/new.llt");
    // The duplicate at position 1 keeps its values, since these updates end at position 0.
    EXPECT_TRUE(balls[1].visible);
    EXPECT_EQ(balls[1].position.y, 0.0);
    EXPECT_EQ(*manager.getTexturePath(1), kNoFile);
    EXPECT_TRUE(balls[2].visible);

    // Same identifier, other source: this reaches position 2 and must leave position 0 as the
    // earlier updates set it.
    manager.updateMirrorBallPosition(5, 2, {7, 8, 9});
    manager.setMirrorBallVisible(5, 2, false);
    EXPECT_EQ(balls[2].position.x, 7.0);
    EXPECT_FALSE(balls[2].visible);
    EXPECT_EQ(balls[0].position.x, 1.0);

    // No match: nothing changes.
    manager.setMirrorBallVisible(6, 1, true);
    // Each of the three calls misses on one half of the pair only: 6 is an identifier no ball has,
    // and 5 exists but not with source 3.
    manager.updateMirrorBallPosition(5, 3, {0, 0, 0});
    manager.updateMirrorBallTexture(6, 2, L"x.llt");
    EXPECT_FALSE(balls[0].visible);
    EXPECT_EQ(balls[0].position.x, 1.0);
    EXPECT_EQ(*manager.getTexturePath(2), kNoFile);
}

TEST(KMirrorBallRenderManager, NamesAreFoundCaseSensitivelyAndAMissLeavesTheIndex)
{
    KMirrorBallRenderManager manager;
    manager.addMirrorBall(1, L"Scan A", {}, kNoFile, 0, true);
    manager.addMirrorBall(2, L"Scan B", {}, kNoFile, 0, true);
    manager.addMirrorBall(3, L"Scan B", {}, kNoFile, 0, true);
    // 42 is no valid position here, so it shows whether a call wrote to the index.
    int index = 42;
    // Two balls carry this name at positions 1 and 2, and the first one wins.
    EXPECT_TRUE(manager.getMirrorBallIndex(L"Scan B", index));
    EXPECT_EQ(index, 1);
    index = 42;
    EXPECT_FALSE(manager.getMirrorBallIndex(L"scan b", index));
    // A prefix is no match; the whole name has to agree.
    EXPECT_FALSE(manager.getMirrorBallIndex(L"Scan", index));
    EXPECT_EQ(index, 42);
}

TEST(KMirrorBallRenderManager, ClearingEmptiesTheViewAndAsksForTexturesAgain)
{
    KMirrorBallRenderManager manager;
    manager.addMirrorBall(1, L"a", {}, kNoFile, 0, true);
    manager.addMirrorBall(2, L"b", {}, kNoFile, 0, true);
    // Neither file exists, so no texture call is made, and the flag falls anyway.
    manager.initTextures();
    EXPECT_FALSE(manager.needInitTexture());
    manager.setIsRenderMirrorBalls(true);
    manager.setCurSelMirrorBall(1);
    manager.clearMirrorBalls();
    EXPECT_TRUE(manager.needInitTexture());
    EXPECT_TRUE(manager.getMirrorBallRenderInfos()->empty());
    EXPECT_EQ(manager.getTexturePath(0), nullptr);
    // Rendering is still on, so the empty list alone makes this false.
    EXPECT_FALSE(manager.canDraw());
    manager.addMirrorBall(3, L"c", {}, kNoFile, 0, true);
    // Ball 1 was current before the clear. Stored values are not tested against the list, so the
    // getter would still answer 1 had the clear not reset it.
    EXPECT_EQ(manager.getCurSelMirrorBall(), -1);
}

TEST(KMirrorBallRenderManager, TheCurrentBallIsNoneWhileRenderingIsOffAndStaysReset)
{
    KMirrorBallRenderManager manager;
    manager.addMirrorBall(1, L"a", {}, kNoFile, 0, true);
    manager.addMirrorBall(2, L"b", {}, kNoFile, 0, true);
    manager.setCurSelMirrorBall(1);
    // This read has a side effect: asking while rendering is off stores -1. Code that only wants
    // to look at the current ball loses it this way, as the next check shows.
    EXPECT_EQ(manager.getCurSelMirrorBall(), -1);
    manager.setIsRenderMirrorBalls(true);
    EXPECT_EQ(manager.getCurSelMirrorBall(), -1) << "the stored value was reset";

    manager.setCurSelMirrorBall(1);
    EXPECT_EQ(manager.getCurSelMirrorBall(), 1);
    // Stored without a range test; the accessors then name no ball.
    manager.setCurSelMirrorBall(7);
    // The getter returns the raw 7 although only positions 0 and 1 exist, so the range test has to
    // sit in the accessors below.
    EXPECT_EQ(manager.getCurSelMirrorBall(), 7);
    // Starts at (1, 1, 1), so the zero shows that the accessor writes a neutral position and does
    // not leave the argument alone.
    QBVector3T<double> position(1, 1, 1);
    manager.getCurSelMirrorBallPosition(position);
    EXPECT_EQ(position.x, 0.0);
    EXPECT_EQ(manager.getCurSelMirrorBallName(), L"");
    EXPECT_EQ(manager.getCurSelMirrorBallDataSource(), 0);
    EXPECT_EQ(manager.getCurSelMirrorBallTexture(), 0u);
}

TEST(KMirrorBallRenderManager, RefreshingKeepsTheBallWhileFrozenAndNeedsNoReadOutsideTheBand)
{
    KMirrorBallRenderManager manager;
    manager.addMirrorBall(1, L"a", {}, kNoFile, 0, true);
    manager.addMirrorBall(2, L"b", {}, kNoFile, 0, true);
    manager.setCurSelMirrorBall(1);
    manager.setSkipRefreshCurSel(true);
    EXPECT_TRUE(manager.getSkipRefreshCurSel());
    // Rendering is off here and would normally reset the ball, so the freeze has to be tested
    // before the rendering flag. Nothing asks for the current ball until rendering is on, because
    // that read would reset it.
    manager.refreshCurSelMirrorBall();
    manager.setIsRenderMirrorBalls(true);
    EXPECT_EQ(manager.getCurSelMirrorBall(), 1) << "frozen, even with rendering off";

    manager.setSkipRefreshCurSel(false);
    manager.setIsRenderMirrorBalls(false);
    // The same refresh without the freeze does store -1, and switching rendering on again does not
    // bring ball 1 back.
    manager.refreshCurSelMirrorBall();
    manager.setIsRenderMirrorBalls(true);
    EXPECT_EQ(manager.getCurSelMirrorBall(), -1);

    // Before any render target exists every position lies outside the band, so nothing is read.
    for (const int y : {-1, 0, 3, 100}) {
        // Ball 0 is set afresh in each round, so -1 must come from this round's refresh and not
        // from the one before.
        manager.setCurSelMirrorBall(0);
        manager.refreshMousePos(0, y);
        manager.refreshCurSelMirrorBall();
        EXPECT_EQ(manager.getCurSelMirrorBall(), -1) << y;
    }
}

TEST(KMirrorBallRenderManager, CacheKeepsTheCurrentBallAndMouse)
{
    KMirrorBallRenderManager manager;
    manager.addMirrorBall(1, L"a", {}, kNoFile, 0, true);
    manager.setIsRenderMirrorBalls(true);
    manager.setCurSelMirrorBall(0);
    manager.refreshMousePos(12, 34);
    // Copies the current ball and mouse position into the previous ones. Both are changed right
    // afterwards, so the checks can tell a copy taken at this moment from a live view.
    manager.cache();
    manager.refreshMousePos(56, 78);
    manager.setCurSelMirrorBall(-1);
    EXPECT_EQ(manager.getPrevSelMirrorBall(), 0);
    int x = 0;
    int y = 0;
    manager.getPrevMousePos(x, y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    manager.getCurMousePos(x, y);
    EXPECT_EQ(x, 56);
    EXPECT_EQ(y, 78);
}

TEST(KMirrorBallRenderManager, TheCurrentBallsAccessorsAnswerItsRecord)
{
    KMirrorBallRenderManager manager;
    manager.addMirrorBall(1, L"a", {1, 1, 1}, kNoFile, 4, true);
    manager.addMirrorBall(2, L"Hall", {10, 20, 30}, kNoFile, 6, true);
    manager.setIsRenderMirrorBalls(true);
    manager.setCurSelMirrorBall(1);
    // The quarter turn about z takes (10, 20, 30) to (-20, 10, 30), and the shift then gives (80,
    // 10, 30). A shift applied before the turn would end elsewhere, so the order is tested too.
    manager.setOrigin(QBTransform(QBRotationMatrix::rotZ(3.14159265358979 / 2), {100, 0, 0}));
    QBVector3T<double> position;
    manager.getCurSelMirrorBallPosition(position);
    // The plain position ignores the origin; only the transformed accessor applies it.
    EXPECT_EQ(position.x, 10.0);
    EXPECT_EQ(position.z, 30.0);
    manager.getCurSelMirrorBallTransformedPosition(position);
    // A tolerance is needed because the sine and cosine of a rounded quarter turn are not exactly
    // 1 and 0.
    EXPECT_NEAR(position.x, 100.0 - 20.0, 1e-9);
    EXPECT_NEAR(position.y, 10.0, 1e-9);
    EXPECT_NEAR(position.z, 30.0, 1e-9);
    EXPECT_EQ(manager.getCurSelMirrorBallName(), L"Hall");
    EXPECT_EQ(manager.getCurSelMirrorBallDataSource(), 6);
    EXPECT_EQ(manager.getCurSelMirrorBallTexture(), 0u) << "not loaded";
}

TEST(KMirrorBallRenderManager, ABallWithinThreeRadiiOfTheTransformedEyeIsClose)
{
    // The origin moves ball positions by (100, 0, 0) into the camera's frame, so an eye at
    // (100, 0, 0) there stands at the ball frame's origin.
    const QBTransform origin(QBRotationMatrix(), {100, 0, 0});
    // The caller inverts the origin and passes the result in. The eye is taken back into the
    // balls' frame, and the centres are used as they were stored.
    const QBTransform inverse = origin.getInverse();
    const QBVector3T<double> eye(100, 0, 0);
    // The limit is three radii and excludes the limit itself: radius 0.5 gives 1.5, so 1.49 is
    // close and 1.5 is not. Radius 1 gives 3, so 2.9 is close and 3.1 is not. The offsets lie on
    // different axes, so each coordinate has to count.
    const struct {
        QBVector3T<double> centre;
        float radius;
        bool close;
    } cases[] = {
        {{0, 0, 0}, 0.5f, true},
        {{1.49, 0, 0}, 0.5f, true},
        {{0, 1.5, 0}, 0.5f, false},
        {{0, 0, -2.9}, 1.0f, true},
        {{0, 0, -3.1}, 1.0f, false},
        // The untransformed eye would be close to this one.
        {{100, 0, 0}, 0.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.centre.x << ", " << c.centre.y << ", " << c.centre.z << " r " << c.radius);
        EXPECT_EQ(MirrorBallPicking::centreCloseToEye(inverse, eye, c.radius, c.centre), c.close);
    }
}

} // namespace
} // namespace tessaline::test
