/*
 * Checks how a mesh builds boxes, takes over faces, sorts them, answers rays, and poses, copies,
 * clears and loads them. Faces are created on the heap with their corners set, then handed to
 * addFace, which builds their planes. The corners hold world positions: updateAll moves them by
 * the new transform times the inverse of the last one, so the mesh has to remember the pose its
 * corners are in. Copying, clearing and loading must keep corners and remembered pose in step,
 * which the tests check by comparing corner lists. Face indices hold until a sort, and counting
 * edges or drawing can trigger one.
 */
#include "support/LogCapture.h"
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekMesh.h>
#include <tessaline/projectfile/SceneLoadRecords.h>

#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include "ViewMatrices.h"
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::nearVector;
using V3f = QBVector3T<float>;
using V3 = QBVector3T<double>;

// Returns a face that belongs to the caller until it is passed to addFace. No plane is built here,
// and corners running counter-clockwise give a normal that points at the viewer.
ekRenderTriangle* newTriangle(const V3f& a, const V3f& b, const V3f& c)
{
    auto* triangle = new ekRenderTriangle();
    triangle->getVertexAt(0)->position = a;
    triangle->getVertexAt(1)->position = b;
    triangle->getVertexAt(2)->position = c;
    return triangle;
}

// The square of side `size` in the plane z = `z`, counter-clockwise seen from +z, offset by x0.
ekRenderQuad* newSquare(float z, float size = 1.0f, float x0 = 0.0f)
{
    auto* quad = new ekRenderQuad();
    // The offset moves the square along x alone: z = 0, size 1 and x0 = 10 cover x from 10 to 11
    // and y from 0 to 1.
    const V3f corners[4] = {V3f(x0, 0, z), V3f(x0 + size, 0, z), V3f(x0 + size, size, z), V3f(x0, size, z)};
    for (int i = 0; i < 4; ++i) {
        quad->getVertexAt(i)->position = corners[i];
    }
    return quad;
}

// Every corner of every face, in list order.
std::vector<V3f> cornersOf(ekMesh& mesh)
{
    // Corners are not merged, so a box of six quads gives 24 entries for its 8 points. In a mesh
    // of quads, corner k of face f is entry 4 * f + k.
    std::vector<V3f> result;
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        ekFace* face = mesh.getFaceAt(f);
        for (int k = 0; k < face->getNumVerts(); ++k) {
            result.push_back(face->getVertexAt(k)->position);
        }
    }
    return result;
}

void expectCornersNear(const std::vector<V3f>& actual, const std::vector<V3f>& expected, double tolerance)
{
    // A size mismatch leaves this helper before the loop could read past the shorter list. The
    // calling test still goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(nearVector(actual[i], expected[i], tolerance));
    }
}

std::vector<V3f> transformed(const QBTransform& transform, const std::vector<V3f>& points)
{
    std::vector<V3f> result;
    for (const V3f& p : points) {
        // Applies the whole transform, translation included, as positions need. Directions go
        // through rotateOnly instead.
        result.push_back(transform * p);
    }
    return result;
}

