/*
 * Checks the behaviour of the scene node base class through a minimal concrete subclass. Position,
 * rotation and scale reach the node's transform when buildTransform() runs, so the transform tests
 * set them first and build afterwards. A build also stores the inverse of the transform that was
 * current before it, which is why some tests build twice. Rotation keeps a history, since whole
 * turns are counted from one call to the next, so those tests use a fresh node or a planned
 * sequence of angles.
 */
#include "support/LogCapture.h"
#include <tessaline/core/QBVisibleItem.h>
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekSceneNode.h>

#include <common/QBBox.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>

#include "ViewMatrices.h"
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

namespace Engine = Marvane::Tessaline::SDK::Engine;
using Engine::ekCamera;
using Engine::ekSceneNode;
using tessaline::test::nearVector;
using V3 = QBVector3T<double>;

// The smallest concrete node: the base's behaviour with the pure operations filled in.
class TestNode : public ekSceneNode {
public:
    // The two constructors leave different starting states: without a parent argument the node is
    // visible with scale 1, with one it is hidden with scale 0.
    TestNode() = default;
    explicit TestNode(ekSceneNode* parent) : ekSceneNode(parent) {}

    // The draw operations ignore their arguments and answer 0, so the tests need no renderer.
    int onDrawViewport(const ekCamera*, Engine::ekHardwareRenderer*, int) override { return 0; }
    int onDrawRender(const ekCamera*, Engine::ekHardwareRenderer*, int) override { return 0; }
    // The caller owns the returned node. It is default-constructed first and then overwritten by
    // copyFrom(), so a member that copyFrom() left out would show its default value in the copy.
    ekSceneNode* onCopy() override
    {
        auto* copy = new TestNode();
        copy->copyFrom(*this);
        return copy;
    }
    void updateAll() override { buildTransform(); }
    // Lets a test give the node a class name other than the base's "ekSceneNode", so that a copied
    // name can be told from a default one.
    void renameClass(const std::wstring& name) { setNodeClassName(name); }
};

// The other two components keep the vector's default, which the rotation test expects to be zero:
// axisVector(1, 350) is (0, 350, 0).
V3 axisVector(int axis, double value)
{
    V3 v;
    v[axis] = value;
    return v;
}

// Axis 0 is x and 1 is y; other values fall through to z.
int revolution(const ekSceneNode& node, int axis)
{
    return axis == 0 ? node.getRevolutionX() : (axis == 1 ? node.getRevolutionY() : node.getRevolutionZ());
}

TEST(ekSceneNode, DefaultNodeIsVisibleUnscaledWithARandomSelectionColour)
{
    TestNode node;
    EXPECT_TRUE(node.isVisible());
    EXPECT_FALSE(node.isSelected());
    EXPECT_EQ(node.getScale(), V3(1, 1, 1));
    EXPECT_EQ(node.getTransform(), QBTransform());
    EXPECT_EQ(node.getInvTransform(), QBTransform());
    EXPECT_EQ(node.getAdditionalTransform(), QBTransform());
    // TestNode sets no name of its own, so the one given by the base constructor is seen.
    EXPECT_EQ(node.getNodeClassName(), L"ekSceneNode");
    EXPECT_EQ(node.getRefCount(), 0);
    EXPECT_TRUE(node.getBoundingBox().isEmpty());
    EXPECT_EQ(node.getParent(), nullptr);
    EXPECT_EQ(node.getChildren(), nullptr);
    EXPECT_EQ(node.getNumChildren(), 0);
    EXPECT_EQ(node.getNumFaces(), 0);
    EXPECT_EQ(node.getFaceAt(0), nullptr);
    const QBVector4T<float>& c = node.getSelectionColor();
    // The colour is random, so a range is checked for red, green and blue; alpha is fixed at 1.
    for (float component : {c.x, c.y, c.z}) {
        EXPECT_GE(component, 0.2f);
        EXPECT_LE(component, 0.8f);
    }
    EXPECT_EQ(c.w, 1.0f);

    // Visibility is reached through the project-level interface.
    Marvane::Orvalis::Project::QBVisibleItem& item = node;
    item.setVisible(false);
    EXPECT_FALSE(node.isVisible());
}

