// The pano board's layout without OpenGL: the pixel-to-clip transform, the board's placement and
// pointer, and where the name and the tooltip sit.

#include "effects/internal/PanoBoardLayout.h"

#include <common/QBRotationMatrix.h>

#include <gtest/gtest.h>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

TEST(KMirrorBallPanoBoardLayout, OrthoMapsTheWindowCornersToClipCorners)
{
    const QBTransform ortho = PanoBoardLayout::ortho(800, 600);
    const QBVector3T<double> topLeft = ortho * QBVector3T<double>(0, 0, 0);
    const QBVector3T<double> bottomRight = ortho * QBVector3T<double>(800, 600, 0);
    const QBVector3T<double> middle = ortho * QBVector3T<double>(400, 300, 100);
    EXPECT_DOUBLE_EQ(topLeft.x, -1.0);
    EXPECT_DOUBLE_EQ(topLeft.y, 1.0);
    EXPECT_DOUBLE_EQ(bottomRight.x, 1.0);
    EXPECT_DOUBLE_EQ(bottomRight.y, -1.0);
    EXPECT_NEAR(middle.x, 0.0, 1e-15);
    EXPECT_NEAR(middle.y, 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(middle.z, -1.0);
}

TEST(KMirrorBallPanoBoardLayout, TheBoardHangsSoThatItsPointerTipLiesTheOffsetAboveThePosition)
{
    const QBTransform board = PanoBoardLayout::boardTranslation({400, 500, 0}, 20);
    const QBVector3T<double> centre = board * QBVector3T<double>(0, 0, 0);
    EXPECT_DOUBLE_EQ(centre.x, 400.0);
    EXPECT_NEAR(centre.y, 263.62, 1e-5);
    // 216.38 as the single-precision value widened, not the double 216.38.
    EXPECT_DOUBLE_EQ(centre.y, 500.0 - 20.0 - static_cast<double>(216.38f));
    // The pointer tip of the frame model, (0, 0.62), scaled by the frame's 674 x 349.
    const QBTransform frame =
        board * QBRotationMatrix::scaling({PanoBoardLayout::kFrameWidth, PanoBoardLayout::kFrameHeight, 1.0});
    const QBVector3T<double> tip = frame * QBVector3T<double>(0, 0.62, 0);
    EXPECT_DOUBLE_EQ(tip.x, 400.0);
    EXPECT_NEAR(tip.y, 480.0, 1e-4);
    EXPECT_EQ(PanoBoardLayout::kFramePositions[4 * 3 + 1], 0.62f);
}

TEST(KMirrorBallPanoBoardLayout, NameAndTooltipSitInsideThePanoramasCorners)
{
    const struct {
        int width;
        int height;
        double nameX, nameY;
        double tooltipX, tooltipY;
    } cases[] = {
        {100, 20, -272, -150, 272, 150},
        // Integer divisions: (645 - 101) / 2 = 272, (320 - 21) / 2 = 149.
        {101, 21, -272, -149, 272, 149},
        {0, 0, -322, -160, 322, 160},
        // Wider than the board: the division truncates towards zero.
        {700, 330, 27, 5, -27, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const QBVector3T<double> name = PanoBoardLayout::nameOffset(c.width, c.height);
        const QBVector3T<double> tooltip = PanoBoardLayout::tooltipOffset(c.width, c.height);
        EXPECT_EQ(name.x, c.nameX);
        EXPECT_EQ(name.y, c.nameY);
        EXPECT_EQ(tooltip.x, c.tooltipX);
        EXPECT_EQ(tooltip.y, c.tooltipY);
    }
    // A 100 x 20 name's top-left corner.
    const QBVector3T<double> name = PanoBoardLayout::nameOffset(100, 20);
    EXPECT_EQ(name.x - 50, -322.0);
    EXPECT_EQ(name.y - 10, -160.0);
}

} // namespace
} // namespace tessaline::test