TEST(ekMesh, StartsEmptyWithItsClassNameMasksAndColour)
{
    ekMesh mesh;
    EXPECT_EQ(mesh.getNumFaces(), 0);
    EXPECT_EQ(mesh.getNumEdges(), 0);
    EXPECT_FALSE(mesh.isSmoothed());
    EXPECT_FALSE(mesh.isConvex());
    EXPECT_EQ(mesh.getNodeClassName(), L"ekMesh");
    EXPECT_EQ(mesh.getTransformType(), 7);
    EXPECT_EQ(mesh.getSelectionType(), 15);
    EXPECT_EQ(mesh.getNodeColor(), QBVector4T<float>(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_TRUE(mesh.isVisible());
}

TEST(ekMesh, CreateBoxBuildsSixOutwardFacesInTheirOrder)
{
    ekMesh mesh;
    // Cell counts of 0 and -3 still give one cell along their axes, hence six faces. The sizes 2,
    // 4 and 6 put the sides at 1, 2 and 3 from the origin.
    mesh.createBox(0, -3, 1, 2, 4, 6);
    EXPECT_EQ(mesh.getNodeName(), L"Box");
    ASSERT_EQ(mesh.getNumFaces(), 6);

    // Seen from +z these corners run clockwise, so they are counter-clockwise from outside the z-
    // side and the normal comes out as (0, 0, -1).
    const std::array<V3f, 4> first = {V3f(-1, 2, -3), V3f(1, 2, -3), V3f(1, -2, -3), V3f(-1, -2, -3)};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mesh.getFaceAt(0)->getVertexAt(k)->position, first[static_cast<std::size_t>(k)]);
    }
    const V3 normals[6] = {V3(0, 0, -1), V3(0, 0, 1), V3(-1, 0, 0), V3(1, 0, 0), V3(0, -1, 0), V3(0, 1, 0)};
    const V3f centres[6] = {V3f(0, 0, -3), V3f(0, 0, 3),  V3f(-1, 0, 0),
                            V3f(1, 0, 0),  V3f(0, -2, 0), V3f(0, 2, 0)};
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        ekFace* face = mesh.getFaceAt(f);
        EXPECT_EQ(face->getNumVerts(), 4);
        EXPECT_EQ(face->getPlane()->getNormal(), normals[f]);
        EXPECT_EQ(*face->getCenter(), centres[f]);
        EXPECT_TRUE(face->isPlanar());
    }
    // The node box waits for updateBounds or updateAll.
    EXPECT_TRUE(mesh.getBoundingBox().isEmpty());
    mesh.updateBounds();
    // The expected box is that of the corners themselves, without the growth a face adds to its
    // own bounds.
    EXPECT_EQ(mesh.getBoundingBox(), QBBox(V3(-1, -2, -3), V3(1, 2, 3)));
}

TEST(ekMesh, SubdividedBoxCountsItsCellsAndEveryFacePointsOut)
{
    ekMesh mesh;
    mesh.createBox(2, 3, 4, 2, 3, 4);
    // Two sides each of 2 * 3, 3 * 4 and 2 * 4 cells: 2 * (6 + 12 + 8) = 52 faces. Neighbours
    // share neither corners nor edges, so both counts are 52 * 4 = 208.
    ASSERT_EQ(mesh.getNumFaces(), 52);
    EXPECT_EQ(mesh.getNumEdges(), 208);
    EXPECT_EQ(mesh.getNumVerts(), 208);

    double area = 0.0;
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        SCOPED_TRACE(f);
        ekFace* face = mesh.getFaceAt(f);
        const V3 centre(*face->getCenter());
        const V3& normal = face->getPlane()->getNormal();
        // The box is centred on the origin: an outward normal runs along the centre's offset.
        EXPECT_GT(normal.dot(centre), 0.0);
        EXPECT_NEAR(normal.length(), 1.0, 1e-12);
        // All cells are 1 x 1.
        const V3 a(face->getVertexAt(0)->position);
        const V3 b(face->getVertexAt(1)->position);
        const V3 d(face->getVertexAt(3)->position);
        // The cross product of two adjacent sides has the length of the cell's area. The sum of 52
        // confirms that the cells cover the surface with the right total size.
        area += (b - a).cross(d - a).length();
    }
    EXPECT_NEAR(area, 2.0 * (2 * 3 + 3 * 4 + 2 * 4), 1e-9);
}

TEST(ekMesh, AddFaceBuildsThePlaneAndIgnoresNullAndFacesAlreadyHeld)
{
    ekMesh mesh;
    ekRenderQuad* quad = newSquare(2.0f);
    mesh.addFace(quad);
    // newSquare builds no plane, so this normal and the edge's link to its face come from addFace.
    EXPECT_EQ(quad->getPlane()->getNormal(), V3(0, 0, 1));
    EXPECT_EQ(quad->getEdgeAt(3)->getFace(), quad);

    // Capturing starts after the first addFace, so the two messages belong to the refused calls.
    tessaline::test::LogCapture log;
    // A second entry for the same pointer would count and draw the face twice.
    mesh.addFace(quad);
    mesh.addFace(nullptr);
    EXPECT_EQ(log.texts().size(), 2u);
    EXPECT_EQ(mesh.getNumFaces(), 1);
    EXPECT_EQ(mesh.getFaceAt(0), quad);

    // Outside the list: null, logged.
    log.clear();
    EXPECT_EQ(mesh.getFaceAt(1), nullptr);
    EXPECT_EQ(static_cast<const ekMesh&>(mesh).getFaceAt(-1), nullptr);
    EXPECT_EQ(mesh.getInvFaceAt(0), nullptr);
    EXPECT_EQ(log.texts().size(), 3u);
}

