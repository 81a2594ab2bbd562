#pragma once

// The small geometric functions the whole modeler shares. Planes are four doubles (unit normal
// a, b, c and offset d, a x + b y + c z + d = 0); boxes are six (min x, y, z, max x, y, z).

#include "solid/modeler/Vectors.h"

namespace Polyvar {

class Vertex;
struct Ray;

// The arbitrary-axis rule: with n the normalised normal, (0, 1, 0) x n when |n.x| and |n.y| are
// both below 1/64, otherwise (0, 0, 1) x n, normalised (zero when not longer than 1e-12).
void arbitraryAxis(const Vector3& normal, Vector3& out);
// Both normalised; false if either is zero; true when |a - b|^2 or |a + b|^2 is within the
// squared tolerance.
bool isParallel(const Vector3& a, const Vector3& b, double squaredTolerance);
// k: the axis of the largest |component| (ties go to x, then y); (i, j) the other two, ordered so
// that the projection onto them keeps the turning sense of a loop about the normal.
void projectionAxes(const Vector3& normal, int& i, int& j, int& k);
// Normals within a squared distance of 1e-20 and offsets within 1e-6.
bool samePlane(const double p[4], const double q[4]);
// Inclusive on all six sides.
bool boxContains(const double box[6], const Vector3& point);
// Whether two boxes overlap, inclusive on all sides.
bool boxesOverlap(const double a[6], const double b[6]);

// The angle from plane vector a to plane vector b, counter-clockwise, in [0, 2 pi); 0 when
// either is null.
double angle2d(const Vector2& a, const Vector2& b);
// Whether the plane segments a0-a1 and b0-b1 cross or touch within 1e-6.
bool segmentsIntersect2d(const Vector2& a0, const Vector2& a1, const Vector2& b0, const Vector2& b1);

// Fills and returns `segmentBox`: the box of the part of the ray from its origin to where it
// leaves `box`.
double* clipRayToBox(const double box[6], double segmentBox[6], const Ray& ray);
// The plane through the point with the normalised normal (zero when not longer than 1e-12) and
// offset -n . point.
void planeFromPointNormal(double plane[4], const Vector3& point, const Vector3& normal);
// The distance of q from the line through o with direction d; |o - q| for a null direction.
double distancePointLine(const Vector3& o, const Vector3& d, const Vector3& q);

// The skew sort key of a point (Tolerances.h): a projection onto one fixed unit direction.
double vertexKey(const Vector3& point);
// Orders two vertices by their sort key: -1, 0 or 1 (ascending).
int compareVertexKeys(const Vertex* a, const Vertex* b);

} // namespace Polyvar
