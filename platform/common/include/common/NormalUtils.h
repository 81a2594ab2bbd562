#pragma once

// The 14-bit normal-index coding of the common library, shared by the point records of scan
// files, the octree builder, the queries, the normal filter and the renderer's normal texture.
//
// Coding: octahedral. A unit vector n goes to the octahedron |x| + |y| + |z| = 1 (n / |n|_1),
// whose upper half is the square |u| + |v| <= 1 in (u, v) = (x, y); the lower half is folded
// out into the four corners of [-1, 1]^2 (u, v) = (sign(x) (1 - |y|), sign(y) (1 - |x|)).
// The square holds a grid of 127 x 127 vertices, u_i = -1 + 2 i / 126; index = j * 127 + i.
// The grid has a vertex at (0, 0) and on every edge midpoint and corner, so the six axis
// directions decode exactly. The encoder tries the four grid vertices around the point and
// keeps the one whose normal is nearest, so indices run from 0 to 16128 only: below the
// 16,225 normals of the renderer's normal table. Every 14-bit value decodes in bounds: indices
// 16129 to 16383, which the encoder never gives (files may hold them), decode to (0, 0, 0),
// which readers treat as "no normal".
//
// The largest angle between a unit vector and the normal of its index is 0.0224 radians
// (1.28 degrees), measured over eight million directions; it occurs in the folded lower half,
// where the grid's cells are widest on the sphere. kMaxAngularErrorRadians adds the distance
// between neighbouring directions of that sweep, so it bounds the true maximum.

#include <common/QBVector3T.h>

class NormalUtils {
public:
    static constexpr int kIndexBits = 14;
    // Every value a 14-bit index field can hold.
    static constexpr int kIndexCount = 1 << kIndexBits;
    // Normals the renderer's normal table uploads (indices 0 to 16224).
    static constexpr int kTableNormalCount = 16225;
    static constexpr int kGridSize = 127;
    // Indices the encoder gives: 0 to kCodeCount - 1.
    static constexpr int kCodeCount = kGridSize * kGridSize;
    static constexpr double kMaxAngularErrorRadians = 0.0235;

    // The table: three floats (x, y, z) per index for all kIndexCount indices, so at least the
    // kTableNormalCount the renderer reads. Built once, on first use, and never changed.
    static const float* getNormals();

    // The normal of an index; indices are masked to their 14 bits, so every int reads inside
    // the table. Indices without a code give (0, 0, 0).
    static QBVector3T<float> normalForIndex(int index);

    // The index of the code nearest the direction of `normal` (it need not be unit length); a
    // zero or non-finite vector gives the index of (0, 0, 1).
    static int indexForNormal(const QBVector3T<float>& normal);
    static int indexForNormal(const QBVector3T<double>& normal);
};

static_assert(NormalUtils::kCodeCount <= NormalUtils::kTableNormalCount &&
              NormalUtils::kTableNormalCount <= NormalUtils::kIndexCount);
