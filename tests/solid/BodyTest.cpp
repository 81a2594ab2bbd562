/*
 * Checks Body as the owner of linked faces, vertices, surfaces and curves, and PointerArray as the
 * storage behind its auxiliary cache. Most tests build a small solid with buildBody, run one
 * operation on it and then compare raw fields and pointers, while isConsistent checks the links
 * between entities. Surfaces, curves and extra vertices made with new are hung on a body's lists
 * and are not deleted by the tests. Several checks only show a leak under the sanitizer lane. The
 * tests share no state, and the random ones use fixed seeds, so a failing round can be repeated
 * with the same build.
 */
#include "solid/modeler/Body.h"

#include "solid/modeler/Curve.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Surface.h"
#include "solid/modeler/Vertex.h"
#include "solid/modeler/VertexSurfaceData.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

// Attribute kinds for tests: the modeler never makes surfaces or curves itself, but carries them.
struct TestSurface : Surface {
    explicit TestSurface(int id) : id(id) {}
    // Only the id is passed on, so the clone's list link has to be set by whoever copies the list.
    // The id is what lets the copy test tell which original a clone came from.
    Surface* clone() const override { return new TestSurface(id); }
    int id;
};

struct TestCurve : Curve {
    explicit TestCurve(int id) : id(id) {}
    Curve* clone() const override { return new TestCurve(id); }
    int id;
};

// The empty box has its lower bounds at 1e30 and its upper bounds at -1e30, so the first point
// taken in by a min and max pass replaces all six values. Moving from a body and clearing it must
// both restore exactly this state.
void expectEmpty(const Body& body)
{
    EXPECT_EQ(body.flags, 0u);
    EXPECT_EQ(body.faces, nullptr);
    EXPECT_EQ(body.vertices, nullptr);
    EXPECT_EQ(body.surfaces, nullptr);
    EXPECT_EQ(body.curves, nullptr);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(body.cachedBox[axis], 1e30);
        EXPECT_EQ(body.cachedBox[axis + 3], -1e30);
    }
}

TEST(Body, NewBodyIsEmptyAndCachesTheInvertedBoxOfNoVertices)
{
    Body body;
    expectEmpty(body);
    const double* box = body.boundingBox(1e-5);
    EXPECT_EQ(box, body.cachedBox);
    // Doubles near 1e30 are about 1.4e14 apart, so 1e30 - 1e-5 rounds back to 1e30. That is why an
    // exact comparison works here.
    EXPECT_EQ(box[0], 1e30 - 1e-5);
    EXPECT_EQ(box[5], -1e30 + 1e-5);
    EXPECT_NE(body.flags & EntityFlags::kBodyDerivedValid, 0u);
}

TEST(Body, BoundingBoxKeepsTheFirstToleranceUntilInvalidated)
{
    Body body;
    buildBody(body, cubeShape({1, 2, 3}, {4, 5, 6}));
    const double* box = body.boundingBox(1e-5);
    // The values are copied out because box points into the body's own cache. Comparing through
    // the pointer after the next call would compare the cache with itself.
    const double first[6] = {box[0], box[1], box[2], box[3], box[4], box[5]};
    EXPECT_DOUBLE_EQ(first[0], 1 - 1e-5);
    EXPECT_DOUBLE_EQ(first[4], 5 + 1e-5);
    box = body.boundingBox(0.5);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(box[i], first[i]) << i;
    }
    // Moving a vertex does not show until the body is invalidated.
    body.vertices->point.x = -10;
    EXPECT_EQ(body.boundingBox(1e-5)[0], first[0]);
    body.invalidate();
    EXPECT_EQ(body.flags & EntityFlags::kBodyDerivedValid, 0u);
    box = body.boundingBox(0.5);
    // With the cache invalidated, both the moved vertex and the new tolerance take effect: -10 -
    // 0.5 = -10.5 for the lowest x, and 6 + 0.5 = 6.5 for the highest z.
    EXPECT_DOUBLE_EQ(box[0], -10.5);
    EXPECT_DOUBLE_EQ(box[5], 6.5);
}

