#pragma once

// The planar faces of the engine's editable geometry (meshes, the limit box, the screen
// triangles of selection gestures): the corner record, the edge record, the abstract face and its
// two kinds, the triangle and the quad. Positions are single precision; plane and containment
// tests run in double precision. A face holds its corners, edges and (quad) halves by
// value; its edges point back into its own corners and at the face itself, so copying a face
// re-points the copy's edges at the copy.

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBPlane.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

class ekFace;

// One corner of a face. The attributes are carried for the host (copied and interpolated); the
// engine reads only the position and sets the normal.
class TESSALINE_ENGINE_API ekRenderVert {
public:
    QBVector3T<float> position;
    QBVector3T<float> attributeA;
    QBVector3T<float> normal;
    QBVector3T<float> attributeB;
    QBVector3T<float> attributeC;
    QBVector2T<float> pairA;
    QBVector2T<float> pairB;
    // Bit 0: the corner is selected. The engine sets no other bit.
    std::uint32_t flags = 0;

    // This corner's five vectors := a's for t <= 0, b's for t >= 1, else a + (b - a) t per
    // component; both pairs := a + (b - a) t for every t. The flags are left as they are.
    void lerp(const ekRenderVert& a, const ekRenderVert& b, float t);
    // Every field := the source's. A null source changes nothing.
    void copyVertInfo(ekRenderVert* source);
    // Sets or clears bit 0 of the flags.
    void setSelected(bool selected);
};

// One boundary edge of a face, from p1 to p2. The ends point into the corner array of the face
// that owns the edge; neither they nor the face are owned.
class TESSALINE_ENGINE_API ekEdge {
public:
    // Every field zero or null.
    ekEdge() = default;
    // Both ends set and the midpoint computed; no face, not processed, not selected.
    ekEdge(ekRenderVert* p1, ekRenderVert* p2);

    // Stores both ends and recomputes the midpoint.
    void set(ekRenderVert* p1, ekRenderVert* p2);
    // Each stores one end and leaves the midpoint as it was.
    void setP1(ekRenderVert* p1) { m_p1 = p1; }
    void setP2(ekRenderVert* p2) { m_p2 = p2; }
    ekRenderVert* getP1() const { return m_p1; }
    ekRenderVert* getP2() const { return m_p2; }
    QBVector3T<float> getCenter() const { return m_center; }

    void setProcessed(bool processed) { m_processed = processed; }
    bool isProcessed() const { return m_processed; }
    void setFace(ekFace* face) { m_face = face; }
    ekFace* getFace() const { return m_face; }
    void setSelected(bool selected) { m_selected = selected; }
    bool isSelected() const { return m_selected; }
    // Copies three bytes: red, green, blue.
    void setSelectionColor(unsigned char* const rgb);
    unsigned char* getSelectionColor() { return m_selectionColor; }

    // Whether any end of `other` equals any end of this edge, each of x, y and z within
    // `tolerance` (0: exactly). A null edge or a null end shares nothing.
    bool isShared(ekEdge* other) const;
    bool isShared(ekEdge* other, float tolerance) const;
    // Whether the ends match in the same order or crosswise, by the same rule.
    bool equals(ekEdge* other, float tolerance) const;
    // Whether the point equals p1 or p2, each component within 0.01.
    bool contains(QBVector3T<float>* point) const;

private:
    ekRenderVert* m_p1 = nullptr;
    ekRenderVert* m_p2 = nullptr;
    QBVector3T<float> m_center;
    bool m_processed = false;
    ekFace* m_face = nullptr;
    bool m_selected = false;
    unsigned char m_selectionColor[3] = {0, 0, 0};
};

// The face interface: a triangle or a quad. Index arguments are not range-tested; callers keep
// them below the face's corner count.
//
// Corners are wound so that, seen from the front (outside), they run counter-clockwise: the plane
// is built from corners 1, 0, 2 (see QBPlane.h), so its normal lies along (c1 - c0) x (c2 - c0)
// and its positive side is the front. calculatePlane must run after any change of corner
// positions before the plane, edges, centre, bounds or the ray and point tests are used; invert,
// copyFace and ekRenderQuad::splitEdge run it themselves, setVertexAt does not.
class TESSALINE_ENGINE_API ekFace {
public:
    // How much calculateBounds grows the corners' box, so that a flat face has a box with volume.
    static constexpr double kBoundsGrowth = 0.00375;
    // The band of pointInside and the plane tolerance of isPlanar.
    static constexpr double kPlanarTolerance = 0.00125;

    virtual ~ekFace();

