#pragma once

// The mesh of a mirror ball: a unit sphere centred at the origin with its axis along y (north
// pole (0, 1, 0)), and a unit quad spanning clip space from -1 to 1 for the full-screen passes,
// each in OpenGL buffer objects with a vertex array that records its vertex buffer, both attribute
// pointers and its index buffer (32-bit indices, separate triangles). Every ball of the panorama
// view is this one sphere drawn with its own transform.
//
// Attribute 0 is the position (3 floats); attribute 1 the normal (3 floats, the economical sphere
// that the system draws), or the texture coordinate (2 floats, the textured sphere of the
// multi-pass mode and the quad), at offset 12.
//
// OpenGL: builds and the destructor run on the thread that owns the context, after the renderer
// has loaded the entry points; the destructor needs the context current when something was built.

#include <tessaline/Export.h>

#include <common/QBVector2T.h>
#include <common/QBVector3T.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

// A vertex of the textured sphere and of the quad: 20 bytes in a vertex buffer.
struct TESSALINE_ENGINE_API MBVertex {
    // A point on the unit sphere (or a corner of the quad).
    QBVector3T<float> position;
    // u, v into the equirectangular panorama.
    QBVector2T<float> texCoord;
};

// A vertex of the economical sphere: 24 bytes in a vertex buffer.
struct TESSALINE_ENGINE_API ECOMBVertex {
    // A point on the unit sphere.
    QBVector3T<float> position;
    // The unit outward normal.
    QBVector3T<float> normal;
};

static_assert(sizeof(MBVertex) == 20, "MBVertex is uploaded as 20-byte records");
static_assert(sizeof(ECOMBVertex) == 24, "ECOMBVertex is uploaded as 24-byte records");

class TESSALINE_ENGINE_API KMirrorBall {
public:
    // Stores the counts; creates no OpenGL object. Rings are latitude steps from pole to pole
    // (at least 2), segments longitude steps around the axis (at least 1); a build refuses others.
    KMirrorBall(unsigned int rings, unsigned int segments);
    // Deletes the buffers and vertex arrays that exist.
    virtual ~KMirrorBall();
    // A copy would delete the same OpenGL objects a second time.
    KMirrorBall(const KMirrorBall&) = delete;
    KMirrorBall& operator=(const KMirrorBall&) = delete;

    // The system's sphere: buildMirrorBallGeometryECO.
    bool buildMirrorBallGeometry();
    // The economical sphere (position and normal) into the sphere objects and the triangle count.
    // False, creating nothing, for counts below 2 rings or 1 segment, for a mesh whose index
    // count does not fit an OpenGL draw count, and when an OpenGL error is pending; false when an
    // upload reports an error (the objects made so far stay, the destructor releases them). A
    // second build deletes the sphere objects of the first before it makes new ones.
    bool buildMirrorBallGeometryECO();
    // The textured sphere (position and panorama coordinate) into the same objects, for the
    // multi-pass mode. The same refusals; an OpenGL error pending after the mesh is built counts
    // as a failure too.
    bool buildMirrorBallGeometryTavrine();
    // The quad into the quad objects (a second build replaces the first's); false when an upload
    // reports an OpenGL error or one is pending afterwards.
    bool buildQuadGeometry();

    // The sphere's objects (0 = none) and its triangle count (0 before a build): the passes bind
    // the vertex array and draw 3 x the triangle count indices.
    unsigned int getSphereVertexBuffer() const { return m_sphereVertexBuffer; }
    unsigned int getSphereIndexBuffer() const { return m_sphereIndexBuffer; }
    unsigned int getSphereVertexArray() const { return m_sphereVertexArray; }
    unsigned int getTriangleCount() const { return m_triangleCount; }
    // The quad's objects (0 = none); the quad draws 6 indices.
    unsigned int getQuadVertexBuffer() const { return m_quadVertexBuffer; }
    unsigned int getQuadIndexBuffer() const { return m_quadIndexBuffer; }
    unsigned int getQuadVertexArray() const { return m_quadVertexArray; }
    unsigned int getRings() const { return m_rings; }
    unsigned int getSegments() const { return m_segments; }

private:
    // u = phi / 2 pi, v = theta / pi.
    static void generateTextureCoord(QBVector2T<float>& uv, float theta, float phi);
    // v / |v| (the length in double precision); (0, 0, 0) for a length not above 0.
    static void generateNormal(const QBVector3T<float>& v, QBVector3T<float>& n);

    // The sphere vertex buffer from the list: false when an OpenGL error is pending after the
    // upload. Nothing is left bound.
    bool createMirrorBallVBTavrine(const std::vector<MBVertex>& vertices);
    bool createMirrorBallVBECO(const std::vector<ECOMBVertex>& vertices);
    // The sphere index buffer: false when an OpenGL error is pending after the upload. Nothing is
    // left bound.
    bool createMirrorBallIB(const std::vector<unsigned int>& indices);
    bool createQuadVB();
    bool createQuadIB();

    // Records the vertex buffer's two attributes (3 floats at 0, `secondSize` floats at 12) and
    // the index buffer into a new vertex array, then unbinds everything.
    static void recordVertexArray(unsigned int& vertexArray, unsigned int vertexBuffer,
                                  unsigned int indexBuffer, int stride, int secondSize);
    // False, with a log line naming `caller`, for counts no mesh can be built from.
    bool countsAreBuildable(const wchar_t* caller) const;
    void deleteSphereObjects();
    void deleteQuadObjects();

    unsigned int m_sphereVertexBuffer = 0;
    unsigned int m_sphereIndexBuffer = 0;
    unsigned int m_sphereVertexArray = 0;
    unsigned int m_quadVertexBuffer = 0;
    unsigned int m_quadIndexBuffer = 0;
    unsigned int m_quadVertexArray = 0;
    unsigned int m_rings = 0;
    unsigned int m_segments = 0;
    unsigned int m_triangleCount = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
