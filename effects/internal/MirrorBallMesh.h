#pragma once

// The mirror-ball meshes as plain lists, apart from their upload: the unit sphere in both vertex
// layouts and the full-screen quad.
//
// Sphere layout (rings R, segments S): ring r = 1 .. R - 1 lies at polar angle r pi / R from the
// north pole (0, 1, 0) and holds S + 1 vertices at azimuth j 2 pi / S from +x towards +z, the
// seam vertex (j = 0 and j = S) twice so that a texture can run from u 0 to u 1 around it; then
// the south pole, then the north pole: N = (R - 1)(S + 1) + 2 vertices. Triangles: two per cell of
// each band between neighbouring rings, then the north cap, then the south cap, 2 S (R - 1) in
// all, each wound clockwise seen from outside.

#include <tessaline/effects/KMirrorBall.h>

#include <common/QBVector2T.h>
#include <common/QBVector3T.h>

#include <cstddef>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine::MirrorBallMesh {

// At least 2 rings and 1 segment, and an index count 6 S (R - 1) that an OpenGL draw count
// (a signed 32-bit int) can hold, so every index and count below fits too.
bool buildable(unsigned int rings, unsigned int segments);
// (R - 1)(S + 1) + 2; meaningful for buildable counts only.
std::size_t vertexCount(unsigned int rings, unsigned int segments);

// The lists of the economical sphere (normal = the position made unit length) and of the
// textured one. False with both lists empty for counts that are not buildable. May throw
// std::bad_alloc.
bool buildECO(unsigned int rings, unsigned int segments, std::vector<ECOMBVertex>& vertices,
              std::vector<unsigned int>& indices);
bool buildTextured(unsigned int rings, unsigned int segments, std::vector<MBVertex>& vertices,
                   std::vector<unsigned int>& indices);

// u = phi / 2 pi, v = theta / pi, with the single-precision factors 0.15915494 and 0.31830987.
void textureCoord(QBVector2T<float>& uv, float theta, float phi);
// v / |v|: the length in double precision, its reciprocal in single precision; (0, 0, 0) for a
// length not greater than 0.
void unitNormal(const QBVector3T<float>& v, QBVector3T<float>& n);

// The quad: corners (-1, -1), (1, -1), (1, 1), (-1, 1) at z 0 with texture coordinates (0, 0) to
// (1, 1), and its two triangles 0, 1, 3 and 1, 2, 3.
constexpr int kQuadVertexCount = 4;
constexpr int kQuadIndexCount = 6;
extern const MBVertex kQuadVertices[kQuadVertexCount];
extern const unsigned int kQuadIndices[kQuadIndexCount];

} // namespace Marvane::Tessaline::SDK::Engine::MirrorBallMesh