    virtual int getNumVerts() const = 0;
    virtual int getNumEdges() const = 0;
    // Reverses the corners (corner i takes the whole record of corner n - 1 - i) and runs
    // calculatePlane, which flips the normal.
    virtual void invert() = 0;
    // The plane through corners 1, 0, 2 (positions widened to double); for a quad also the two
    // halves; every corner's normal := the plane normal; edge i := corner i to corner
    // (i + 1) mod n with this face and its midpoint; then calculateCenter and calculateBounds.
    virtual void calculatePlane() = 0;
    // The mean of the corner positions.
    virtual void calculateCenter() = 0;
    virtual QBVector3T<float>* getCenter() = 0;
    // Both give the same plane.
    virtual QBPlane* getPlane() = 0;
    virtual const QBPlane& getPlane() const = 0;
    // The first corner of the corner array.
    virtual ekRenderVert* getVertices() = 0;
    virtual ekRenderVert* getVertexAt(int index) = 0;
    virtual ekEdge* getEdgeAt(int index) = 0;
    // A triangle always; a quad when the planes of its two halves agree within
    // kPlanarTolerance.
    virtual bool isPlanar() const = 0;
    virtual QBBox* getBounds() = 0;
    // The box of the corner positions grown by kBoundsGrowth.
    virtual void calculateBounds() = 0;
    // The whole record; derived data is not recomputed.
    virtual void setVertexAt(int index, const ekRenderVert& vertex) = 0;
    virtual bool toBeRemoved() = 0;
    virtual void setToRemoved(bool removed) = 0;
    // Meets the ray with the face's plane (QBPlane::intersect): false when it does not meet it,
    // else pointInside of the meeting point. `hit` is written whenever the plane is met, also
    // when the point lies outside the face.
    virtual bool intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                               QBVector3T<double>& hit) const = 0;
    // Whether p lies over the face (its distance from the plane is not tested): false as soon as
    // p lies clearly outside one edge and clearly inside another; see the implementations for
    // the band around each edge.
    virtual bool pointInside(const QBVector3T<double>& p) const = 0;
    virtual void setSelected(bool selected) = 0;
    virtual bool isSelected() = 0;
    virtual void setSelectionColor(const QBVector4T<float>& color) = 0;
    virtual const QBVector4T<float>& getSelectionColor() const = 0;
    virtual void setVertexSelectionColor(int index, const QBVector4T<float>& color) = 0;
    virtual const QBVector4T<float>& getVertexSelectionColor(int index) const = 0;
    // Copies this face's count of corners (whole records) from `other`, then calculatePlane. A
    // quad copies only from quads; a triangle from either kind (a quad gives its first three
    // corners). Refusals (and a null face) log and change nothing.
    virtual void copyFace(ekFace* other) = 0;

protected:
    ekFace() = default;
    ekFace(const ekFace&) = default;
    ekFace& operator=(const ekFace&) = default;
};

class TESSALINE_ENGINE_API ekRenderTriangle : public ekFace {
public:
    ekRenderTriangle() = default;
    // Copies every field; the copy's edges point at the copy's own corners and at the copy.
    ekRenderTriangle(const ekRenderTriangle& other);
    ekRenderTriangle& operator=(const ekRenderTriangle& other);
    ~ekRenderTriangle() override;

    int getNumVerts() const override { return 3; }
    int getNumEdges() const override { return 3; }
    void invert() override;
    void calculatePlane() override;
    void calculateCenter() override;
    QBVector3T<float>* getCenter() override { return &m_center; }
    QBPlane* getPlane() override { return &m_plane; }
    const QBPlane& getPlane() const override { return m_plane; }
    ekRenderVert* getVertices() override { return m_vertices; }
    ekRenderVert* getVertexAt(int index) override { return &m_vertices[index]; }
    ekEdge* getEdgeAt(int index) override { return &m_edges[index]; }
    bool isPlanar() const override;
    QBBox* getBounds() override { return &m_bounds; }
    void calculateBounds() override;
    void setVertexAt(int index, const ekRenderVert& vertex) override { m_vertices[index] = vertex; }
    bool toBeRemoved() override { return m_toBeRemoved; }
    void setToRemoved(bool removed) override { m_toBeRemoved = removed; }
    bool intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                       QBVector3T<double>& hit) const override;
    // For each edge a -> b: s = c . p - c . a with c = (b - a) x N (N the plane normal; c is
    // not normalised, so the band scales with the edge length). s above kPlanarTolerance counts
    // as outside, below -kPlanarTolerance as inside, anything between as neither; compared in
    // double.
    bool pointInside(const QBVector3T<double>& p) const override;
    void setSelected(bool selected) override { m_selected = selected; }
    bool isSelected() override { return m_selected; }
    void setSelectionColor(const QBVector4T<float>& color) override { m_selectionColor = color; }
    const QBVector4T<float>& getSelectionColor() const override { return m_selectionColor; }
    void setVertexSelectionColor(int index, const QBVector4T<float>& color) override
    {
        m_vertexSelectionColors[index] = color;
    }
    const QBVector4T<float>& getVertexSelectionColor(int index) const override
    {
        return m_vertexSelectionColors[index];
    }
    void copyFace(ekFace* other) override;

