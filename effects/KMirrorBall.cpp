/*
 * Builds the OpenGL objects for a mirror ball and for a quad, each a vertex buffer, an index
 * buffer and a vertex array that ties them together. A sphere build checks the ring and segment
 * counts, makes the mesh in memory, deletes the previous sphere objects, uploads the new buffers
 * and records the vertex array. The two sphere variants share the same members, so building one
 * replaces the other, while the quad has its own. All builds and the destructor need the OpenGL
 * context current.
 */
#include "effects/internal/GLObjectRelease.h"
#include "effects/internal/MirrorBallMesh.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KMirrorBall.h>

#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr int kEcoStride = static_cast<int>(sizeof(ECOMBVertex));
constexpr int kTexturedStride = static_cast<int>(sizeof(MBVertex));

// A new buffer at `target` holding the bytes; nothing is left bound. False when the upload left
// an OpenGL error.
bool uploadBuffer(unsigned int& buffer, GLenum target, const void* data, std::size_t byteCount)
{
    // The name goes straight into the caller's member, so after a failed upload the buffer is
    // still known there and is released by the next build or the destructor.
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(byteCount), data, GL_STATIC_DRAW);
    // An error pending from earlier calls counts here too; the sphere builders therefore read
    // glGetError before they upload.
    const bool uploaded = glGetError() == GL_NO_ERROR;
    glBindBuffer(target, 0);
    return uploaded;
}

void logOutOfMemory(const wchar_t* caller)
{
    QBLog::getLogFile()->addMessage(
        QBStringUtils::format(L"Error --> KMirrorBall::%ls(): out of memory for the mesh", caller), true);
}

} // namespace

KMirrorBall::KMirrorBall(unsigned int rings, unsigned int segments) : m_rings(rings), m_segments(segments)
{
}

KMirrorBall::~KMirrorBall()
{
    deleteSphereObjects();
    deleteQuadObjects();
}

// The default sphere is the ECO variant, with three floats in its second attribute.
bool KMirrorBall::buildMirrorBallGeometry()
{
    return buildMirrorBallGeometryECO();
}

bool KMirrorBall::buildMirrorBallGeometryECO()
{
    // The counts are tested first, so unbuildable ones are logged without an OpenGL call. The
    // glGetError call also consumes the pending error it reports.
    if (!countsAreBuildable(L"buildMirrorBallGeometryECO") || glGetError() != GL_NO_ERROR) {
        return false;
    }
    std::vector<ECOMBVertex> vertices;
    std::vector<unsigned int> indices;
    try {
        MirrorBallMesh::buildECO(m_rings, m_segments, vertices, indices);
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"buildMirrorBallGeometryECO");
        return false;
    }
    // Three indices make one triangle, so 36 indices count as 12.
    m_triangleCount = static_cast<unsigned int>(indices.size() / 3);
    if (glGetError() != GL_NO_ERROR) {
        return false;
    }
    // Must come before the uploads, which overwrite the members; the old names would otherwise be
    // lost and their objects leaked.
    deleteSphereObjects();
    if (!createMirrorBallVBECO(vertices) || !createMirrorBallIB(indices)) {
        return false;
    }
    // The second attribute has 3 floats here and starts after the 12 bytes of the position.
    recordVertexArray(m_sphereVertexArray, m_sphereVertexBuffer, m_sphereIndexBuffer, kEcoStride, 3);
    return glGetError() == GL_NO_ERROR;
}

// Same sequence as the ECO build, but with MBVertex records, whose second attribute is a texture
// coordinate of 2 floats.
bool KMirrorBall::buildMirrorBallGeometryTavrine()
{
    if (!countsAreBuildable(L"buildMirrorBallGeometryTavrine")) {
        return false;
    }
    std::vector<MBVertex> vertices;
    std::vector<unsigned int> indices;
    try {
        MirrorBallMesh::buildTextured(m_rings, m_segments, vertices, indices);
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"buildMirrorBallGeometryTavrine");
        return false;
    }
    m_triangleCount = static_cast<unsigned int>(indices.size() / 3);
    // Two reads: an error of either kind pending from before counts.
    const bool firstClean = glGetError() == GL_NO_ERROR;
    const bool secondClean = glGetError() == GL_NO_ERROR;
    if (!firstClean || !secondClean) {
        return false;
    }
    deleteSphereObjects();
    if (!createMirrorBallVBTavrine(vertices) || !createMirrorBallIB(indices)) {
        return false;
    }
    recordVertexArray(m_sphereVertexArray, m_sphereVertexBuffer, m_sphereIndexBuffer, kTexturedStride, 2);
    return glGetError() == GL_NO_ERROR;
}