TEST(ekMesh, DrawingAndCountingSortTrianglesFirst)
{
    ekMesh mesh;
    ekRenderQuad* quad = newSquare(0.0f);
    ekRenderTriangle* triangle = newTriangle(V3f(0, 0, 1), V3f(1, 0, 1), V3f(0, 1, 1));
    ekRenderQuad* secondQuad = newSquare(3.0f);
    mesh.addFace(quad);
    mesh.addFace(triangle);
    mesh.addFace(secondQuad);
    EXPECT_FALSE(mesh.isSorted());
    // getFaceAt does not sort: the quad added first is still at index 0 although a triangle
    // follows it.
    EXPECT_EQ(mesh.getFaceAt(0), quad);

    // Counting sorts the list as a side effect, so indices taken before this call may name other
    // faces afterwards. The pointers stay valid.
    EXPECT_EQ(mesh.getNumEdges(), 3 + 4 + 4);
    EXPECT_TRUE(mesh.isSorted());
    // Among quads the list order is kept.
    EXPECT_EQ(mesh.getFaceList(), (std::vector<ekFace*>{triangle, quad, secondQuad}));

    // Adding makes it unsorted again; the sort on demand puts the new triangle with the others.
    ekRenderTriangle* late = newTriangle(V3f(0, 0, 5), V3f(1, 0, 5), V3f(0, 1, 5));
    mesh.addFace(late);
    EXPECT_FALSE(mesh.isSorted());
    mesh.sortMesh();
    // The order within each kind is kept: the older triangle stays ahead of the late one, and the
    // quads stay as they were added.
    EXPECT_EQ(mesh.getFaceList(), (std::vector<ekFace*>{triangle, late, quad, secondQuad}));
}

TEST(ekMesh, RayTestTakesTheFirstFaceInListOrderNotTheNearest)
{
    ekMesh mesh;
    // A start value that no ray here can hit, so the comparison after the hit proves that the mesh
    // wrote the point.
    V3 hit(-1, -1, -1);
    // An empty mesh reports no hit.
    EXPECT_FALSE(mesh.intersectsRay(V3(0.5, 0.5, 10), V3(0, 0, -1), hit));

    mesh.addFace(newSquare(0.0f));
    mesh.addFace(newSquare(5.0f));
    EXPECT_TRUE(mesh.intersectsRay(V3(0.5, 0.5, 10), V3(0, 0, -1), hit));
    // Coming down from z = 10 the ray meets the square at z = 5 first, but the one at z = 0 was
    // added first and is the one reported.
    EXPECT_EQ(hit, V3(0.5, 0.5, 0));

    // A ray that misses both faces.
    EXPECT_FALSE(mesh.intersectsRay(V3(3, 3, 10), V3(0, 0, -1), hit));

    // A ray that passes beside the first face and through the second.
    ekMesh apart;
    // This square covers x from 10 to 11, so the ray at x = 0.5 passes it and the search goes on
    // to the next face.
    apart.addFace(newSquare(0.0f, 1.0f, 10.0f));
    apart.addFace(newSquare(5.0f));
    EXPECT_TRUE(apart.intersectsRay(V3(0.5, 0.5, 10), V3(0, 0, -1), hit));
    EXPECT_EQ(hit, V3(0.5, 0.5, 5));
}

