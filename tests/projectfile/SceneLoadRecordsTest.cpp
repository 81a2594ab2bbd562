/*
 * Checks the plain records that hold loaded scene data: their starting values and what happens
 * when they are copied or assigned. The first test builds records over storage filled with a
 * non-zero pattern, so a field without a starting value becomes visible. The others fill a source,
 * copy or assign it, then change one side and look at the other, which shows whether the two share
 * data. Tag trees and meshes get tests of their own, since one nests records inside itself and the
 * other holds pointers into its own parts.
 */
#include "projectfile/FreshRecord.h"
#include <tessaline/projectfile/SceneLoadRecords.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::withFreshRecord;

// Each record type gets its own call, and each check compares fields with the value the
// constructor must give them. When a field is added to one of these records, add it here too,
// because nothing else in this test would notice it unset.
TEST(SceneLoadRecords, DefaultConstructionLeavesNoFieldUnset)
{
    withFreshRecord<VoxelTreeNode>([](const VoxelTreeNode& r) {
        // The flags are joined into one condition, so a failure says that some flag is set but not
        // which one.
        EXPECT_FALSE(r.visible || r.registered || r.selected || r.hasRGB || r.hasNormals || r.hasIntensity ||
                     r.filledFromFile || r.normalizeIntensity || r.isLidarData);
        EXPECT_EQ(r.color, QBVector4T<float>());
        EXPECT_EQ(r.position, QBVector3T<double>());
        EXPECT_EQ(r.rotation, QBVector3T<double>());
        EXPECT_EQ(r.scale, QBVector3T<double>());
        EXPECT_EQ(r.numPoints, 0u);
        // The comparison is exact for a reason: a float left with the 0xA5 bytes is about
        // -2.9e-16, which a check with a tolerance could take for zero.
        EXPECT_EQ(r.maxIntensity, 0.0f);
        EXPECT_EQ(r.minIntensity, 0.0f);
        EXPECT_EQ(r.rangeImageWidth, 0);
        EXPECT_EQ(r.rangeImageHeight, 0);
        EXPECT_TRUE(r.nodeName.empty() && r.groupName.empty() && r.path.empty() && r.relativePath.empty() &&
                    r.id.empty() && r.lidarClassification.empty());
    });
    withFreshRecord<CameraNode>([](const CameraNode& r) {
        EXPECT_EQ(r.orientation, QBQuaternion());
        EXPECT_EQ(r.center, QBVector3T<double>());
        EXPECT_EQ(r.distance, 0.0);
        EXPECT_FALSE(r.orthographic || r.visible);
        EXPECT_TRUE(r.nodeName.empty());
        EXPECT_EQ(r.nearPlane, 0.0);
        EXPECT_EQ(r.farPlane, 0.0);
        EXPECT_EQ(r.fieldOfView, 0.0);
        EXPECT_EQ(r.upAxis, 0);
    });
    withFreshRecord<LimitBoxNode>([](const LimitBoxNode& r) {
        // Reaches the vertices through both levels, so a face beyond the first that was left unset
        // is found as well.
        for (const FaceNode& face : r.faces) {
            for (const QBVector3T<float>& vertex : face.vertices) {
                EXPECT_EQ(vertex, QBVector3T<float>());
            }
        }
        EXPECT_FALSE(r.visible || r.firstTime);
        EXPECT_TRUE(r.nodeName.empty());
    });
    withFreshRecord<MeshNode>([](const MeshNode& r) {
        EXPECT_EQ(r.position, QBVector3T<double>());
        EXPECT_EQ(r.color, QBVector4T<float>());
        EXPECT_FALSE(r.selected || r.visible || r.smoothed);
        EXPECT_TRUE(r.triangles.empty() && r.quads.empty() && r.nodeName.empty() && r.groupName.empty());
    });
    withFreshRecord<VirtualScanNode>([](const VirtualScanNode& r) {
        for (double value : r.values) {
            EXPECT_EQ(value, 0.0);
        }
    });
    withFreshRecord<ColorRampIndexNode>([](const ColorRampIndexNode& r) {
        EXPECT_EQ(r.red, 0.0f);
        EXPECT_EQ(r.green, 0.0f);
        EXPECT_EQ(r.blue, 0.0f);
        EXPECT_FALSE(r.solid);
        EXPECT_EQ(r.position, 0.0f);
    });
    withFreshRecord<ColorRampNode>([](const ColorRampNode& r) {
        EXPECT_EQ(r.interpolation, 0);
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.labelRounding, 0);
        EXPECT_EQ(r.intensityRangeStart, 0.0);
        EXPECT_EQ(r.intensityRangeEnd, 0.0);
        EXPECT_EQ(r.elevationRangeStart, 0.0);
        EXPECT_EQ(r.elevationRangeEnd, 0.0);
        EXPECT_EQ(r.rangeMax, 0.0);
        EXPECT_EQ(r.rangeMin, 0.0);
        EXPECT_EQ(r.displayMode, 0);
        EXPECT_EQ(r.isFixedStyle, 0);
        EXPECT_TRUE(r.name.empty() && r.colors.empty() && r.labels.empty());
    });
}

