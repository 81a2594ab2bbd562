#pragma once

// A scene node made of faces (triangles and quads): it poses, draws, ray-tests, copies and loads
// them. The engine builds one kind itself, the subdivided axis-aligned box of createBox (the limit
// box is one); hosts build others from faces or load them from MeshNode records.
//
// Corners are kept posed, in world coordinates. updateAll rebuilds the transform (which first
// stores the inverse of the transform in force, see ekSceneNode::buildTransform) and moves every
// corner v to transform * (inverse transform * v): corners stored for the old pose are carried to
// the new one, so a re-pose is relative, T_new * T_old^-1. On a mesh whose transform was the
// identity, updateAll poses corners given in local coordinates.
//
// The mesh owns its faces: each is in the list at most once and is deleted by clear and by the
// destructor. The list is kept sorted on demand (triangles first) with the counts cached, so
// drawing and the corner and edge counts need no walk. Host thread only; no locks.

#include <tessaline/Export.h>
#include <tessaline/core/ekSceneNode.h>

#include <common/QBVector3T.h>

#include <cstdint>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class MeshNode;
class ekCamera;
class ekFace;
class ekHardwareRenderer;

class TESSALINE_ENGINE_API ekMesh : public ekSceneNode {
public:
    // Shade of a face turned away from the viewer, and the lowest shade any face gets.
    static constexpr double kMinShade = 0.2;

    // No faces, not sorted, not smoothed, counts 0, transform type 7, selection type 15, class
    // name "ekMesh", node colour (0.5, 0.5, 0.5, 1).
    ekMesh();
    // Copies go through onCopy and copyFrom, which build the copy's own faces.
    ekMesh(const ekMesh&) = delete;
    ekMesh& operator=(const ekMesh&) = delete;
    // clear(), then the lists and the node base go.
    ~ekMesh() override;

    // Scene-node operations.
    // Sorts first when not sorted. Mode 0 draws every edge as a line in the node colour; mode 2
    // fills every face in the node colour times its shade, max(view . normal, kMinShade) with
    // view the direction towards the viewer; other modes draw no faces. A selected mesh draws
    // its faces in the depth range (0.0001, 1) and then its outline in (0.5, 1, 0.5, 1) in the
    // range (0, 0.99999), so the outline wins the depth test against its own faces; the range
    // goes back to (0, 1). Answers 1; 0, with a log line and nothing drawn, without a renderer
    // or a camera.
    int onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // onDrawViewport through the table.
    int onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // A new mesh (owned by the caller): this mesh is sorted, then copied by copyFrom.
    ekSceneNode* onCopy() override;
    // buildTransform, then updateFaces.
    void updateAll() override;
    // The faces in list order; the first whose own ray test succeeds decides (the first hit in
    // list order, not the nearest), with `hit` as that face wrote it. False without faces or hit.
    bool intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                       QBVector3T<double>& hit) override;
    int getNumFaces() override;
    // faces[index]; null, with a log line, for an index outside the list.
    ekFace* getFaceAt(int index) override;
    const ekFace* getFaceAt(int index) const;

    // Faces.
    // resetTransforms, node box cleared, not sorted, every face deleted and the list emptied
    // (the counts are left; they are read only while sorted).
    void clear();
    // Takes ownership of the face, builds its plane and edges (calculatePlane) and appends it;
    // not sorted afterwards. A null face, or one the mesh already holds, is ignored with a log
    // line. The check walks the list.
    void addFace(ekFace* face);
    // Replaces the faces by a box of width x height x depth centred on the origin, each axis
    // cut into its count of segments (counts below 1 count as 1): 2 (nx ny + ny nz + nx nz) quads,
    // wound counter-clockwise seen from outside, so every normal points out. They come in three
    // passes, two quads per cell: the z = -depth/2 and z = +depth/2 faces (rows j of y, then i of
    // x), the x = -width/2 and x = +width/2 faces (j of y, then k of z), the y = -height/2 and
    // y = +height/2 faces (i of x, then k of z); with one segment per axis the six faces are
    // z-, z+, x-, x+, y-, y+. Node name "Box". The node box is left empty until updateBounds
    // or updateAll.
    void createBox(int segX, int segY, int segZ, float width, float height, float depth);
    // 3 x triangles + 4 x quads; sorts first when not sorted. The two names count the same:
    // every face has as many edges as corners.
    int getNumEdges();
    int getNumVerts();
    // Reads a list that nothing in the engine fills: null, with a log line, outside it.
    ekFace* getInvFaceAt(int index);
    // The list itself; a host that changes it keeps each face in it at most once.
    std::vector<ekFace*>& getFaceList() { return m_faces; }
    const std::vector<ekFace*>& getFaceList() const { return m_faces; }
    // A stable sort by corner count (triangles first, list order kept among equals); counts
    // updated; sorted.
    void sortMesh();
    // invert() on every face.
    void invertMesh();
    // calculatePlane() on every face.
    void updatePlanes();
    // Node box := the box of all corner positions, not grown.
    void updateBounds();
    // Every corner v := transform * (inverse transform * v), the face's calculatePlane, and the
    // node box := the union of the face bounds (which carry the faces' growth).
    void updateFaces();
    void setSorted(bool sorted) { m_sorted = sorted; }
    bool isSorted() const { return m_sorted; }
    // A display setting carried for the host; the mesh's own drawing does not read it.
    void setSmoothed(bool smoothed) { m_smoothed = smoothed; }
    bool isSmoothed() const { return m_smoothed; }
    // No test is made: false.
    bool isConvex() const { return false; }

    // Makes this mesh a copy of `source` that coincides with it: the node fields (ekSceneNode),
    // a face of the same kind for each source face with its corners taken back into the source's
    // local coordinates (inverse source transform) and the selected bit cleared, the placement
    // set again, the name with "_Copy" appended, and the corners posed by the copied transform
    // (they are posed as from the identity, since they are local). Copying a mesh into itself
    // changes nothing.
    void copyFrom(const ekMesh& source);
    // Placement (position, rotation, scale, in that order), colour, visibility, selection,
    // smoothed flag, node and group name from the record; its triangles, then its quads, are
    // copied and added after the faces already held; then updateAll. Always true.
    bool onLoad(const MeshNode& node);

private:
    // Appends a face made here (never held yet), so building a mesh does not walk the list.
    void adoptNewFace(ekFace* face);
    void drawOutline(ekHardwareRenderer* renderer, const QBVector4T<float>& color) const;

    std::vector<ekFace*> m_faces;
    std::vector<ekFace*> m_invFaces;
    std::int32_t m_numTriangles = 0;
    std::int32_t m_numQuads = 0;
    bool m_sorted = false;
    bool m_smoothed = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