TEST(ekMesh, InvertMeshFlipsEveryFace)
{
    ekMesh mesh;
    mesh.createBox(1, 1, 1, 2, 2, 2);
    mesh.invertMesh();
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        SCOPED_TRACE(f);
        ekFace* face = mesh.getFaceAt(f);
        // The box is centred on the origin, so an inward normal runs against the centre's offset.
        // For the z+ face: (0, 0, -1) dot (0, 0, 1) = -1.
        EXPECT_LT(face->getPlane()->getNormal().dot(V3(*face->getCenter())), 0.0);
    }
}

TEST(ekMesh, UpdateAllPosesLocalCornersAndThenReposesRelatively)
{
    ekMesh mesh;
    mesh.createBox(1, 1, 1, 2, 4, 6);
    // Taken before any pose is applied, so these are local corners. The expected positions below
    // are computed from them.
    const std::vector<V3f> local = cornersOf(mesh);

    mesh.setPosition(V3(10, -5, 2));
    mesh.setRotation(V3(0, 0, 90));
    // The first local corner (-1, 2, -3) turns by 90 degrees about z to (-2, -1, -3) and then
    // moves by the position to (8, -6, -1).
    mesh.updateAll();
    // Kept as a copy because the next pose replaces the mesh's transform, and the relative step
    // below needs the old one.
    const QBTransform first = mesh.getTransform();
    expectCornersNear(cornersOf(mesh), transformed(first, local), 1e-5);

    // Nothing changed: T * T^-1 leaves the corners where they are (not posed twice).
    mesh.updateAll();
    expectCornersNear(cornersOf(mesh), transformed(first, local), 1e-5);

    // A corner moved by hand in world coordinates travels with the next pose: T_new * T_old^-1.
    ekRenderVert* corner = mesh.getFaceAt(0)->getVertexAt(0);
    const V3f handMoved = corner->position + V3f(0, 0, 1);
    corner->position = handMoved;
    mesh.setRotation(V3(30, 0, 45));
    mesh.setScale(V3(2, 1, 1));
    mesh.updateAll();
    const QBTransform second = mesh.getTransform();
    // Read from right to left: take the corner out of the old pose, then put it into the new one.
    // The local shape is not needed, which is why a hand edit survives.
    const QBTransform relative = second * first.getInverse();
    EXPECT_TRUE(nearVector(corner->position, relative * handMoved, 1e-4));
    std::vector<V3f> expected = transformed(second, local);
    // Entry 0 is corner 0 of face 0, the one moved by hand. The other corners still equal their
    // local position under the new transform.
    expected[0] = relative * handMoved;
    expectCornersNear(cornersOf(mesh), expected, 1e-4);

    // Planes and the node box follow the corners: face 1 is the local z+ face.
    const V3 up = second.rotateOnly(V3(0, 0, 1)).normalized();
    EXPECT_TRUE(nearVector(mesh.getFaceAt(1)->getPlane()->getNormal(), up, 1e-6));
    EXPECT_TRUE(mesh.getBoundingBox().contains(*mesh.getFaceAt(3)->getBounds()));
}

TEST(ekMesh, CopyOfAMovedRotatedMeshCoincidesAndReposesLikeItsSource)
{
    ekMesh source;
    source.createBox(1, 2, 1, 2, 4, 6);
    source.setPosition(V3(3, -2, 5));
    source.setRotation(V3(10, 20, 30));
    source.setScale(V3(1, 2, 0.5));
    source.updateAll();
    // Sets bit 1 of one corner's flags, so that the check for cleared flags in the copy can fail.
    source.getFaceAt(2)->getVertexAt(1)->setSelected(true);

    // onCopy returns a new node that the caller has to delete. The cast below is a plain view of
    // it and owns nothing.
    std::unique_ptr<ekSceneNode> node(source.onCopy());
    auto* copy = dynamic_cast<ekMesh*>(node.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getNodeName(), L"Box_Copy");
    EXPECT_EQ(source.getNodeName(), L"Box");
    EXPECT_TRUE(copy->getTransform().equals(source.getTransform(), 1e-12));
    expectCornersNear(cornersOf(*copy), cornersOf(source), 1e-5);
    for (int f = 0; f < copy->getNumFaces(); ++f) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(copy->getFaceAt(f)->getVertexAt(k)->flags & 1u, 0u);
        }
        EXPECT_TRUE(nearVector(copy->getFaceAt(f)->getPlane()->getNormal(),
                               source.getFaceAt(f)->getPlane()->getNormal(), 1e-6));
    }

    // Both move to a new pose the same way.
    for (ekMesh* mesh : {&source, copy}) {
        mesh->setPosition(V3(-4, 1, 0));
        mesh->setRotation(V3(0, 45, 0));
        mesh->updateAll();
    }
    expectCornersNear(cornersOf(*copy), cornersOf(source), 1e-4);
}