TEST(SceneLoadRecords, ScanRecordCopyOwnsItsTextsAndClassList)
{
    VoxelTreeNode source;
    source.path = L"/scans/a.scan";
    source.id = L"{scan-a}";
    // Larger than 32 bits can hold (the limit is 4294967295), so a copy that narrowed the count
    // would give a different number below.
    source.numPoints = 1234567890123ull;
    source.lidarClassification = {2, 6, 9};

    VoxelTreeNode copy(source);
    // Changes the copy in three ways: it grows the list, overwrites an element already there and
    // extends a text. If the buffers were shared, at least the overwritten element would show in
    // the source.
    copy.lidarClassification.push_back(17);
    copy.lidarClassification[0] = 3;
    copy.path += L".moved";
    EXPECT_EQ(source.lidarClassification, (std::vector<std::uint16_t>{2, 6, 9}));
    EXPECT_EQ(source.path, L"/scans/a.scan");
    EXPECT_EQ(copy.id, L"{scan-a}");
    EXPECT_EQ(copy.numPoints, 1234567890123ull);

    VoxelTreeNode assigned;
    // The target starts with an entry of its own, so the assignment has to replace a list.
    // Clearing the target afterwards must leave the source's three entries alone.
    assigned.lidarClassification = {1};
    assigned = source;
    assigned.lidarClassification.clear();
    EXPECT_EQ(source.lidarClassification.size(), 3u);
}

// Gives each camera field a value other than its starting one, so a field that a copy skips keeps
// its default and fails. Copy construction and assignment are separate operations and go through
// the same checks.
TEST(SceneLoadRecords, ActiveViewportCopiesItsCameraFieldForField)
{
    ActiveViewportNode source;
    source.camera.orientation = QBQuaternion(0.5, {0.5, -0.5, 0.5});
    source.camera.center = {1, 2, 3};
    source.camera.distance = 42.5;
    source.camera.orthographic = true;
    source.camera.visible = true;
    source.camera.nodeName = L"Camera 1";
    source.camera.nearPlane = 0.1;
    source.camera.farPlane = 5000;
    source.camera.fieldOfView = 45;
    source.camera.upAxis = 2;

    ActiveViewportNode copy(source);
    ActiveViewportNode assigned;
    assigned = source;
    for (const ActiveViewportNode* node : {&copy, &assigned}) {
        const CameraNode& camera = node->camera;
        EXPECT_EQ(camera.orientation, source.camera.orientation);
        EXPECT_EQ(camera.center, source.camera.center);
        EXPECT_EQ(camera.distance, 42.5);
        EXPECT_TRUE(camera.orthographic);
        EXPECT_TRUE(camera.visible);
        EXPECT_EQ(camera.nodeName, L"Camera 1");
        EXPECT_EQ(camera.nearPlane, 0.1);
        EXPECT_EQ(camera.farPlane, 5000.0);
        EXPECT_EQ(camera.fieldOfView, 45.0);
        EXPECT_EQ(camera.upAxis, 2);
    }
    // Writes into the text in place, without assigning a new one, so a character buffer shared
    // with the source would be changed there too.
    copy.camera.nodeName[0] = L'X';
    EXPECT_EQ(source.camera.nodeName, L"Camera 1");
}