private:
    ekRenderVert m_vertices[3];
    ekEdge m_edges[3];
    QBPlane m_plane;
    QBVector3T<float> m_center;
    QBBox m_bounds;
    bool m_toBeRemoved = false;
    bool m_selected = false;
    QBVector4T<float> m_selectionColor;
    QBVector4T<float> m_vertexSelectionColors[3];
};

class TESSALINE_ENGINE_API ekRenderQuad : public ekFace {
public:
    ekRenderQuad() = default;
    // Copies every field, the two halves by their own copy; the copy's edges point at the copy's
    // own corners and at the copy.
    ekRenderQuad(const ekRenderQuad& other);
    ekRenderQuad& operator=(const ekRenderQuad& other);
    ~ekRenderQuad() override;

    int getNumVerts() const override { return 4; }
    int getNumEdges() const override { return 4; }
    void invert() override;
    void calculatePlane() override;
    void calculateCenter() override;
    QBVector3T<float>* getCenter() override { return &m_center; }
    QBPlane* getPlane() override { return &m_plane; }
    const QBPlane& getPlane() const override { return m_plane; }
    ekRenderVert* getVertices() override { return m_vertices; }
    ekRenderVert* getVertexAt(int index) override { return &m_vertices[index]; }
    ekEdge* getEdgeAt(int index) override { return &m_edges[index]; }
    bool isPlanar() const override;
    QBBox* getBounds() override { return &m_bounds; }
    void calculateBounds() override;
    void setVertexAt(int index, const ekRenderVert& vertex) override { m_vertices[index] = vertex; }
    bool toBeRemoved() override { return m_toBeRemoved; }
    void setToRemoved(bool removed) override { m_toBeRemoved = removed; }
    bool intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                       QBVector3T<double>& hit) const override;
    // As the triangle's test, with s rounded to single precision before it is compared.
    bool pointInside(const QBVector3T<double>& p) const override;
    void setSelected(bool selected) override { m_selected = selected; }
    bool isSelected() override { return m_selected; }
    void setSelectionColor(const QBVector4T<float>& color) override { m_selectionColor = color; }
    const QBVector4T<float>& getSelectionColor() const override { return m_selectionColor; }
    void setVertexSelectionColor(int index, const QBVector4T<float>& color) override
    {
        m_vertexSelectionColors[index] = color;
    }
    const QBVector4T<float>& getVertexSelectionColor(int index) const override
    {
        return m_vertexSelectionColors[index];
    }
    void copyFace(ekFace* other) override;

    // Half 0 (corners 0, 1, 2) or half 1 (corners 0, 2, 3), kept for the planarity test.
    ekRenderTriangle* getTriangleAt(int index) { return &m_triangles[index]; }

    // Cuts the quad across edge `edge` and the edge opposite it. A is the point at fraction t
    // from the start of the edge, B the point at fraction t from the end of the opposite edge
    // (o = edge + 2), both interpolated corners (ekRenderVert::lerp) with clear flags. This quad
    // keeps [A, B, corner o + 1, corner o + 2] and its plane is rebuilt; the new quad, owned by
    // the caller, gets [B, A, corner edge + 1, corner edge + 2] (indices mod 4) and no derived
    // data (adding it to a mesh computes it). Both keep the quad's winding. The ends are read
    // from the corners, so the edges need not be current. Null, with the warning
    // "ekWarning: splitting edge on-edge" and no change, for t outside [0.01, 0.99]; null with a
    // log line for an edge outside 0 .. 3.
    ekRenderQuad* splitEdge(int edge, float t);
    // Performs no split: count := 0, null.
    ekRenderQuad* splitQuad(int first, int second, int& count);

private:
    ekRenderVert m_vertices[4];
    ekEdge m_edges[4];
    QBVector3T<float> m_center;
    ekRenderTriangle m_triangles[2];
    QBPlane m_plane;
    QBBox m_bounds;
    bool m_toBeRemoved = false;
    QBVector4T<float> m_selectionColor;
    QBVector4T<float> m_vertexSelectionColors[4];
    bool m_selected = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