TEST(Body, MoveTakesEverythingAndLeavesTheSourceReset)
{
    Body source;
    buildBody(source, cubeShape());
    // This assignment replaces all flags, so it must come before boundingBox, which adds the
    // derived-valid bit. The value saved below then holds both bits, and the move has to carry
    // both.
    source.flags = EntityFlags::kBodyNegated;
    source.boundingBox(1e-5);
    Face* const faces = source.faces;
    Vertex* const vertices = source.vertices;
    const std::uint32_t flags = source.flags;

    Body moved(std::move(source));
    expectEmpty(source);
    EXPECT_EQ(moved.faces, faces);
    EXPECT_EQ(moved.vertices, vertices);
    EXPECT_EQ(moved.flags, flags);
    EXPECT_DOUBLE_EQ(moved.cachedBox[3], 1 + 1e-5);

    // Assignment deletes what the target held (the sanitizer lane sees a leak otherwise).
    Body target;
    buildBody(target, tetrahedronShape());
    target = std::move(moved);
    expectEmpty(moved);
    EXPECT_EQ(target.faces, faces);
    EXPECT_TRUE(isConsistent(target));

    // Going through a reference makes source and target the same object. An assignment that
    // deleted the target's contents first would lose the six faces it is about to take.
    Body& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.faces, faces);
    EXPECT_EQ(target.faceCount(), 6u);
}

TEST(Body, ClearWithoutDeletionOnlyForgets)
{
    Body body;
    buildBody(body, cubeShape());
    Body owner;
    // The second body takes over the same lists so that they still have an owner once body forgets
    // them. Both bodies hold them only until clear(false); if body still held them at the end of
    // the test, they would be deleted twice.
    owner.faces = body.faces;
    owner.vertices = body.vertices;
    body.clear(false);
    expectEmpty(body);
    EXPECT_EQ(owner.faceCount(), 6u);
    EXPECT_TRUE(isConsistent(owner));
}

// A random body: cubes and prisms, some sharing a segment so rings of four occur, with random
// flags and colours on faces and edges.
BodyShape randomShape(std::mt19937& random)
{
    std::uniform_int_distribution<int> sides(3, 9);
    std::uniform_real_distribution<double> coordinate(-5, 5);
    BodyShape shape = prismShape(regularPolygon(sides(random), 1 + std::abs(coordinate(random))), 0, 2);
    // The lower x is drawn below 5 and the upper x is fixed at 6, so the cube is always more than
    // 1 long and always has the edge at x = 6 that the optional second cube meets.
    shape = combined(shape, cubeShape({coordinate(random), 0, 0}, {6, 1, 1}));
    if (random() % 2 == 0) {
        // A second cube meeting the first along its edge x = 6, y = 1 shares that segment.
        shape = combined(shape, cubeShape({6, 1, 0}, {7, 2, 1}));
    }
    return withSharedPoints(shape);
}

// Varied values on each face and edge make a copy that skips a field, or pairs the wrong entities,
// show up as a mismatch. Flags are limited to the two lowest bits.
void scatterMarks(Body& body, std::mt19937& random)
{
    for (Face* f : facesOf(body)) {
        f->color = random() % 5;
        f->data = random();
        f->flags = random() % 4;
        for (Edge* e : loopOf(f)) {
            e->color = random() % 7;
            e->flags = random() % 4;
        }
    }
}