TEST(ekSceneNode, ParentConstructorStartsHiddenWithZeroScale)
{
    TestNode parent;
    TestNode child(&parent);
    EXPECT_EQ(child.getParent(), &parent);
    // A node made this way cannot be hit by a ray until it is made visible, because hidden nodes
    // are skipped there. Its scale has to be set too, as zero would collapse its geometry to a
    // point.
    EXPECT_FALSE(child.isVisible());
    EXPECT_EQ(child.getScale(), V3(0, 0, 0));
    EXPECT_EQ(child.getDrawMode(), 0);
    EXPECT_EQ(child.getNodeClassName(), L"ekSceneNode");
    EXPECT_EQ(child.getSelectionColor().w, 0.0f);
}

TEST(ekSceneNode, RotationCountsWholeTurnsAcrossTheSeamOnEachAxis)
{
    struct Step {
        double angle;
        // The angle reported back, which includes the turns: 10 degrees after one upward crossing
        // is 10 + 360 = 370.
        double stored;
        int turns;
    };
    // 300 -> 350 -> 10 -> 20 -> 350: the step 350 -> 10 crosses 360 upwards, 20 -> 350 back.
    const Step steps[] = {{300, 300, 0}, {350, 350, 0}, {10, 370, 1}, {20, 380, 1}, {350, 350, 0}};
    // Turns accumulate in the node, so a new node is used for each axis.
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        TestNode node;
        for (const Step& step : steps) {
            node.setRotation(axisVector(axis, step.angle));
            EXPECT_DOUBLE_EQ(node.getRotation()[axis], step.stored) << "after " << step.angle;
            EXPECT_EQ(revolution(node, axis), step.turns) << "after " << step.angle;
            // A crossing on one axis must not change the angle or the turn count of the other two.
            for (int other = 0; other < 3; ++other) {
                if (other != axis) {
                    EXPECT_EQ(node.getRotation()[other], 0.0);
                    EXPECT_EQ(revolution(node, other), 0);
                }
            }
        }
        // The rotation before the last call, wrapped: 380 -> 20.
        EXPECT_DOUBLE_EQ(node.getPreviousRotation()[axis], 20.0);
    }
}

TEST(ekSceneNode, OnlyStepsBetweenTheSeamsOuterBandsCount)
{
    struct Row {
        // Cut to whole degrees before the comparison: 315.9 becomes 315, which is not above 315,
        // while 44.9 becomes 44 and is below 45.
        double from;
        // Compared in single precision, where 44.9999999999 rounds to 45 and so is no longer below
        // 45.
        double to;
        // An upward crossing adds 360, so 44 is stored as 404; a downward one subtracts it, so 316
        // is stored as -44.
        double stored;
        int turns;
    };
    // The old angle is taken in whole degrees above 315 or below 45, the new one in float.
    const Row rows[] = {
        {316, 44, 404, 1},
        {315.9, 10, 10, 0},                     // whole degree 315
        {350, 44.9999999999, 44.9999999999, 0}, // 45 in float
        {44.9, 316, -44, -1},
        {45, 350, 350, 0},
        {350, 315.5, 315.5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.from << " -> " << row.to);
        TestNode node;
        // A new node stands at 0, inside the lower band, so going straight to 316 or 350 would
        // already count as a turn. Passing through 180, which is in neither band, makes row.from a
        // plain start.
        node.setRotation(V3(0, 0, 180));
        node.setRotation(V3(0, 0, row.from));
        // The expected values assume a count of zero before the step under test, so the row is
        // given up if that does not hold.
        ASSERT_EQ(node.getRevolutionZ(), 0);
        node.setRotation(V3(0, 0, row.to));
        EXPECT_DOUBLE_EQ(node.getRotation().z, row.stored);
        EXPECT_EQ(node.getRevolutionZ(), row.turns);
    }
}

TEST(ekSceneNode, FirstRotationTo350CountsAsCrossingZeroDownwards)
{
    TestNode node;
    // The unset rotation of 0 lies in the lower band and 350 in the upper, so this is read as a
    // step back over zero: 350 - 360 = -10 with turn count -1.
    node.setRotation(V3(350, 0, 0));
    EXPECT_DOUBLE_EQ(node.getRotation().x, -10.0);
    EXPECT_EQ(node.getRevolutionX(), -1);
}

