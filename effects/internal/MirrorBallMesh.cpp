/*
 * Generates the vertex and index lists of a unit sphere for two vertex layouts and holds a
 * constant quad. Both builders clear their output, check the counts with buildable, let
 * forEachSphereVertex emit the vertices through a lambda that fills their own layout, and then
 * share appendSphereIndices. The indices rely on the exact emission order (rings from north to
 * south, then the south pole, then the north pole), so the two helpers can only be changed
 * together.
 */
#include "effects/internal/MirrorBallMesh.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine::MirrorBallMesh {

namespace {

constexpr float kPi = 3.14159265358979f;

// Calls vertex(position, theta, phi, seam) for every sphere vertex in mesh order; seam is true
// for the repeated vertex at the end of a ring. The poles get theta pi (south) and 0 (north).
template <typename VertexFn>
void forEachSphereVertex(unsigned int rings, unsigned int segments, VertexFn vertex)
{
    const float dTheta = kPi / static_cast<float>(rings);
    const float dPhi = 2.0f * kPi / static_cast<float>(segments);
    // Rings 0 and R are left out because they would collapse into the poles, which follow as
    // single vertices after the loop.
    for (unsigned int r = 1; r < rings; ++r) {
        const float theta = static_cast<float>(r) * dTheta;
        const float s = std::sin(theta);
        const float c = std::cos(theta);
        vertex(QBVector3T<float>(s, c, 0.0f), theta, 0.0f, false);
        for (unsigned int j = 1; j < segments; ++j) {
            const float phi = static_cast<float>(j) * dPhi;
            vertex(QBVector3T<float>(std::cos(phi) * s, c, std::sin(phi) * s), theta, phi, false);
        }
        // Repeats the position of the ring's first vertex instead of computing cos and sin of a
        // rounded 2 pi, so both sides of the seam coincide exactly.
        vertex(QBVector3T<float>(s, c, 0.0f), theta, 2.0f * kPi, true);
    }
    vertex(QBVector3T<float>(0.0f, -1.0f, 0.0f), kPi, 0.0f, false);
    vertex(QBVector3T<float>(0.0f, 1.0f, 0.0f), 0.0f, 0.0f, false);
}

// Appends bands, north cap and south cap. For 3 rings and 4 segments the stride is 5 and n is 12:
// one band gives 24 indices and each cap 12, which makes the 48 reserved.
void appendSphereIndices(unsigned int rings, unsigned int segments, std::vector<unsigned int>& indices)
{
    const unsigned int stride = segments + 1;
    const auto n = static_cast<unsigned int>(vertexCount(rings, segments));
    indices.reserve(std::size_t{6} * segments * (rings - 1));
    // Written as r + 2 < rings so that nothing is subtracted from an unsigned value; with 2 rings
    // there is a single ring, no band, and the caps alone close the sphere.
    for (unsigned int r = 0; r + 2 < rings; ++r) {
        for (unsigned int j = 0; j < segments; ++j) {
            // a and d lie on the ring further south, c and b on the ring r. With stride 5, r = 0
            // and j = 0 the cell is a 5, b 1, c 0, d 6, giving triangles 5, 1, 0 and 6, 1, 5.
            const unsigned int a = (r + 1) * stride + j;
            const unsigned int b = r * stride + j + 1;
            const unsigned int c = r * stride + j;
            const unsigned int d = (r + 1) * stride + j + 1;
            indices.insert(indices.end(), {a, b, c, d, b, a});
        }
    }
    // The north pole is the last vertex, n - 1, and joins the first ring, whose indices start at
    // 0.
    for (unsigned int j = 0; j < segments; ++j) {
        indices.insert(indices.end(), {j, j + 1, n - 1});
    }
    // First index of the southernmost ring. Its rim is walked from j + 1 to j, opposite to the
    // north cap, which keeps the winding the same seen from outside.
    const unsigned int base = (rings - 2) * stride;
    for (unsigned int j = 0; j < segments; ++j) {
        indices.insert(indices.end(), {base + j + 1, base + j, n - 2});
    }
}

} // namespace

