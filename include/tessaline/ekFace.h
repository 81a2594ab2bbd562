#pragma once

// The planar faces of the engine's editable geometry (meshes, the limit box, the screen
// triangles of selection gestures): the corner record, the edge record, the abstract face and its
// two kinds, the triangle and the quad. A face holds its corners, edges and (quad) halves by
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
class TESSALINE_ENGINE_API ekFace {
public:
    virtual ~ekFace();

    virtual int getNumVerts() const = 0;
    virtual int getNumEdges() const = 0;
    virtual QBVector3T<float>* getCenter() = 0;
    // Both give the same plane.
    virtual QBPlane* getPlane() = 0;
    virtual const QBPlane& getPlane() const = 0;
    // The first corner of the corner array.
    virtual ekRenderVert* getVertices() = 0;
    virtual ekRenderVert* getVertexAt(int index) = 0;
    virtual ekEdge* getEdgeAt(int index) = 0;
    virtual QBBox* getBounds() = 0;
    // The whole record; derived data is not recomputed.
    virtual void setVertexAt(int index, const ekRenderVert& vertex) = 0;
    virtual bool toBeRemoved() = 0;
    virtual void setToRemoved(bool removed) = 0;
    virtual void setSelected(bool selected) = 0;
    virtual bool isSelected() = 0;
    virtual void setSelectionColor(const QBVector4T<float>& color) = 0;
    virtual const QBVector4T<float>& getSelectionColor() const = 0;
    virtual void setVertexSelectionColor(int index, const QBVector4T<float>& color) = 0;
    virtual const QBVector4T<float>& getVertexSelectionColor(int index) const = 0;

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
    QBVector3T<float>* getCenter() override { return &m_center; }
    QBPlane* getPlane() override { return &m_plane; }
    const QBPlane& getPlane() const override { return m_plane; }
    ekRenderVert* getVertices() override { return m_vertices; }
    ekRenderVert* getVertexAt(int index) override { return &m_vertices[index]; }
    ekEdge* getEdgeAt(int index) override { return &m_edges[index]; }
    QBBox* getBounds() override { return &m_bounds; }
    void setVertexAt(int index, const ekRenderVert& vertex) override { m_vertices[index] = vertex; }
    bool toBeRemoved() override { return m_toBeRemoved; }
    void setToRemoved(bool removed) override { m_toBeRemoved = removed; }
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
    QBVector3T<float>* getCenter() override { return &m_center; }
    QBPlane* getPlane() override { return &m_plane; }
    const QBPlane& getPlane() const override { return m_plane; }
    ekRenderVert* getVertices() override { return m_vertices; }
    ekRenderVert* getVertexAt(int index) override { return &m_vertices[index]; }
    ekEdge* getEdgeAt(int index) override { return &m_edges[index]; }
    QBBox* getBounds() override { return &m_bounds; }
    void setVertexAt(int index, const ekRenderVert& vertex) override { m_vertices[index] = vertex; }
    bool toBeRemoved() override { return m_toBeRemoved; }
    void setToRemoved(bool removed) override { m_toBeRemoved = removed; }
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

    // Half 0 (corners 0, 1, 2) or half 1 (corners 0, 2, 3), kept for the planarity test.
    ekRenderTriangle* getTriangleAt(int index) { return &m_triangles[index]; }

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