TEST(ekMesh, CopyTakesEachFaceKindFromItsCornerCount)
{
    ekMesh source;
    source.addFace(newSquare(0.0f));
    source.addFace(newTriangle(V3f(0, 0, 1), V3f(1, 0, 1), V3f(0, 1, 1)));
    source.addFace(newSquare(2.0f));
    source.addFace(newTriangle(V3f(0, 0, 3), V3f(1, 0, 3), V3f(0, 1, 3)));
    source.addFace(newSquare(4.0f));
    source.setNodeName(L"Mixed");
    source.setNodeColor(QBVector4T<float>(1, 0, 0, 1));
    for (int f = 0; f < source.getNumFaces(); ++f) {
        source.getFaceAt(f)->getVertexAt(0)->setSelected(true);
    }
    source.updateAll();
    // Source and copy are compared index by index, so the mixed order must still be in place here.
    ASSERT_FALSE(source.isSorted());

    // Unsorted on purpose: the kinds follow each face, whatever the source's counts say.
    ekMesh copy;
    copy.copyFrom(source);
    ASSERT_EQ(copy.getNumFaces(), 5);
    // The corner count of each source face decides the kind of its copy, so quads and triangles
    // alternate just as they were added.
    const int expectedCounts[5] = {4, 3, 4, 3, 4};
    for (int f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(copy.getFaceAt(f)->getNumVerts(), expectedCounts[f]);
        EXPECT_EQ(copy.getFaceAt(f)->getVertexAt(0)->flags & 1u, 0u);
    }
    expectCornersNear(cornersOf(copy), cornersOf(source), 1e-6);
    EXPECT_EQ(copy.getNodeName(), L"Mixed_Copy");
    EXPECT_EQ(copy.getNodeColor(), QBVector4T<float>(1, 0, 0, 1));
    // Three quads and two triangles: 3 * 4 + 2 * 3 = 18. Counting sorts the copy, so it has to
    // come after the checks by index.
    EXPECT_EQ(copy.getNumEdges(), 18);

    // Into itself: nothing changes.
    copy.copyFrom(copy);
    EXPECT_EQ(copy.getNumFaces(), 5);
    EXPECT_EQ(copy.getNodeName(), L"Mixed_Copy");
}

TEST(ekMesh, CopyUnderAnAdditionalTransformStaysOnItsSource)
{
    ekMesh source;
    source.createBox(1, 1, 1, 1, 1, 1);
    // The extra translation is kept apart from the node's position. A copy that folded it into its
    // own position would fail the getPosition comparison even if its corners lay in the right
    // place.
    source.setAdditionalTransform(QBTransform::makeTranslation(V3(100, 0, 0)));
    source.setPosition(V3(1, 2, 3));
    source.updateAll();

    ekMesh copy;
    copy.copyFrom(source);
    EXPECT_EQ(copy.getPosition(), source.getPosition());
    EXPECT_EQ(copy.getTranslation(), source.getTranslation());
    expectCornersNear(cornersOf(copy), cornersOf(source), 1e-5);
}

