#include <tessaline/core/ekFace.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Gives corner i the position (i, 10 i, 100 i) + offset and links edge i from corner i to corner
// (i + 1) mod n with the face as its face, as the plane computation leaves them.
void linkFace(ekFace& face, float offset)
{
    const int n = face.getNumVerts();
    for (int i = 0; i < n; ++i) {
        ekRenderVert corner;
        corner.position = QBVector3T<float>(float(i) + offset, 10.0f * float(i), 100.0f * float(i));
        corner.flags = static_cast<std::uint32_t>(i);
        face.setVertexAt(i, corner);
    }
    for (int i = 0; i < n; ++i) {
        ekEdge* edge = face.getEdgeAt(i);
        edge->set(face.getVertexAt(i), face.getVertexAt((i + 1) % n));
        edge->setFace(&face);
    }
}

// Every edge of face runs between face's own corners and names face, and the corner positions
// carry the given offset.
void expectLinkedToItself(ekFace& face, float offset)
{
    const int n = face.getNumVerts();
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const ekEdge* edge = face.getEdgeAt(i);
        EXPECT_EQ(edge->getP1(), face.getVertexAt(i));
        EXPECT_EQ(edge->getP2(), face.getVertexAt((i + 1) % n));
        EXPECT_EQ(edge->getFace(), &face);
        EXPECT_FLOAT_EQ(face.getVertexAt(i)->position.x, float(i) + offset);
    }
}

TEST(ekRenderTriangle, CopyPointsItsEdgesAtItsOwnCornersAndItself)
{
    ekRenderTriangle source;
    linkFace(source, 0.0f);
    source.setSelected(true);
    source.setVertexSelectionColor(2, QBVector4T<float>(1, 2, 3, 4));

    ekRenderTriangle copy(source);
    expectLinkedToItself(copy, 0.0f);
    EXPECT_TRUE(copy.isSelected());
    EXPECT_EQ(copy.getVertexSelectionColor(2), QBVector4T<float>(1, 2, 3, 4));
    EXPECT_EQ(copy.getEdgeAt(1)->getCenter(), source.getEdgeAt(1)->getCenter());

    ekRenderTriangle assigned;
    linkFace(assigned, 5.0f);
    assigned = source;
    expectLinkedToItself(assigned, 0.0f);
    // The source is untouched by both.
    expectLinkedToItself(source, 0.0f);
}

TEST(ekRenderQuad, CopyPointsItsEdgesAndItsHalvesEdgesAtTheirOwnCorners)
{
    ekRenderQuad source;
    linkFace(source, 0.0f);
    linkFace(*source.getTriangleAt(0), 0.0f);
    linkFace(*source.getTriangleAt(1), 0.0f);

    ekRenderQuad copy(source);
    ekRenderQuad assigned;
    assigned = source;
    for (ekRenderQuad* quad : {&copy, &assigned}) {
        expectLinkedToItself(*quad, 0.0f);
        expectLinkedToItself(*quad->getTriangleAt(0), 0.0f);
        expectLinkedToItself(*quad->getTriangleAt(1), 0.0f);
    }
}

TEST(ekRenderTriangle, EdgesStayWithTheirCornersWhenAListGrows)
{
    // A vector moves its elements to new storage as it grows; each face must carry its edges along.
    std::vector<ekRenderTriangle> faces;
    for (int i = 0; i < 40; ++i) {
        ekRenderTriangle face;
        linkFace(face, float(i));
        faces.push_back(face);
    }
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        expectLinkedToItself(faces[static_cast<std::size_t>(i)], float(i));
    }
}

} // namespace