TEST(ekSceneNode, RotationWrapsIntoOneTurn)
{
    TestNode node;
    // -90 wraps to 270, which is below the upper band, so no turn is counted. 720 reduces to 0,
    // and the tiny 0.0005 is stored as exactly 0.
    node.setRotation(V3(-90, 720, 0.0005));
    EXPECT_EQ(node.getRotation(), V3(270, 0, 0));
    EXPECT_EQ(node.getRevolutionX(), 0);
    EXPECT_EQ(node.getRevolutionY(), 0);
    EXPECT_EQ(node.getRevolutionZ(), 0);
}

TEST(ekSceneNode, NonFiniteAnglesBecomeZeroAndHugeOnesReduceAtOnce)
{
    const double inf = std::numeric_limits<double>::infinity();
    TestNode node;
    // Finite, non-zero angles first, so that the next call has a previous rotation that can be
    // told from the default.
    node.setRotation(V3(30, 40, 50));
    node.setRotation(V3(inf, std::numeric_limits<double>::quiet_NaN(), -inf));
    EXPECT_EQ(node.getRotation(), V3(0, 0, 0));
    EXPECT_EQ(node.getPreviousRotation(), V3(30, 40, 50));

    // Subtracting 360 from 3.7e299 changes nothing, so a stepwise reduction would never end.
    node.setRotation(V3(3.7e299, -3.7e299, 0));
    const double expected = std::fmod(3.7e299, 360.0);
    // Keeps the comparison clear of remainders near zero, which may be stored as 0 as in the test
    // above.
    ASSERT_GT(expected, 1.0);
    EXPECT_DOUBLE_EQ(node.getRotation().x, expected);
    // A negative angle leaves a negative remainder, which is brought into range by adding one
    // turn.
    EXPECT_DOUBLE_EQ(node.getRotation().y, 360.0 - expected);
    for (double angle : {node.getRotation().x, node.getRotation().y}) {
        EXPECT_GE(angle, 0.0);
        EXPECT_LT(angle, 360.0);
    }
}

TEST(ekSceneNode, ScaleBelowTheMinimumIsRaisedToIt)
{
    TestNode node;
    // Components are limited one by one and by value, not by magnitude: -1 becomes 0.0001, not 1,
    // and the valid 2 is kept.
    node.setScale(V3(0, -1, 2));
    EXPECT_EQ(node.getScale(), V3(0.0001, 0.0001, 2));
    // A component exactly at the minimum is kept, while a positive one below it is raised.
    node.setScale(V3(0.0001, 0.5, 1e-300));
    EXPECT_EQ(node.getScale(), V3(0.0001, 0.5, 0.0001));
}

TEST(ekSceneNode, BuildTransformKeepsTheInverseOfThePreviousTransform)
{
    TestNode node;
    node.setPosition(V3(1, 2, 3));
    node.setRotation(V3(0, 0, 90));
    node.setScale(V3(2, 2, 2));
    node.buildTransform();
    // The transform before the call was the identity.
    EXPECT_TRUE(node.getInvTransform().equals(QBTransform(), 1e-15));
    const QBTransform first(QBRotationMatrix(V3(0, 0, 90), V3(2, 2, 2)), V3(1, 2, 3));
    EXPECT_TRUE(node.getTransform().equals(first, 1e-12));
    // Scale comes first, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0), then (0, 2,
    // 0), then (1, 4, 3).
    EXPECT_TRUE(nearVector(node.getTransform() * V3(1, 0, 0), V3(1, 4, 3), 1e-12));

    // A second call without changes: the inverse is now that of the current transform.
    node.buildTransform();
    EXPECT_TRUE(node.getInvTransform().equals(first.getInverse(), 1e-12));
    EXPECT_TRUE(nearVector(node.getInvTransform() * V3(1, 4, 3), V3(1, 0, 0), 1e-12));

    // A moved node carries world-space geometry from the old placement to the new one.
    const V3 worldPoint = node.getTransform() * V3(0.5, 0, 0);
    node.setPosition(V3(10, 0, 0));
    node.buildTransform();
    // The point stands at (1, 3, 3) in the old placement. The stored inverse takes it back to
    // (0.5, 0, 0), and the new transform puts that at (10, 1, 0).
    EXPECT_TRUE(nearVector(node.getTransform() * (node.getInvTransform() * worldPoint), V3(10, 1, 0), 1e-12));
}