TEST(Body, CopyIntoIsStructurallyTheSameAndSharesNothing)
{
    std::mt19937 random(5);
    for (int round = 0; round < 30; ++round) {
        const BodyShape shape = randomShape(random);
        Body source;
        // With whole-segment rings, the edge the two cubes share has a ring of four.
        buildBody(source, shape, round % 2 == 0 ? Pairing::Manifold : Pairing::WholeSegment);
        scatterMarks(source, random);
        source.flags = random() % 4;

        Body copy;
        buildBody(copy, tetrahedronShape()); // whatever the target held is replaced
        source.copyInto(copy);
        ASSERT_TRUE(isConsistent(copy));
        EXPECT_EQ(copy.flags, source.flags);

        const std::vector<Vertex*> sourceVertices = verticesOf(source);
        const std::vector<Vertex*> copyVertices = verticesOf(copy);
        ASSERT_EQ(copyVertices.size(), sourceVertices.size());
        // Vertices are compared index by index, so the copy must keep the list order as well as
        // the points. The same holds for faces, and for the edges within each loop.
        for (std::size_t i = 0; i < sourceVertices.size(); ++i) {
            EXPECT_EQ(copyVertices[i]->point, sourceVertices[i]->point);
            EXPECT_NE(copyVertices[i], sourceVertices[i]);
        }

        const std::vector<Face*> sourceFaces = facesOf(source);
        const std::vector<Face*> copyFaces = facesOf(copy);
        ASSERT_EQ(copyFaces.size(), sourceFaces.size());
        // Filled over all faces before any ring is checked, because an edge's partner may belong
        // to a face that comes later in the list.
        std::map<const Edge*, const Edge*> copyOf;
        // Gathers the source's vertices, faces and edges in one set. The source stays alive
        // throughout, so its addresses cannot be reused by the copy, and a match below means real
        // sharing.
        std::set<const Entity*> sourceEntities(sourceVertices.begin(), sourceVertices.end());
        sourceEntities.insert(sourceFaces.begin(), sourceFaces.end());
        for (std::size_t f = 0; f < sourceFaces.size(); ++f) {
            EXPECT_EQ(copyFaces[f]->color, sourceFaces[f]->color);
            EXPECT_EQ(copyFaces[f]->data, sourceFaces[f]->data);
            // Face flags are not carried over, even though scatterMarks set them. Edge flags,
            // checked below, are.
            EXPECT_EQ(copyFaces[f]->flags, 0u);
            const std::vector<Edge*> sourceLoop = loopOf(sourceFaces[f]);
            const std::vector<Edge*> copyLoop = loopOf(copyFaces[f]);
            ASSERT_EQ(copyLoop.size(), sourceLoop.size());
            for (std::size_t i = 0; i < sourceLoop.size(); ++i) {
                EXPECT_EQ(copyLoop[i]->vertex->point, sourceLoop[i]->vertex->point);
                EXPECT_EQ(copyLoop[i]->flags, sourceLoop[i]->flags);
                EXPECT_EQ(copyLoop[i]->color, sourceLoop[i]->color);
                EXPECT_EQ(copyLoop[i]->ringSize(), sourceLoop[i]->ringSize());
                copyOf[sourceLoop[i]] = copyLoop[i];
                sourceEntities.insert(sourceLoop[i]);
            }
        }
        // The same rings, member for member.
        for (const auto& [original, duplicate] : copyOf) {
            // The order within a ring may differ, so membership is tested instead of equal partner
            // pointers. Each duplicate lies in the ring of its partner's duplicate, which puts a
            // whole source ring into one copied ring; as the ring sizes were found equal, the
            // members are the same.
            EXPECT_TRUE(duplicate->isInRingOf(copyOf.at(original->partner)));
        }
        for (Vertex* v : copyVertices) {
            EXPECT_EQ(sourceEntities.count(v), 0u);
        }
        for (const Edge* e : edgesOf(copy)) {
            EXPECT_EQ(sourceEntities.count(e), 0u);
        }
        // The source itself is unchanged apart from its working fields.
        EXPECT_TRUE(isConsistent(source));
    }
}

