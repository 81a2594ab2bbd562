/*
 * Checks the link between a solid body handle and the implementation object it holds, which points
 * back to its handle as owner. Copying must create a second implementation owned by the new
 * handle, while moving hands over the same one and re-aims its owner. A second test checks that
 * the box and frustum factories give correctly owned bodies of the expected volume, or no body
 * when there is nothing to build from.
 */
#include "solid/QBSolidBody.h"

#include "solid/QBSolidBodyImpl.h"
#include "support/BodyBuilder.h"
#include "support/SolidBodies.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::QBSolidBody;

TEST(QBSolidBody, ConstructionCopiesAndMovesAimTheOwnerAtTheHoldingHandle)
{
    QBSolidBody a = solidFromShape(cubeShape({0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(a.getImpl().getOwner(), &a);

    QBSolidBody copied(a);
    EXPECT_EQ(copied.getImpl().getOwner(), &copied);
    EXPECT_NE(&copied.getImpl(), &a.getImpl());
    EXPECT_EQ(a.getImpl().getOwner(), &a);

    QBSolidBody assigned;
    assigned = a;
    EXPECT_EQ(assigned.getImpl().getOwner(), &assigned);
    EXPECT_EQ(assigned.getTriangles().size(), a.getTriangles().size());

    // Taken before the move, so the later checks can tell that this very object was handed on and
    // not copied.
    const QBSolidBody::Impl* moving = &a.getImpl();
    QBSolidBody moveAssigned;
    moveAssigned = std::move(a);
    EXPECT_EQ(&moveAssigned.getImpl(), moving);
    EXPECT_EQ(moveAssigned.getImpl().getOwner(), &moveAssigned);

    QBSolidBody moveConstructed(std::move(moveAssigned));
    EXPECT_EQ(&moveConstructed.getImpl(), moving);
    EXPECT_EQ(moveConstructed.getImpl().getOwner(), &moveConstructed);

    // A moved-from handle may be assigned to again.
    a = moveConstructed;
    EXPECT_EQ(a.getImpl().getOwner(), &a);
    // A cube has 6 faces of 2 triangles each.
    EXPECT_EQ(a.getTriangles().size(), 12u);

    // Assignment to itself changes nothing.
    const QBSolidBody::Impl* before = &a.getImpl();
    // Through this reference both sides of the assignments below are the same handle, which must
    // keep its implementation.
    QBSolidBody& self = a;
    a = self;
    EXPECT_EQ(&a.getImpl(), before);
    a = std::move(self);
    EXPECT_EQ(&a.getImpl(), before);
    EXPECT_EQ(a.getImpl().getOwner(), &a);

    // Bodies kept in a growing vector follow their handles.
    std::vector<QBSolidBody> bodies;
    // No capacity is reserved, so growth relocates earlier elements, and an owner pointer that was
    // not re-aimed would point into released storage.
    for (int i = 0; i < 9; ++i) {
        bodies.push_back(moveConstructed);
    }
    for (const QBSolidBody& body : bodies) {
        EXPECT_EQ(body.getImpl().getOwner(), &body);
    }
}

TEST(QBSolidBody, FactoriesBuildFrustumsAndBoxes)
{
    const QBSolidBody box = QBSolidBody::createFromBox(QBBox({0, 0, 0}, {2, 3, 4}));
    EXPECT_EQ(box.getImpl().getOwner(), &box);
    EXPECT_NEAR(signedVolume(box.getTriangles()), 24.0, 1e-12);
    EXPECT_TRUE(box.getImpl().contains({1, 1, 1}));

    const QBSolidBody frustum =
        QBSolidBody::createFromFrustum(frustumPlanes(convexShape(cubeShape({-1, -1, -1}, {1, 1, 1}))));
    EXPECT_EQ(frustum.getImpl().getOwner(), &frustum);
    // The planes are those of a cube of edge 2, so the volume is 2 * 2 * 2 = 8.
    EXPECT_NEAR(signedVolume(frustum.getTriangles()), 8.0, 1e-12);

    // A default box and an empty plane list both leave the list of bodies empty, rather than
    // holding a body without faces.
    EXPECT_TRUE(QBSolidBody::createFromBox(QBBox()).getImpl().getBodies().empty());
    EXPECT_TRUE(QBSolidBody::createFromFrustum({}).getImpl().getBodies().empty());
}

} // namespace
