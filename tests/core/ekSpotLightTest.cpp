// The spot and directional lights' direction, which follows their rotation at each updateAll, and
// the spot light's copy.

#include "support/RecordingRenderer.h"
#include <tessaline/core/ekDirectionalLight.h>
#include <tessaline/core/ekLightBase.h>
#include <tessaline/core/ekSpotLight.h>

#include <common/QBVector3T.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::RecordingRenderer;
using V3 = QBVector3T<double>;
using V3f = QBVector3T<float>;

::testing::AssertionResult near(const V3f& actual, const V3f& expected)
{
    if (std::abs(actual.x - expected.x) > 1e-6f || std::abs(actual.y - expected.y) > 1e-6f ||
        std::abs(actual.z - expected.z) > 1e-6f) {
        return ::testing::AssertionFailure()
               << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs (" << expected.x << ", "
               << expected.y << ", " << expected.z << ")";
    }
    return ::testing::AssertionSuccess();
}

// The direction of either kind, and its setter, for one table over both.
template <typename Light>
void checkDirectionFollowsRotation(Light& light)
{
    light.setRotation(V3(90, 0, 0));
    EXPECT_EQ(light.getDirection(), V3f(0, 0, -1)) << "unchanged before updateAll";
    light.updateAll();
    // A quarter turn about x takes -z onto +y: the turned -z axis.
    EXPECT_TRUE(near(light.getDirection(), V3f(0, 1, 0)));
    EXPECT_TRUE(near(light.getDirection(), V3f(light.getTransform().rotateOnly(V3(0, 0, -1)))));

    light.setDirection(V3f(1, 0, 0));
    EXPECT_EQ(light.getDirection(), V3f(1, 0, 0));
    light.updateAll();
    EXPECT_TRUE(near(light.getDirection(), V3f(0, 1, 0))) << "the rotation wins at the next updateAll";
}

TEST(ekSpotLight, DirectionIsTheTurnedMinusZAxisAfterEachUpdateAll)
{
    RecordingRenderer renderer;
    ekSpotLight light(&renderer);
    checkDirectionFollowsRotation(light);
}

TEST(ekDirectionalLight, DirectionIsTheTurnedMinusZAxisAfterEachUpdateAll)
{
    RecordingRenderer renderer;
    ekDirectionalLight light(&renderer);
    checkDirectionFollowsRotation(light);
}

TEST(ekSpotLight, CopyKeepsItsAnglesAndDirection)
{
    RecordingRenderer renderer;
    ekSpotLight light(&renderer);
    light.setNodeName(L"Spot");
    light.setInnerAngle(20.0f);
    light.setOuterAngle(30.0f);
    light.setRotation(V3(0, 90, 0));
    light.updateAll();
    std::unique_ptr<ekSceneNode> node(light.onCopy());
    auto* copy = dynamic_cast<ekSpotLight*>(node.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getNodeName(), L"Spot_Copy");
    EXPECT_EQ(copy->getInnerAngle(), 20.0f);
    EXPECT_EQ(copy->getOuterAngle(), 30.0f);
    EXPECT_EQ(copy->getDirection(), light.getDirection());
    EXPECT_TRUE(near(copy->getDirection(), V3f(-1, 0, 0)));
    EXPECT_EQ(copy->getShader(), light.getShader());
    // A copy of the copy takes the suffix once more.
    std::unique_ptr<ekSceneNode> again(copy->onCopy());
    EXPECT_EQ(again->getNodeName(), L"Spot_Copy_Copy");
}

} // namespace