TEST(Body, CopyOfTwoSidedQuadrilateral)
{
    Body body;
    // One constructor call makes both sides: two faces back to back, with eight directed edges
    // over four shared vertices. The new face belongs to the body, so the returned pointer is not
    // kept.
    new Face({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, &body);
    Body copy;
    body.copyInto(copy);
    EXPECT_TRUE(isConsistent(copy));
    EXPECT_EQ(copy.faceCount(), 2u);
    EXPECT_EQ(copy.vertexCount(), 4u);
    const std::vector<Edge*> edges = edgesOf(copy);
    EXPECT_EQ(edges.size(), 8u);
    for (const Edge* e : edges) {
        EXPECT_EQ(e->ringSize(), 2u);
        EXPECT_NE(e->partner->face, e->face);
        // Partners run in opposite directions: if e goes from A to B, its partner starts at B,
        // which is also where e->next starts.
        EXPECT_EQ(e->partner->vertex, e->next->vertex);
    }
    // Copying onto itself changes nothing.
    body.copyInto(body);
    EXPECT_EQ(body.faceCount(), 2u);
    EXPECT_TRUE(isConsistent(body));
}

TEST(Body, CopyClonesSurfacesAndCurvesAndRedirectsReferences)
{
    Body body;
    const BuiltBody built = buildBody(body, cubeShape());
    auto* first = new TestSurface(1);
    auto* second = new TestSurface(2);
    body.surfaces = first;
    first->next = second;
    auto* curve = new TestCurve(9);
    body.curves = curve;
    // The face refers to the second surface on purpose. A copy that pointed every reference at the
    // head of the cloned list would go unnoticed if the first one were used.
    built.faces[0]->surface = second;
    built.faces[0]->edges->curve = curve;
    built.vertices[0]->surfaceData = new VertexSurfaceData(second, {0, 0, 1});

    Body copy;
    body.copyInto(copy);
    ASSERT_NE(copy.surfaces, nullptr);
    ASSERT_NE(copy.surfaces->next, nullptr);
    EXPECT_EQ(static_cast<TestSurface*>(copy.surfaces)->id, 1);
    EXPECT_EQ(static_cast<TestSurface*>(copy.surfaces->next)->id, 2);
    EXPECT_EQ(copy.faces->surface, copy.surfaces->next);
    EXPECT_EQ(copy.faces->edges->curve, copy.curves);
    EXPECT_NE(copy.curves, curve);
    ASSERT_NE(copy.vertices->surfaceData, nullptr);
    EXPECT_EQ(copy.vertices->surfaceData->surface, copy.surfaces->next);
    EXPECT_EQ(copy.vertices->surfaceData->normal, Vector3(0, 0, 1));
}

TEST(Body, PurgeDeletesWhatNothingReferences)
{
    Body body;
    const BuiltBody built = buildBody(body, cubeShape());
    auto* used = new TestSurface(1);
    auto* unused = new TestSurface(2);
    body.surfaces = used;
    used->next = unused;
    auto* usedCurve = new TestCurve(1);
    auto* unusedCurve = new TestCurve(2);
    // The unused curve sits at the head of its list, while the unused surface sits at the tail.
    // Purging therefore has to move the body's head pointer in one case and end the list earlier
    // in the other.
    body.curves = unusedCurve;
    unusedCurve->next = usedCurve;
    built.faces[2]->surface = used;
    built.faces[2]->edges->curve = usedCurve;
    // Vertex 0's data: kept (used surface), dropped (unused surface), kept (no surface).
    Vertex* v0 = built.vertices[0];
    v0->surfaceData = new VertexSurfaceData(used, {1, 0, 0});
    v0->surfaceData->next = new VertexSurfaceData(unused, {0, 1, 0});
    v0->surfaceData->next->next = new VertexSurfaceData(nullptr, {0, 0, 1});
    // Brings the vertex count to nine, and the purge must bring it back to the cube's eight.
    new Vertex({9, 9, 9}, &body); // referenced by no edge

    body.purge();
    EXPECT_EQ(body.vertexCount(), 8u);
    EXPECT_EQ(body.surfaces, used);
    EXPECT_EQ(used->next, nullptr);
    EXPECT_EQ(body.curves, usedCurve);
    EXPECT_EQ(usedCurve->next, nullptr);
    // Survivors relinked in reversed order.
    ASSERT_NE(v0->surfaceData, nullptr);
    // The normals identify the nodes. The list was used surface, unused surface, no surface; with
    // the middle one dropped and the rest reversed, the node without a surface comes first.
    EXPECT_EQ(v0->surfaceData->normal, Vector3(0, 0, 1));
    ASSERT_NE(v0->surfaceData->next, nullptr);
    EXPECT_EQ(v0->surfaceData->next->surface, used);
    EXPECT_EQ(v0->surfaceData->next->next, nullptr);
    for (const Vertex* v : verticesOf(body)) {
        EXPECT_EQ(v->flags & EntityFlags::kPurgeMark, 0u);
    }
    EXPECT_EQ(used->flags & EntityFlags::kPurgeMark, 0u);
    EXPECT_TRUE(isConsistent(body));
}

TEST(Body, PurgeAfterDeletingEveryFaceRemovesEveryVertex)
{
    Body body;
    buildBody(body, cubeShape());
    while (body.faces != nullptr) {
        Face* f = body.faces;
        // The edges go first, while the face is still valid. The head is then moved on before the
        // delete, because f->next cannot be read afterwards. The vertices stay behind with no edge
        // referring to them.
        f->deleteEdges();
        body.faces = f->next;
        delete f;
    }
    body.purge();
    EXPECT_EQ(body.vertices, nullptr);
}

TEST(Body, MarkCoplanarEdgesMarksSeamsBetweenCoplanarFacesOnTheSameSurface)
{
    Body body;
    const BuiltBody built = buildBody(body, splitBoxShape());
    for (Edge* e : edgesOf(body)) {
        // Set on every edge beforehand, so the check below proves that the pass clears old marks
        // and does not merely leave them unset.
        e->flags |= EntityFlags::kEdgeApproximating; // cleared by the pass
    }
    body.markCoplanarEdges();
    int removable = 0;
    for (const Edge* e : edgesOf(body)) {
        EXPECT_EQ(e->flags & EntityFlags::kEdgeApproximating, 0u);
        if ((e->flags & EntityFlags::kEdgeRemovable) != 0) {
            ++removable;
            const bool seam = (e->face == built.faces[1] && e->partner->face == built.faces[2]) ||
                              (e->face == built.faces[2] && e->partner->face == built.faces[1]);
            EXPECT_TRUE(seam);
        }
    }
    // The seam is one segment but two directed edges, one in each face, and both are marked.
    EXPECT_EQ(removable, 2);

    // Faces on different surfaces are not merged, so their seam is not removable.
    auto* s = new TestSurface(1);
    body.surfaces = s;
    built.faces[1]->surface = s;
    body.markCoplanarEdges();
    for (const Edge* e : edgesOf(body)) {
        // The previous call left both seam edges removable, so this also checks that a new pass
        // withdraws marks that no longer apply.
        EXPECT_EQ(e->flags & EntityFlags::kEdgeMarks, 0u);
    }
}

TEST(PointerArray, InlineSlotsThenHeapAndBack)
{
    PointerArray array;
    EXPECT_EQ(array.getCapacity(), 0u);
    // Only the addresses of these elements are used; their values are never read.
    int values[10];
    for (int i = 0; i < 4; ++i) {
        array.append(&values[i]);
    }
    EXPECT_TRUE(array.usesInlineSlots());
    EXPECT_EQ(array.getCapacity(), 4u);
    array.append(&values[4]); // grows to max(floor(1.5 * 5), 8) = 8
    EXPECT_FALSE(array.usesInlineSlots());
    EXPECT_EQ(array.getCapacity(), 8u);
    EXPECT_EQ(array.at(4), &values[4]);
    EXPECT_EQ(array.at(5), nullptr);

    PointerArray moved(std::move(array));
    EXPECT_EQ(moved.size(), 5u);
    EXPECT_EQ(array.size(), 0u);
    moved.resize(3); // back into the inline slots
    EXPECT_TRUE(moved.usesInlineSlots());
    EXPECT_EQ(moved.getCapacity(), 4u);
    EXPECT_EQ(moved.size(), 4u); // cut to the capacity; slot 3 is now null
    EXPECT_EQ(moved.at(2), &values[2]);
    EXPECT_EQ(moved.at(3), nullptr);
    moved.append(&values[9]); // the trailing null is dropped first
    // Had the trailing null counted as an element, the pointer would have gone to slot 4, past the
    // four inline slots. Instead the size drops from 4 to 3 and returns to 4.
    EXPECT_EQ(moved.at(3), &values[9]);

    // Inline slots are part of the object itself, so this move has to carry the elements across
    // one by one, unlike the earlier move of a heap block.
    PointerArray inlineMoved(std::move(moved));
    EXPECT_TRUE(inlineMoved.usesInlineSlots());
    EXPECT_EQ(inlineMoved.at(0), &values[0]);
    inlineMoved.resize(0);
    EXPECT_EQ(inlineMoved.getCapacity(), 0u);
    EXPECT_EQ(inlineMoved.size(), 0u);
}

TEST(Body, InvalidateReleasesTheArraysTheAuxiliaryCacheOwns)
{
    Body body;
    // Six entries exceed the four inline slots, so the cache's own storage is on the heap as well
    // as the arrays it holds.
    for (int i = 0; i < 6; ++i) {
        auto* owned = new PointerArray();
        // The inner array holds the address of the body, which lives on the stack. Releasing the
        // cache must delete the inner arrays but never what they point to.
        owned->append(&body);
        body.auxiliaryCache.append(owned);
    }
    body.invalidate(); // a leak here shows in the sanitizer lane
    EXPECT_EQ(body.auxiliaryCache.size(), 0u);
    body.auxiliaryCache.append(new PointerArray());
    // The destructor releases it too.
}

} // namespace
