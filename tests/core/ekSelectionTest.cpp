// The scene-node selection set: membership of the four lists, the bounds around what is selected,
// the clearing operations and the copy buffer.

#include "support/LogCapture.h"
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekSceneNode.h>
#include <tessaline/core/ekSelection.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using V3 = QBVector3T<double>;
using V3f = QBVector3T<float>;

// A node with a box of its own choosing.
class BoxNode : public ekSceneNode {
public:
    // Sets no bounds, so the node's box stays empty; the copy buffer test depends on that.
    BoxNode() = default;
    BoxNode(const V3& minimum, const V3& maximum) { setBounds(QBBox(minimum, maximum)); }
    int onDrawViewport(const ekCamera*, ekHardwareRenderer*, int) override { return 0; }
    int onDrawRender(const ekCamera*, ekHardwareRenderer*, int) override { return 0; }
    // Null is enough here, because the selection's copy buffer lists the selected nodes
    // themselves.
    ekSceneNode* onCopy() override { return nullptr; }
    void updateAll() override { buildTransform(); }
};

// The caller keeps ownership, while a selection holds the plain pointer, so the triangle has to
// live as long as it is listed. calculatePlane() comes last because the plane is taken from the
// corners.
std::unique_ptr<ekRenderTriangle> triangleAt(const V3f& a, const V3f& b, const V3f& c)
{
    auto triangle = std::make_unique<ekRenderTriangle>();
    triangle->getVertexAt(0)->position = a;
    triangle->getVertexAt(1)->position = b;
    triangle->getVertexAt(2)->position = c;
    triangle->calculatePlane();
    return triangle;
}

ekRenderVert vertexAt(const V3f& p)
{
    ekRenderVert vertex;
    vertex.position = p;
    return vertex;
}

::testing::AssertionResult boxIs(const QBBox& box, const V3& minimum, const V3& maximum,
                                 double tolerance = 1e-6)
{
    // The default tolerance leaves room for corners stored in single precision. A tolerance of 0.0
    // demands exact equality, as the copy test does.
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::abs(box.getMin()[i] - minimum[i]) > tolerance ||
            std::abs(box.getMax()[i] - maximum[i]) > tolerance) {
            // Prints the box actually found, since a bare false would not show which side is off.
            return ::testing::AssertionFailure()
                   << "box (" << box.getMin().x << ", " << box.getMin().y << ", " << box.getMin().z
                   << ") .. (" << box.getMax().x << ", " << box.getMax().y << ", " << box.getMax().z << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// One item of each kind, each with a known place: node box (0..1)^3, a face near x = 10, an edge
// from (0, 20, 0) to (0, 21, 0) and a vertex at (0, 0, -5).
struct Items {
    BoxNode node{V3(0, 0, 0), V3(1, 1, 1)};
    std::unique_ptr<ekRenderTriangle> face = triangleAt(V3f(10, 0, 0), V3f(11, 0, 0), V3f(10, 1, 0));
    ekRenderVert edgeStart = vertexAt(V3f(0, 20, 0));
    ekRenderVert edgeEnd = vertexAt(V3f(0, 21, 0));
    // Built from the addresses of the two vertices above, which must therefore be declared before
    // it. An Items object should stay where it is, because a copied or moved edge would still
    // refer to the old vertices.
    ekEdge edge{&edgeStart, &edgeEnd};
    ekRenderVert vertex = vertexAt(V3f(0, 0, -5));

    // Lists the items without marking them: adding does not touch an item's own selected flag, so
    // tests that need the flag set it themselves. The selection keeps pointers into this object.
    void selectAll(ekSelection& selection)
    {
        selection.addNodeToSelection(&node);
        selection.addFaceToSelection(face.get());
        selection.addEdgeToSelection(&edge);
        selection.addVertexToSelection(&vertex);
    }
};

// Add, remove and count for one kind of item, so one table covers the four lists.
struct Kind {
    const char* name;
    // True when the item was newly listed, false when it was there already.
    std::function<bool(ekSelection&, Items&)> add;
    // True when the item was listed and has been taken out, false when it was not found.
    std::function<bool(ekSelection&, Items&)> remove;
    std::function<int(const ekSelection&)> size;
    // Acts on the item directly and not through the selection, so flag and membership can be
    // varied independently.
    std::function<void(Items&, bool)> setSelected;
    // For a vertex this reads bit 0 of its flags, the bit that setSelected() changes.
    std::function<bool(Items&)> isSelected;
};

std::vector<Kind> kinds()
{
    // The lambdas receive the selection and the items as arguments and capture nothing, so the
    // same table can be used with fresh objects on each pass.
    return {
        {"node", [](ekSelection& s, Items& i) { return s.addNodeToSelection(&i.node); },
         [](ekSelection& s, Items& i) { return s.removeNodeFromSelection(&i.node); },
         [](const ekSelection& s) { return s.getNodeSize(); },
         [](Items& i, bool on) { i.node.setSelected(on); }, [](Items& i) { return i.node.isSelected(); }},
        {"face", [](ekSelection& s, Items& i) { return s.addFaceToSelection(i.face.get()); },
         [](ekSelection& s, Items& i) { return s.removeFaceFromSelection(i.face.get()); },
         [](const ekSelection& s) { return s.getFaceSize(); },
         [](Items& i, bool on) { i.face->setSelected(on); }, [](Items& i) { return i.face->isSelected(); }},
        {"edge", [](ekSelection& s, Items& i) { return s.addEdgeToSelection(&i.edge); },
         [](ekSelection& s, Items& i) { return s.removeEdgeFromSelection(&i.edge); },
         [](const ekSelection& s) { return s.getEdgeSize(); },
         [](Items& i, bool on) { i.edge.setSelected(on); }, [](Items& i) { return i.edge.isSelected(); }},
        {"vertex", [](ekSelection& s, Items& i) { return s.addVertexToSelection(&i.vertex); },
         [](ekSelection& s, Items& i) { return s.removeVertexFromSelection(&i.vertex); },
         [](const ekSelection& s) { return s.getVertexSize(); },
         [](Items& i, bool on) { i.vertex.setSelected(on); },
         [](Items& i) { return (i.vertex.flags & 1u) != 0; }},
    };
}

TEST(ekSelection, EachItemIsListedOnceAndKeepsItsOwnFlag)
{
    for (const Kind& kind : kinds()) {
        // Both states are tried, because adding and removing must neither set nor clear the flag.
        // With one state alone, one of the two mistakes would go unnoticed.
        for (const bool flag : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (flag ? " selected" : " unselected"));
            Items items;
            kind.setSelected(items, flag);
            ekSelection selection;
            EXPECT_TRUE(kind.add(selection, items));
            // A second add of the same item is refused and leaves the count at 1.
            EXPECT_FALSE(kind.add(selection, items));
            EXPECT_EQ(kind.size(selection), 1);
            EXPECT_EQ(kind.isSelected(items), flag);
            EXPECT_FALSE(selection.getBounds().isEmpty());

            EXPECT_TRUE(kind.remove(selection, items));
            EXPECT_FALSE(kind.remove(selection, items)) << "no longer listed";
            EXPECT_EQ(kind.size(selection), 0);
            // Removing leaves the flag as it was, unlike the clear operations, which unselect the
            // items they drop.
            EXPECT_EQ(kind.isSelected(items), flag);
            // The bounds are worked out again on removal, so taking out the last item leaves them
            // empty.
            EXPECT_TRUE(selection.getBounds().isEmpty());
        }
    }
}