// Needs no count check or allocation, since the vertices and indices are fixed tables. Calling it
// again replaces the earlier quad.
bool KMirrorBall::buildQuadGeometry()
{
    deleteQuadObjects();
    if (!createQuadVB() || !createQuadIB()) {
        return false;
    }
    recordVertexArray(m_quadVertexArray, m_quadVertexBuffer, m_quadIndexBuffer, kTexturedStride, 2);
    return glGetError() == GL_NO_ERROR;
}

void KMirrorBall::generateTextureCoord(QBVector2T<float>& uv, float theta, float phi)
{
    MirrorBallMesh::textureCoord(uv, theta, phi);
}

void KMirrorBall::generateNormal(const QBVector3T<float>& v, QBVector3T<float>& n)
{
    MirrorBallMesh::unitNormal(v, n);
}

bool KMirrorBall::createMirrorBallVBTavrine(const std::vector<MBVertex>& vertices)
{
    return uploadBuffer(m_sphereVertexBuffer, GL_ARRAY_BUFFER, vertices.data(),
                        vertices.size() * sizeof(MBVertex));
}

bool KMirrorBall::createMirrorBallVBECO(const std::vector<ECOMBVertex>& vertices)
{
    return uploadBuffer(m_sphereVertexBuffer, GL_ARRAY_BUFFER, vertices.data(),
                        vertices.size() * sizeof(ECOMBVertex));
}

// Serves both sphere variants. The indices are 32-bit, so a draw call must use GL_UNSIGNED_INT.
bool KMirrorBall::createMirrorBallIB(const std::vector<unsigned int>& indices)
{
    return uploadBuffer(m_sphereIndexBuffer, GL_ELEMENT_ARRAY_BUFFER, indices.data(),
                        indices.size() * sizeof(unsigned int));
}

bool KMirrorBall::createQuadVB()
{
    // sizeof gives the byte size of the whole table only while kQuadVertices is an array; for a
    // pointer it would give the pointer's size.
    return uploadBuffer(m_quadVertexBuffer, GL_ARRAY_BUFFER, MirrorBallMesh::kQuadVertices,
                        sizeof MirrorBallMesh::kQuadVertices);
}

bool KMirrorBall::createQuadIB()
{
    return uploadBuffer(m_quadIndexBuffer, GL_ELEMENT_ARRAY_BUFFER, MirrorBallMesh::kQuadIndices,
                        sizeof MirrorBallMesh::kQuadIndices);
}

// Attribute 0 is the position, 3 floats at offset 0; attribute 1 has secondSize floats at offset
// 12. The stride is the size of the whole vertex record.
void KMirrorBall::recordVertexArray(unsigned int& vertexArray, unsigned int vertexBuffer,
                                    unsigned int indexBuffer, int stride, int secondSize)
{
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    // glVertexAttribPointer captures the buffer bound at the time of the call, so this binding
    // must come before the two pointer calls.
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(std::uintptr_t{0}));
    glVertexAttribPointer(1, secondSize, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(std::uintptr_t{12}));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // The index buffer binding is part of the vertex array's state, so it is made while the array
    // is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    // The array is unbound before the index buffer; in the reverse order the array would record
    // index buffer 0 and lose its indices.
    glBindVertexArray(0);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Keeps meshes with too few rings or segments, or too many indices, away from the mesh builders,
// and logs the rejected counts under the caller's name.
bool KMirrorBall::countsAreBuildable(const wchar_t* caller) const
{
    if (MirrorBallMesh::buildable(m_rings, m_segments)) {
        return true;
    }
    QBLog::getLogFile()->addMessage(
        QBStringUtils::format(
            L"Error --> KMirrorBall::%ls(): expected at least 2 rings and 1 segment and at most "
            L"2147483647 indices, got %u rings and %u segments",
            caller, m_rings, m_segments),
        true);
    return false;
}

void KMirrorBall::deleteSphereObjects()
{
    deleteVertexArray(m_sphereVertexArray);
    deleteBuffer(m_sphereVertexBuffer);
    deleteBuffer(m_sphereIndexBuffer);
}

void KMirrorBall::deleteQuadObjects()
{
    deleteVertexArray(m_quadVertexArray);
    deleteBuffer(m_quadVertexBuffer);
    deleteBuffer(m_quadIndexBuffer);
}

} // namespace Marvane::Tessaline::SDK::Engine
