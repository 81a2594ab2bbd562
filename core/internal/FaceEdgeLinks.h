#pragma once

// Copying a face copies its edges field by field, which leaves them pointing at the source's
// corners and at the source. This re-points them at the copy.

#include <tessaline/core/ekFace.h>

namespace Marvane::Tessaline::SDK::Engine::internal {

// An edge end that is one of the source's corners becomes the copy's corner of the same index,
// and an edge whose face is the source gets the copy as its face. Anything else (null, or a
// pointer that an edge was given from elsewhere) is kept as copied.
inline void relinkCopiedEdges(ekEdge* edges, int edgeCount, const ekRenderVert* sourceCorners,
                              ekRenderVert* ownCorners, int cornerCount, const ekFace* sourceFace,
                              ekFace* ownFace)
{
    const auto relink = [&](ekRenderVert* end) {
        for (int k = 0; k < cornerCount; ++k) {
            if (end == &sourceCorners[k]) {
                return &ownCorners[k];
            }
        }
        return end;
    };
    for (int i = 0; i < edgeCount; ++i) {
        ekEdge& edge = edges[i];
        // setP1/setP2 keep the copied midpoint, which is the same for the re-pointed ends.
        edge.setP1(relink(edge.getP1()));
        edge.setP2(relink(edge.getP2()));
        if (edge.getFace() == sourceFace) {
            edge.setFace(ownFace);
        }
    }
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