TEST(ekSelection, RemovingAnItemNeverAddedAnswersFalse)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        Items listed;
        // Holds items with the same coordinates as the listed ones but at other addresses, so a
        // match by value instead of by identity would be caught.
        Items other;
        ekSelection selection;
        kind.add(selection, listed);
        EXPECT_FALSE(kind.remove(selection, other));
        EXPECT_EQ(kind.size(selection), 1);
    }
}

TEST(ekSelection, RemovingTheMiddleFaceKeepsTheOthersInOrder)
{
    auto a = triangleAt(V3f(0, 0, 0), V3f(1, 0, 0), V3f(0, 1, 0));
    auto b = triangleAt(V3f(5, 0, 0), V3f(6, 0, 0), V3f(5, 1, 0));
    auto c = triangleAt(V3f(9, 0, 0), V3f(10, 0, 0), V3f(9, 1, 0));
    ekSelection selection;
    selection.addFaceToSelection(a.get());
    selection.addFaceToSelection(b.get());
    selection.addFaceToSelection(c.get());
    ASSERT_TRUE(selection.removeFaceFromSelection(b.get()));
    // Checked as an assertion because the lines after it read positions 0 and 1.
    ASSERT_EQ(selection.getFaceSize(), 2);
    EXPECT_EQ(selection.getFaceAt(0), a.get());
    EXPECT_EQ(selection.getFaceAt(1), c.get());
    EXPECT_EQ(selection.getFaceList(), (std::vector<ekFace*>{a.get(), c.get()}));
    // Bounds from what is left: still from the first face to the last.
    EXPECT_NEAR(selection.getBounds().getMin().x, 0.0, 0.01);
    // The margin of 0.01 absorbs the small growth of the face boxes.
    EXPECT_NEAR(selection.getBounds().getMax().x, 10.0, 0.01);
}