TEST(ekSceneNode, AdditionalTransformGoesInFrontOfTheNodesOwn)
{
    TestNode node;
    // rotZ() takes radians, so this is a quarter turn, whereas setRotation() takes degrees.
    const QBTransform additional(QBRotationMatrix::rotZ(std::acos(-1.0) / 2), V3(100, 0, 0));
    node.setPosition(V3(1, 0, 0));
    node.setAdditionalTransform(additional);
    // The translation follows at once; the transform only on the next build.
    EXPECT_TRUE(nearVector(node.getTranslation(), V3(100, 1, 0), 1e-12));
    EXPECT_EQ(node.getTransform(), QBTransform());

    // Rotated by the additional transform, (2, 0, 0) becomes (0, 2, 0), and its offset of 100
    // along x gives (100, 2, 0).
    node.setPosition(V3(2, 0, 0));
    EXPECT_TRUE(nearVector(node.getTranslation(), V3(100, 2, 0), 1e-12));
    node.setRotation(V3(0, 0, 90));
    node.buildTransform();
    // Own transform: rotate (1, 0, 0) to (0, 1, 0), move to (2, 1, 0); then the additional one.
    EXPECT_TRUE(nearVector(node.getTransform() * V3(1, 0, 0), V3(99, 2, 0), 1e-12));
    EXPECT_TRUE(nearVector(node.getTranslation(), V3(100, 2, 0), 1e-12));

    // The real transform leaves the additional one out and is taken relative to the origin given.
    const QBTransform real = node.getRealTransform(V3(2, 0, 0));
    // The node's own transform takes (1, 0, 0) to (2, 1, 0); less the origin (2, 0, 0) that leaves
    // (0, 1, 0).
    EXPECT_TRUE(nearVector(real * V3(1, 0, 0), V3(0, 1, 0), 1e-12));
}

TEST(ekSceneNode, ResetTransformsKeepsTranslationTurnsAndPreviousRotation)
{
    TestNode node;
    node.setAdditionalTransform(QBTransform::makeTranslation(V3(5, 0, 0)));
    node.setPosition(V3(1, 2, 3));
    node.setRotation(V3(300, 0, 0));
    node.setRotation(V3(350, 0, 0));
    node.setRotation(V3(10, 0, 0)); // 370: one turn
    node.setScale(V3(3, 3, 3));
    node.buildTransform();
    // After the first build the stored inverse is still the identity. The second makes it differ,
    // so the reset has something to clear.
    node.buildTransform();

    node.resetTransforms();
    EXPECT_EQ(node.getPosition(), V3(0, 0, 0));
    EXPECT_EQ(node.getScale(), V3(1, 1, 1));
    EXPECT_EQ(node.getRotation(), V3(0, 0, 0));
    EXPECT_EQ(node.getTransform(), QBTransform());
    EXPECT_EQ(node.getInvTransform(), QBTransform());
    EXPECT_EQ(node.getAdditionalTransform(), QBTransform());
    // Still the sum of the additional offset (5, 0, 0) and the position (1, 2, 3), although both
    // of those are now reset. A reader of the translation sees the old place after a reset.
    EXPECT_EQ(node.getTranslation(), V3(6, 2, 3));
    // The count no longer matches the stored rotation, which is 0 at this point.
    EXPECT_EQ(node.getRevolutionX(), 1);
    EXPECT_DOUBLE_EQ(node.getPreviousRotation().x, 350.0);
}