const MBVertex kQuadVertices[kQuadVertexCount] = {
    {{-1.0f, -1.0f, 0.0f}, {0.0f, 0.0f}},
    {{1.0f, -1.0f, 0.0f}, {1.0f, 0.0f}},
    {{1.0f, 1.0f, 0.0f}, {1.0f, 1.0f}},
    {{-1.0f, 1.0f, 0.0f}, {0.0f, 1.0f}},
};

// Both triangles run counter-clockwise in the x-y plane and share the diagonal between corners 1
// and 3.
const unsigned int kQuadIndices[kQuadIndexCount] = {0, 1, 3, 1, 2, 3};

bool buildable(unsigned int rings, unsigned int segments)
{
    // Runs before rings - 1 is formed, which would wrap for 0 rings; 0 segments would also make
    // the azimuth step a division by zero.
    if (rings < 2 || segments < 1) {
        return false;
    }
    const std::uint64_t indexCount = std::uint64_t{6} * segments * (rings - 1);
    return indexCount <= static_cast<std::uint64_t>(INT_MAX);
}

std::size_t vertexCount(unsigned int rings, unsigned int segments)
{
    // Each ring counts segments + 1 vertices because of the seam: 3 rings and 4 segments give 2 x
    // 5 + 2 = 12.
    return static_cast<std::size_t>(rings - 1) * (std::size_t{segments} + 1) + 2;
}

bool buildECO(unsigned int rings, unsigned int segments, std::vector<ECOMBVertex>& vertices,
              std::vector<unsigned int>& indices)
{
    // Cleared before the check, so a refused call leaves no lists from an earlier one.
    vertices.clear();
    indices.clear();
    if (!buildable(rings, segments)) {
        return false;
    }
    vertices.reserve(vertexCount(rings, segments));
    forEachSphereVertex(rings, segments, [&vertices](const QBVector3T<float>& position, float, float, bool) {
        ECOMBVertex vertex;
        vertex.position = position;
        unitNormal(position, vertex.normal);
        vertices.push_back(vertex);
    });
    appendSphereIndices(rings, segments, indices);
    return true;
}

bool buildTextured(unsigned int rings, unsigned int segments, std::vector<MBVertex>& vertices,
                   std::vector<unsigned int>& indices)
{
    vertices.clear();
    indices.clear();
    if (!buildable(rings, segments)) {
        return false;
    }
    vertices.reserve(vertexCount(rings, segments));
    forEachSphereVertex(rings, segments,
                        [&vertices](const QBVector3T<float>& position, float theta, float phi, bool seam) {
                            MBVertex vertex;
                            vertex.position = position;
                            textureCoord(vertex.texCoord, theta, phi);
                            if (seam) {
                                // Exactly 1, not 2 pi / 2 pi rounded.
                                vertex.texCoord.x = 1.0f;
                            }
                            vertices.push_back(vertex);
                        });
    // The poles sit at the middle of the panorama's top and bottom rows.
    const std::size_t n = vertices.size();
    // The poles were emitted with phi 0 and therefore u 0. The overwrite addresses them from the
    // end of the list, south before north, and needs their emission order unchanged.
    vertices[n - 2].texCoord = QBVector2T<float>(0.5f, 1.0f);
    vertices[n - 1].texCoord = QBVector2T<float>(0.5f, 0.0f);
    appendSphereIndices(rings, segments, indices);
    return true;
}

void textureCoord(QBVector2T<float>& uv, float theta, float phi)
{
    // For example phi = pi and theta = pi / 2 give (0.5, 0.5), the middle of the picture.
    uv.x = phi * 0.15915494f;
    uv.y = theta * 0.31830987f;
}

void unitNormal(const QBVector3T<float>& v, QBVector3T<float>& n)
{
    const double length =
        std::sqrt(double{v.x} * double{v.x} + double{v.y} * double{v.y} + double{v.z} * double{v.z});
    // The negated comparison also catches a NaN length, which length <= 0.0 would let through to
    // the division.
    if (!(length > 0.0)) {
        n = QBVector3T<float>(0.0f, 0.0f, 0.0f);
        return;
    }
    const float reciprocal = 1.0f / static_cast<float>(length);
    n = QBVector3T<float>(v.x * reciprocal, v.y * reciprocal, v.z * reciprocal);
}

} // namespace Marvane::Tessaline::SDK::Engine::MirrorBallMesh