// root -> "a" -> "b" -> "c", with a sibling "a2" of "a".
TagTypeNode makeTagTree()
{
    TagTypeNode c;
    c.name = L"c";
    TagTypeNode b;
    b.name = L"b";
    // Children are held by value and push_back stores a copy, so the tree has to be built from the
    // deepest node up. A change to c after this line would not reach the tree.
    b.children.push_back(c);
    TagTypeNode a;
    a.name = L"a";
    a.children.push_back(b);
    TagTypeNode a2;
    a2.name = L"a2";
    TagTypeNode root;
    root.name = L"root";
    root.children.push_back(a);
    root.children.push_back(a2);
    return root;
}

TEST(SceneLoadRecords, TagTypeCopyOwnsEveryDepth)
{
    const TagTypeNode source = makeTagTree();
    TagTypeNode copy(source);
    // Follows the first child three times, root to "a" to "b" to "c", and changes the copy at its
    // deepest level. A copy that was deep at the top but shared further down would alter the
    // source here.
    TagTypeNode& deepest = copy.children.front().children.front().children.front();
    ASSERT_EQ(deepest.name, L"c");
    deepest.name = L"changed";
    deepest.children.emplace_back();

    const TagTypeNode& sourceDeepest = source.children.front().children.front().children.front();
    EXPECT_EQ(sourceDeepest.name, L"c");
    EXPECT_TRUE(sourceDeepest.children.empty());
    EXPECT_EQ(source.children.back().name, L"a2");
}

TEST(SceneLoadRecords, TagTypeTakesOneOfItsOwnDescendants)
{
    TagTypeNode node = makeTagTree();
    // The right-hand side lives inside the list that this assignment replaces. Its content has to
    // be secured before the old children are released, or the assignment would read a destroyed
    // node.
    node = node.children.front();
    EXPECT_EQ(node.name, L"a");
    // The root had two children and "a" has one, so a size of 1 shows that the sibling "a2" is
    // gone and that nothing was appended.
    ASSERT_EQ(node.children.size(), 1u);
    EXPECT_EQ(node.children.front().name, L"b");
    EXPECT_EQ(node.children.front().children.front().name, L"c");

    // Assigning through a reference to the node itself must leave the whole tree as it was, down
    // to "c".
    TagTypeNode& self = node;
    node = self;
    EXPECT_EQ(node.children.front().children.front().name, L"c");
}

// An edge points at corners and at a face, here those of its own triangle. A copy that took over
// the pointer values would still point into the source, so copying a triangle has to aim them at
// the new object.
TEST(SceneLoadRecords, MeshCopyKeepsEachFaceLinkedToItsOwnCorners)
{
    MeshNode source;
    source.nodeName = L"mesh";
    for (int i = 0; i < 3; ++i) {
        ekRenderTriangle triangle;
        ekRenderVert corner;
        corner.position.x = float(i);
        triangle.setVertexAt(0, corner);
        triangle.getEdgeAt(0)->set(triangle.getVertexAt(0), triangle.getVertexAt(1));
        triangle.getEdgeAt(0)->setFace(&triangle);
        // Stores a copy of a local triangle that ends with this pass of the loop. The stored edge
        // may not keep the local addresses, and the same holds each time the growing vector moves
        // its elements to new storage.
        source.triangles.push_back(triangle);
    }
    source.quads.emplace_back();

    MeshNode copy(source);
    ASSERT_EQ(copy.triangles.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ekRenderTriangle& triangle = copy.triangles[static_cast<std::size_t>(i)];
        // Compares addresses inside the copied vector, so links to the source mesh fail even
        // though the corner values would be equal.
        EXPECT_EQ(triangle.getEdgeAt(0)->getP1(), triangle.getVertexAt(0));
        EXPECT_EQ(triangle.getEdgeAt(0)->getFace(), &triangle);
        EXPECT_EQ(triangle.getVertexAt(0)->position.x, float(i));
    }
    EXPECT_EQ(copy.quads.size(), 1u);
}

} // namespace