TEST(ekSceneNode, RayHitsTheFirstSideInOrderNotTheNearest)
{
    struct Row {
        const char* what;
        V3 origin;
        V3 direction;
        bool hits;
        // The expected output argument, which is checked on a miss as well as on a hit.
        V3 hit;
    };
    // Unit box about the origin; sides in order x = min, x = max, y = min, y = max, z = min, z = max.
    const Row rows[] = {
        {"from -x: the nearest side is also the first", V3(-5, 0, 0), V3(1, 0, 0), true, V3(-0.5, 0, 0)},
        {"from +x: the far side x = min comes first", V3(5, 0, 0), V3(-1, 0, 0), true, V3(-0.5, 0, 0)},
        {"from +y: y = min", V3(0, 5, 0), V3(0, -1, 0), true, V3(0, -0.5, 0)},
        {"from inside: x = min lies behind", V3(0, 0, 0), V3(1, 0, 0), true, V3(0.5, 0, 0)},
        {"a grazing ray within the tolerance", V3(-5, 0.505, 0), V3(1, 0, 0), true, V3(-0.5, 0.505, 0)},
        // The miss leaves the last meeting point computed (x = max, outside the box).
        {"past the box", V3(5, 5, 0), V3(-1, 0, 0), false, V3(0.5, 5, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestNode node;
        node.setBounds(QBBox(V3(-0.5, -0.5, -0.5), V3(0.5, 0.5, 0.5)));
        // A value that no row expects, so an output left unwritten would be noticed.
        V3 hit(-99, -99, -99);
        // From (5, 0, 0) towards -x, the side x = max at distance 4.5 is nearer than x = min at
        // 5.5, yet x = min is tested first and accepted. The hit is therefore not fit for sorting
        // by depth.
        EXPECT_EQ(node.intersectsRay(row.origin, row.direction, hit), row.hits);
        EXPECT_TRUE(nearVector(hit, row.hit, 1e-12));
    }
}

TEST(ekSceneNode, RayMissesHiddenNodesAndEmptyBoxes)
{
    const V3 origin(-5, 0, 0);
    const V3 direction(1, 0, 0);
    V3 hit;
    TestNode hidden;
    hidden.setBounds(QBBox(V3(-1, -1, -1), V3(1, 1, 1)));
    hidden.setVisible(false);
    // The ray passes straight through this box, so the hidden state alone causes the miss.
    EXPECT_FALSE(hidden.intersectsRay(origin, direction, hit));

    TestNode empty;
    EXPECT_FALSE(empty.intersectsRay(origin, direction, hit));
    // A box inside out by more than the tolerance stays empty when grown.
    empty.setBounds(QBBox(V3(1, -1, -1), V3(-1, 1, 1)));
    EXPECT_FALSE(empty.intersectsRay(origin, direction, hit));
}

TEST(ekSceneNode, FrustumTestAsksTheCamerasFrustumForVisibleNodesOnly)
{
    ekCamera camera;
    // Looking down -z from the origin: near 1, far 11.
    camera.setFromMatrices(tessaline::test::perspective(-1, 1, -1, 1, 1, 11), QBTransform());
    TestNode node;
    // The box spans depths 4.5 to 5.5 on the view axis, well between the near and far planes.
    node.setBounds(QBBox(V3(-0.5, -0.5, -5.5), V3(0.5, 0.5, -4.5)));
    EXPECT_EQ(node.isInCameraFrustum(&camera), 1);
    node.setVisible(false);
    EXPECT_EQ(node.isInCameraFrustum(&camera), 0);

    node.setVisible(true);
    // The same box mirrored behind the camera.
    node.setBounds(QBBox(V3(-0.5, -0.5, 4.5), V3(0.5, 0.5, 5.5)));
    EXPECT_EQ(node.isInCameraFrustum(&camera), 0);

    // Created before the call with the null camera, so that its message is captured.
    tessaline::test::LogCapture log;
    EXPECT_EQ(node.isInCameraFrustum(nullptr), 0);
    EXPECT_TRUE(log.contains(L"Error --> ekSceneNode::isInCameraFrustum(): expected a camera, got null"));
}

TEST(ekSceneNode, CopiesTakeEveryMemberButTheChildrenAndOwnTheirNames)
{
    TestNode parent;
    // The source gets values that a new node does not have, such as being hidden and a reference
    // count of 3, so that members missed by a copy show up.
    TestNode source;
    int data = 7;
    source.setCoordinateSystemChanged(true);
    source.setCoordinateSystem(L"EPSG:32610");
    source.setPosition(V3(1, 2, 3));
    source.setRotation(V3(350, 0, 0));
    source.setScale(V3(2, 3, 4));
    source.setBounds(QBBox(V3(0, 0, 0), V3(1, 1, 1)));
    source.buildTransform();
    // The second build gives the inverse a value other than the identity, so that copying it is
    // really tested.
    source.buildTransform();
    source.setTransformType(7);
    source.setSelectionType(15);
    source.setSelected(true);
    source.setHovered(true);
    source.setUserData(&data, sizeof data);
    source.setSelectionColor({0.1f, 0.2f, 0.3f, 0.4f});
    source.setNodeColor({0.5f, 0.6f, 0.7f, 0.8f});
    source.setProcessed(true);
    source.setVisible(false);
    source.setDirty(true);
    source.setRegistered(true);
    source.setFrozen(true);
    source.setDrawMode(2);
    source.setNodeName(L"scan");
    source.setGroupName(L"group");
    source.renameClass(L"Derived");
    source.setDistanceFromCam(4.5f);
    source.setRefCount(3);

    // Shared by both ways of copying, onCopy() and assignment, so that they are held to the same
    // result.
    const auto check = [&](const ekSceneNode& copy) {
        EXPECT_TRUE(copy.getCoordinateSystemChanged());
        EXPECT_EQ(copy.getCoordinateSystem(), L"EPSG:32610");
        EXPECT_EQ(copy.getPosition(), source.getPosition());
        // The stored form of 350 set on a new node: one turn down, so -10 with count -1.
        EXPECT_EQ(copy.getRotation(), V3(-10, 0, 0));
        EXPECT_EQ(copy.getRevolutionX(), -1);
        EXPECT_EQ(copy.getPreviousRotation(), source.getPreviousRotation());
        EXPECT_EQ(copy.getScale(), V3(2, 3, 4));
        EXPECT_EQ(copy.getTranslation(), source.getTranslation());
        EXPECT_EQ(copy.getBoundingBox(), source.getBoundingBox());
        EXPECT_EQ(copy.getTransform(), source.getTransform());
        EXPECT_EQ(copy.getInvTransform(), source.getInvTransform());
        EXPECT_EQ(copy.getTransformType(), 7);
        EXPECT_EQ(copy.getSelectionType(), 15);
        EXPECT_TRUE(copy.isSelected());
        EXPECT_TRUE(copy.isHovered());
        // The address is copied, not the data behind it, so source and copies refer to the same
        // integer.
        EXPECT_EQ(copy.getUserData(), &data);
        EXPECT_EQ(copy.getNumBytes(), static_cast<int>(sizeof data));
        EXPECT_EQ(copy.getSelectionColor().y, 0.2f);
        EXPECT_EQ(copy.getNodeColor().w, 0.8f);
        EXPECT_TRUE(copy.isProcessed());
        EXPECT_FALSE(copy.isVisible());
        EXPECT_TRUE(copy.getDirty());
        EXPECT_TRUE(copy.getRegistered());
        EXPECT_TRUE(copy.isFrozen());
        EXPECT_EQ(copy.getDrawMode(), 2);
        EXPECT_EQ(copy.getNodeName(), L"scan");
        EXPECT_EQ(copy.getGroupName(), L"group");
        EXPECT_EQ(copy.getNodeClassName(), L"Derived");
        EXPECT_EQ(copy.getDistanceFromCam(), 4.5f);
        // The count comes along from the source and does not start again at zero.
        EXPECT_EQ(copy.getRefCount(), 3);
        EXPECT_EQ(copy.getNumChildren(), 0);
    };

    std::unique_ptr<ekSceneNode> copied(source.onCopy());
    ASSERT_NE(copied, nullptr);
    check(*copied);

    // Built with a parent so that the check below can tell that assignment replaces it with the
    // source's null parent.
    TestNode assigned(&parent);
    assigned = source;
    check(assigned);
    EXPECT_EQ(assigned.getParent(), nullptr);

    // Each node keeps its own strings.
    copied->setNodeName(L"other");
    assigned.setCoordinateSystem(L"EPSG:4326");
    EXPECT_EQ(source.getNodeName(), L"scan");
    EXPECT_EQ(source.getCoordinateSystem(), L"EPSG:32610");
}

TEST(ekSceneNode, MasksAreTestedBitwise)
{
    TestNode node;
    node.setTransformType(1);
    node.addTransformType(4);
    EXPECT_EQ(node.getTransformType(), 5);
    // The answer is the set of shared bits, not 0 or 1: 5 & 6 is 4. Callers may test it for
    // non-zero but not compare it with 1.
    EXPECT_EQ(node.isTransformAllowed(6), 4);
    EXPECT_EQ(node.isTransformAllowed(2), 0);
    node.setSelectionType(2);
    node.addSelectionType(8);
    // The mask is 2 | 8 = 10, and all of it lies within 15.
    EXPECT_EQ(node.isSelectionAllowed(15), 10);
    // Setting replaces the whole mask, whereas adding merges into it, so bit 2 is gone afterwards.
    node.setSelectionType(1);
    EXPECT_EQ(node.isSelectionAllowed(2), 0);
}

} // namespace
