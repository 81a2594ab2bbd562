#pragma once

#include "solid/modeler/Entity.h"

#include <cstdint>

namespace Polyvar {

class Edge;
class Vertex;

// One corner of a face's loop projected onto its two projection axes, and the side leaving it;
// the records of a face form a circular ring in loop order.
class Edge2d : public Entity {
public:
    // Kinds of corner.
    static constexpr std::int32_t kConvex = 0;
    static constexpr std::int32_t kFlat = 1;
    static constexpr std::int32_t kReflex = 2; // also a corner whose neighbours are one vertex

    // The direction to the next corner (normalised when longer than 1e-6, else the raw
    // difference) and the box of the side to it, widened by 1e-6.
    void update();
    // The corner's kind from the arriving side (the previous record's direction) and the leaving
    // one: reflex when the previous and next corners are the same vertex, else by the cross product
    // (convex above 1e-10, reflex below -1e-10, flat between).
    void classify();
    // Whether the point lies left of the arriving or of the leaving side by more than 1e-6 (inside
    // the corner of a reflex corner); a point within 1e-6 of both lines only when the corner turns
    // back on itself and the point lies behind it.
    bool sees(double qu, double qv) const;
    // How far the point lies left of this side's line (the side's direction must be a unit vector).
    double leftOf(double qu, double qv) const;
    Vertex* vertex() const;

    Edge* edge = nullptr; // the loop edge that starts at this corner
    Edge2d* next = this;
    Edge2d* prev = this;
    double u = 0.0;
    double v = 0.0;
    double du = 0.0;
    double dv = 0.0;
    std::int32_t kind = kConvex;
    double box[4] = {1e30, 1e30, -1e30, -1e30}; // min u, min v, max u, max v of the side
};

} // namespace Polyvar
