// Bodies from two rings of points: two caps and a ring of four-sided side faces.

#include "solid/BodyFromPoints.h"

#include "solid/internal/ModelerErrorReport.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace Marvane::Orvalis::SolidModeling {

namespace {

bool allFinite(const std::vector<QBVector3T<double>>& ring)
{
    for (const QBVector3T<double>& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return false;
        }
    }
    return true;
}

} // namespace

Polyvar::Body createBodyFromPoints(const std::vector<QBVector3T<double>>& ringA,
                                   const std::vector<QBVector3T<double>>& ringB)
{
    const std::size_t n = ringA.size();
    if (n < 3) {
        printToStandardError(("Error : Insufficient Point Count (" + std::to_string(std::uint64_t{n}) +
                              ") : Marvane::Orvalis::SolidModeling::createBodyFromPoints 537\n")
                                 .c_str());
        return Polyvar::Body();
    }
    if (ringB.size() != n) {
        printToStandardError(
            "Error : Missmatch size : Marvane::Orvalis::SolidModeling::createBodyFromPoints 544\n");
        return Polyvar::Body();
    }
    // A non-finite corner bounds no volume (as planes that do not meet give no corner at all).
    if (!allFinite(ringA) || !allFinite(ringB)) {
        return Polyvar::Body();
    }

    Polyvar::Body body;
    // Each new vertex and face goes to the front of its list: the vertex list ends up
    // B(n-1), A(n-1), ..., B0, A0 and the face list S(n-1), ..., S0, F2, F1.
    std::vector<Polyvar::Vertex*> a(n);
    std::vector<Polyvar::Vertex*> b(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = new Polyvar::Vertex(ringA[i], &body);
        b[i] = new Polyvar::Vertex(ringB[i], &body);
    }
    Polyvar::Face* const capA = new Polyvar::Face(&body);
    Polyvar::Face* const capB = new Polyvar::Face(&body);
    std::vector<Polyvar::Face*> side(n);
    for (std::size_t i = 0; i < n; ++i) {
        side[i] = new Polyvar::Face(&body);
    }
    // Side face i is bounded by the ring-A edge Ai-A(i+1), the edges Ai-Bi and A(i+1)-B(i+1) and
    // the ring-B edge Bi-B(i+1); the cap of ring A runs A0, A1, ..., that of ring B the other way.
    for (std::size_t i = 0; i < n; ++i) {
        Polyvar::joinFaces(capA, side[i], a[i], a[(i + 1) % n]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        Polyvar::joinFaces(side[j], side[i], a[j], b[j]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        Polyvar::joinFaces(side[i], capB, b[i], b[(i + 1) % n]);
    }

    if (repairBody(body)) {
        printToStandardError("body repaired\n");
    }
    return body;
}

} // namespace Marvane::Orvalis::SolidModeling
