#pragma once

// Clip nodes for the tests of the clip nodes, the multi-filter and the clip manager: box-shaped
// volumes and limit boxes given as boxes, random points and rigid moves.

#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PointClipNode.h>

#include <common/QBBox.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>

#include <memory>
#include <random>
#include <vector>

namespace tessaline::test {

// The six outward planes of a box.
inline std::vector<QBPlane> boxPlanes(const QBBox& box)
{
    const QBVector3T<double>& lo = box.getMin();
    const QBVector3T<double>& hi = box.getMax();
    return {QBPlane(1, 0, 0, -hi.x), QBPlane(-1, 0, 0, lo.x), QBPlane(0, 1, 0, -hi.y),
            QBPlane(0, -1, 0, lo.y), QBPlane(0, 0, 1, -hi.z), QBPlane(0, 0, -1, lo.z)};
}

inline QBBox boxOf(double x0, double y0, double z0, double x1, double y1, double z1)
{
    return QBBox(QBVector3T<double>(x0, y0, z0), QBVector3T<double>(x1, y1, z1));
}

// A box no test reaches (projected coordinates run to 1e7): a limit box that restricts nothing.
inline QBBox everywhere()
{
    return boxOf(-1e9, -1e9, -1e9, 1e9, 1e9, 1e9);
}

inline QBVector3T<double> randomPointIn(const QBBox& box, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const QBVector3T<double> size = box.getSize();
    return box.getMin() +
           QBVector3T<double>(size.x * unit(random), size.y * unit(random), size.z * unit(random));
}

inline QBTransform randomRigidMove(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
    std::uniform_real_distribution<double> offset(-50.0, 50.0);
    const QBRotationMatrix turn = QBRotationMatrix::rotZ(angle(random)) *
                                  QBRotationMatrix::rotY(angle(random)) *
                                  QBRotationMatrix::rotX(angle(random));
    return QBTransform(turn, QBVector3T<double>(offset(random), offset(random), offset(random)));
}

// One volume of a node with the limit box that cuts it.
struct ClipVolume {
    std::shared_ptr<const Marvane::Tessaline::SDK::Engine::GeometryVolumeFilter> volume;
    QBBox limitBox = everywhere();
};

// A box volume of the given type.
inline ClipVolume boxVolume(const QBBox& box,
                            Marvane::Tessaline::SDK::Engine::GeometryVolumeFilter::GeoVolumeType type,
                            const QBBox& limitBox = everywhere())
{
    return {std::make_shared<Marvane::Tessaline::SDK::Engine::MultiPlaneFilter>(boxPlanes(box), type),
            limitBox};
}

// A node made by the seven-argument constructor from the volumes (the node keeps copies).
inline Marvane::Tessaline::SDK::Engine::PointClipNode
clipNodeOf(const std::vector<ClipVolume>& volumes, bool clipOutside,
           const std::vector<const Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime*>& scans = {},
           const QBTransform& referenceToCurrent = QBTransform())
{
    using namespace Marvane::Tessaline::SDK::Engine;
    std::vector<const GeometryVolumeFilter*> filters;
    std::vector<std::unique_ptr<MultiPlaneFilter>> limitBoxes;
    std::vector<const MultiPlaneFilter*> limitBoxPointers;
    for (const ClipVolume& volume : volumes) {
        filters.push_back(volume.volume.get());
        limitBoxes.push_back(std::make_unique<MultiPlaneFilter>(boxPlanes(volume.limitBox),
                                                                GeometryVolumeFilter::GEO_VOLUME_ADD));
        limitBoxPointers.push_back(limitBoxes.back().get());
    }
    return PointClipNode(filters.data(), limitBoxPointers.data(), filters.size(), clipOutside, scans.data(),
                         scans.size(), referenceToCurrent);
}

} // namespace tessaline::test