TEST(ekSelection, BoundsSpanNodesFacesEdgeEndsAndVertices)
{
    Items items;
    ekSelection selection;
    items.selectAll(selection);
    // The face's box is grown a little (ekFace::kBoundsGrowth).
    const double g = ekFace::kBoundsGrowth;
    // Each limit comes from a particular item: x = 0 and z = 1 from the node, z = -5 from the
    // vertex, y = 21 from the edge, and y = -g and x = 11 + g from the face.
    EXPECT_TRUE(boxIs(selection.getBounds(), V3(0, -g, -5), V3(11 + g, 21, 1)));
    // Without the edge the highest y is the face's, 1 + g, just above the node's 1.
    selection.removeEdgeFromSelection(&items.edge);
    EXPECT_TRUE(boxIs(selection.getBounds(), V3(0, -g, -5), V3(11 + g, 1 + g, 1)));
    // Without the vertex the lowest z is the face's, -g, just below the node's 0.
    selection.removeVertexFromSelection(&items.vertex);
    EXPECT_TRUE(boxIs(selection.getBounds(), V3(0, -g, -g), V3(11 + g, 1 + g, 1)));
}

TEST(ekSelection, ClearingNodesKeepsTheBoundsWhileTheOtherClearsRecomputeThem)
{
    const double g = ekFace::kBoundsGrowth;
    struct Case {
        const char* name;
        std::function<void(ekSelection&)> clear;
        // Answers whether the cleared item has lost its selected flag.
        std::function<bool(Items&)> dropped;
        // The box expected after the clear. For nodes it is still the full box: its z = 1 came
        // from the node alone, and a recomputation would bring it down to g. Code that reads the
        // bounds after clearNodeSelection() still sees the removed nodes.
        V3 minimum;
        V3 maximum;
    };
    const std::vector<Case> cases = {
        {"nodes", [](ekSelection& s) { s.clearNodeSelection(); },
         [](Items& i) { return !i.node.isSelected(); }, V3(0, -g, -5), V3(11 + g, 21, 1)},
        {"faces", [](ekSelection& s) { s.clearFaceSelection(); },
         [](Items& i) { return !i.face->isSelected(); }, V3(0, 0, -5), V3(1, 21, 1)},
        {"edges", [](ekSelection& s) { s.clearEdgeSelection(); },
         [](Items& i) { return !i.edge.isSelected(); }, V3(0, -g, -5), V3(11 + g, 1 + g, 1)},
        {"vertices", [](ekSelection& s) { s.clearVertexSelection(); },
         [](Items& i) { return (i.vertex.flags & 1u) == 0; }, V3(0, -g, -g), V3(11 + g, 21, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Items items;
        // Marked by hand, since listing an item does not do it; otherwise the check for a dropped
        // flag would pass without the clear having done anything.
        items.node.setSelected(true);
        items.face->setSelected(true);
        items.edge.setSelected(true);
        items.vertex.setSelected(true);
        ekSelection selection;
        items.selectAll(selection);
        c.clear(selection);
        EXPECT_TRUE(c.dropped(items));
        EXPECT_TRUE(boxIs(selection.getBounds(), c.minimum, c.maximum));
        // Four items were listed and one list was cleared, so three must remain. This shows that a
        // clear leaves the other lists alone.
        EXPECT_EQ(selection.getNodeSize() + selection.getFaceSize() + selection.getEdgeSize() +
                      selection.getVertexSize(),
                  3);
    }
}

TEST(ekSelection, ClearAllEmptiesEveryListAndTheBoundsAndUnselectsEverything)
{
    Items items;
    items.node.setSelected(true);
    items.face->setSelected(true);
    items.edge.setSelected(true);
    items.vertex.setSelected(true);
    ekSelection selection;
    items.selectAll(selection);
    selection.clearAll();
    EXPECT_EQ(selection.getNodeSize(), 0);
    EXPECT_EQ(selection.getFaceSize(), 0);
    EXPECT_EQ(selection.getEdgeSize(), 0);
    EXPECT_EQ(selection.getVertexSize(), 0);
    // Here the bounds are emptied too, whereas clearing the nodes by themselves keeps the old box.
    EXPECT_TRUE(selection.getBounds().isEmpty());
    EXPECT_FALSE(items.node.isSelected());
    EXPECT_FALSE(items.face->isSelected());
    EXPECT_FALSE(items.edge.isSelected());
    EXPECT_EQ(items.vertex.flags & 1u, 0u);
}

TEST(ekSelection, CopyBufferTakesTheNodesTheirBoxesAndTheirTranslations)
{
    ekSelection selection;
    // Copying an empty selection is allowed: it answers 0 and leaves an empty buffer with an empty
    // box.
    EXPECT_EQ(selection.copySelectionToCopyBuffer(), 0);
    EXPECT_TRUE(selection.getCopyBounds().isEmpty());
    EXPECT_TRUE(selection.getCopiedSelection().empty());

    BoxNode boxed(V3(0, 0, 0), V3(1, 1, 1));
    // This position lies inside the node's own box, so its translation adds nothing to the copy
    // bounds.
    boxed.setPosition(V3(0.5, 0.5, 0.5));
    BoxNode unboxed;
    // With no box, this node contributes its translation alone, as a single point.
    unboxed.setPosition(V3(-4, 2, 3));
    ASSERT_TRUE(unboxed.getBoundingBox().isEmpty());
    selection.addNodeToSelection(&boxed);
    selection.addNodeToSelection(&unboxed);
    EXPECT_EQ(selection.copySelectionToCopyBuffer(), 2);
    // The buffer holds the original nodes in the order of selection, not duplicates, so they must
    // stay alive while the buffer is in use.
    EXPECT_EQ(selection.getCopiedSelection(), (std::vector<ekSceneNode*>{&boxed, &unboxed}));
    // The unit box joined with the point (-4, 2, 3) runs from -4 to 1 in x, 0 to 2 in y and 0 to 3
    // in z.
    EXPECT_TRUE(boxIs(selection.getCopyBounds(), V3(-4, 0, 0), V3(1, 2, 3)));

    // Copied again from a smaller selection: the buffer and its box start over.
    selection.removeNodeFromSelection(&boxed);
    EXPECT_EQ(selection.copySelectionToCopyBuffer(), 1);
    // One point gives a box whose minimum and maximum are equal, which is different from an empty
    // box.
    EXPECT_TRUE(boxIs(selection.getCopyBounds(), V3(-4, 2, 3), V3(-4, 2, 3)));
}

TEST(ekSelection, CopiesCarryAllSevenMembers)
{
    Items items;
    ekSelection selection;
    items.selectAll(selection);
    // Fills the buffer and its box, so that copying those two members is tested with real content.
    selection.copySelectionToCopyBuffer();
    const ekSelection copy(selection);
    ekSelection assigned;
    assigned = selection;
    // The cast gives both list elements the same type, const ekSelection*, which the braced list
    // needs for its type to be deduced.
    for (const ekSelection* s : {&copy, static_cast<const ekSelection*>(&assigned)}) {
        // The copied lists hold the same pointers, so the items are shared between the selections
        // and not duplicated.
        EXPECT_EQ(s->getNodeAt(0), &items.node);
        EXPECT_EQ(s->getFaceAt(0), items.face.get());
        EXPECT_EQ(s->getEdgeAt(0), &items.edge);
        EXPECT_EQ(s->getVertexAt(0), &items.vertex);
        EXPECT_TRUE(
            boxIs(s->getBounds(), selection.getBounds().getMin(), selection.getBounds().getMax(), 0.0));
        EXPECT_EQ(s->getCopiedSelection(), selection.getCopiedSelection());
        EXPECT_TRUE(boxIs(s->getCopyBounds(), selection.getCopyBounds().getMin(),
                          selection.getCopyBounds().getMax(), 0.0));
    }
}

TEST(ekSelection, NullItemsAndPositionsOutsideTheListsAreRefused)
{
    ekSelection selection;
    Items items;
    // With one node listed, position 0 is valid and both 1 and -1 fall outside, which also fixes
    // the range named in the message below.
    selection.addNodeToSelection(&items.node);
    tessaline::test::LogCapture log;
    EXPECT_FALSE(selection.addNodeToSelection(nullptr));
    EXPECT_FALSE(selection.addFaceToSelection(nullptr));
    EXPECT_EQ(selection.getNodeSize(), 1);
    EXPECT_EQ(selection.getNodeAt(1), nullptr);
    EXPECT_EQ(selection.getNodeAt(-1), nullptr);
    EXPECT_EQ(selection.getFaceAt(0), nullptr);
    // Two refused adds and three refused reads, each with one message. Reading position 0 of the
    // empty face list counts among them.
    EXPECT_EQ(log.texts().size(), 5u);
    EXPECT_TRUE(log.contains(L"Error --> ekSelection::getNodeAt(): expected an index from 0 to 0, got 1"));

    // An edge made without ends adds nothing to the bounds.
    ekEdge loose;
    // The edge is accepted and listed even though it has no ends; the bounds skip it and remain
    // the node's box.
    EXPECT_TRUE(selection.addEdgeToSelection(&loose));
    EXPECT_TRUE(boxIs(selection.getBounds(), V3(0, 0, 0), V3(1, 1, 1)));
}

} // namespace
