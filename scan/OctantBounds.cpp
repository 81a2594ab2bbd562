/*
 * Computes the box of one of the eight equal children of a box, halving it at the centre along
 * each axis; an id outside 0 to 7 yields a default-constructed box.
 */
#include <tessaline/scan/VoxelNodes.h>

namespace Marvane::Tessaline::SDK::Engine {

QBBox boundsForId(const QBBox& box, int id)
{
    if (id < 0 || id > 7) {
        return QBBox();
    }
    const QBVector3T<double>& low = box.getMin();
    const QBVector3T<double>& high = box.getMax();
    // The centre from the corners themselves (QBBox::getCenter answers 0 for an empty box).
    const QBVector3T<double> centre((low.x + high.x) * 0.5, (low.y + high.y) * 0.5, (low.z + high.z) * 0.5);
    QBVector3T<double> childMin;
    QBVector3T<double> childMax;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // Bit 0 picks the upper half in x, bit 1 in y, bit 2 in z: id 5 is upper x, lower y, upper
        // z.
        const bool upper = ((id >> axis) & 1) != 0;
        childMin[axis] = upper ? centre[axis] : low[axis];
        childMax[axis] = upper ? high[axis] : centre[axis];
    }
    return QBBox(childMin, childMax);
}

} // namespace Marvane::Tessaline::SDK::Engine