TEST(ekMesh, ClearDeletesTheFacesAndResetsThePlacement)
{
    ekMesh mesh;
    mesh.createBox(1, 1, 1, 1, 1, 1);
    mesh.setPosition(V3(1, 1, 1));
    mesh.updateAll();
    // Makes sure there is a box to reset, otherwise the check after clear would prove nothing.
    ASSERT_FALSE(mesh.getBoundingBox().isEmpty());
    mesh.clear();
    EXPECT_EQ(mesh.getNumFaces(), 0);
    EXPECT_EQ(mesh.getNumEdges(), 0);
    EXPECT_TRUE(mesh.getBoundingBox().isEmpty());
    EXPECT_EQ(mesh.getPosition(), V3());
    // The transform has to go back to identity along with the faces. updateAll poses relative to
    // the last transform, so a leftover one would be taken out of corners that were never in it.
    EXPECT_EQ(mesh.getTransform(), QBTransform());
}

TEST(ekMesh, OnLoadAppliesTheRecordAndPosesItsFacesAfterThoseHeld)
{
    ekMesh mesh;
    ekRenderQuad* held = newSquare(-1.0f);
    mesh.addFace(held);

    MeshNode record;
    record.position = V3(0, 0, 10);
    record.rotation = V3(0, 0, 90);
    record.scale = V3(1, 1, 1);
    record.color = QBVector4T<float>(0.1f, 0.2f, 0.3f, 0.4f);
    record.visible = false;
    record.selected = true;
    record.smoothed = true;
    record.nodeName = L"Loaded";
    record.groupName = L"Group";
    ekRenderTriangle triangle;
    triangle.getVertexAt(0)->position = V3f(0, 0, 0);
    triangle.getVertexAt(1)->position = V3f(1, 0, 0);
    triangle.getVertexAt(2)->position = V3f(0, 1, 0);
    record.triangles.push_back(triangle);
    // This quad is not given to a mesh, so the test has to delete it. push_back stores a copy in
    // the record.
    const std::unique_ptr<ekRenderQuad> quad(newSquare(0.0f, 2.0f));
    record.quads.push_back(*quad);

    EXPECT_TRUE(mesh.onLoad(record));
    // The face already held stays first, then come the record's triangles and after them its
    // quads.
    ASSERT_EQ(mesh.getNumFaces(), 3);
    EXPECT_EQ(mesh.getFaceAt(0), held);
    EXPECT_EQ(mesh.getFaceAt(1)->getNumVerts(), 3);
    EXPECT_EQ(mesh.getFaceAt(2)->getNumVerts(), 4);
    // Rotated a quarter turn about z and lifted to z = 10.
    EXPECT_TRUE(nearVector(mesh.getFaceAt(1)->getVertexAt(1)->position, V3f(0, 1, 10), 1e-6));
    EXPECT_TRUE(nearVector(mesh.getFaceAt(2)->getVertexAt(2)->position, V3f(-2, 2, 10), 1e-6));
    EXPECT_TRUE(nearVector(mesh.getFaceAt(1)->getPlane()->getNormal(), V3(0, 0, 1), 1e-9));
    // The edge must name the mesh's own face. A link left over from the record's face would dangle
    // once the record is gone.
    EXPECT_EQ(mesh.getFaceAt(1)->getEdgeAt(0)->getFace(), mesh.getFaceAt(1));
    // The record keeps its own faces.
    EXPECT_EQ(record.triangles.front().getVertexAt(1)->position, V3f(1, 0, 0));

    EXPECT_EQ(mesh.getNodeColor(), record.color);
    EXPECT_FALSE(mesh.isVisible());
    EXPECT_TRUE(mesh.isSelected());
    EXPECT_TRUE(mesh.isSmoothed());
    EXPECT_EQ(mesh.getNodeName(), L"Loaded");
    EXPECT_EQ(mesh.getGroupName(), L"Group");

    // A record without faces still applies its placement and names.
    ekMesh empty;
    MeshNode bare;
    bare.position = V3(1, 2, 3);
    bare.scale = V3(1, 1, 1);
    bare.nodeName = L"Bare";
    bare.visible = true;
    // A record with no faces is not a failure: onLoad still returns true.
    EXPECT_TRUE(empty.onLoad(bare));
    EXPECT_EQ(empty.getNumFaces(), 0);
    EXPECT_EQ(empty.getTransform().getTranslation(), V3(1, 2, 3));
    EXPECT_EQ(empty.getNodeName(), L"Bare");
}

} // namespace
