#pragma once

// Conversions between the in-memory point records (VoxelTerrestialPoint, VoxelLidarPoint), the
// stored point record of a scan file (VoxelLeafNode), world positions and the octree builder's
// point (BasicOctreeImportPoint). The stored -> memory conversions are the records'
// setFromStoredRecord.

#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>

#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

class BasicOctreeImportPoint;
class VoxelContainer;
class VoxelLeafNode;

// The world position of a loaded point: p = cell minimum + 0.001 x (x, y, z) in double (the
// terrestrial integer offsets pass through float first, exact below 4096), then T p with T the
// scan's scene-node transform. Selection, clipping, picking, segment search and point output all
// place points by exactly this formula.
QBVector3T<double> decodeTerrestrialPointWorld(const VoxelContainer& container,
                                               const VoxelTerrestialPoint& record);
QBVector3T<double> decodeLidarPointWorld(const VoxelContainer& container, const VoxelLidarPoint& record);
// The same position in the scan's own frame (before T), for tests against the scan's filters.
QBVector3T<double> decodeTerrestrialPointScan(const VoxelContainer& container,
                                              const VoxelTerrestialPoint& record);
QBVector3T<double> decodeLidarPointScan(const VoxelContainer& container, const VoxelLidarPoint& record);

// The same decoding for the points of one container, with the cell minimum and the scan's
// transform read once and the per-point step inline: for the passes over every point of a
// container (clipping, selection). Gives exactly what the two functions above give.
class ContainerPointDecoder {
public:
    explicit ContainerPointDecoder(const VoxelContainer& container);

    QBVector3T<double> operator()(const VoxelTerrestialPoint& record) const
    {
        int x = 0;
        int y = 0;
        int z = 0;
        record.getWorldCoord(x, y, z);
        // The offsets pass through float, as the draw programs take them; exact below 4096.
        return toWorld(
            QBVector3T<double>(m_cellMinimum.x + 0.001 * static_cast<double>(static_cast<float>(x)),
                               m_cellMinimum.y + 0.001 * static_cast<double>(static_cast<float>(y)),
                               m_cellMinimum.z + 0.001 * static_cast<double>(static_cast<float>(z))));
    }
    QBVector3T<double> operator()(const VoxelLidarPoint& record) const
    {
        const QBVector3T<float> offset = record.getWorldCoord();
        return toWorld(QBVector3T<double>(m_cellMinimum.x + 0.001 * static_cast<double>(offset.x),
                                          m_cellMinimum.y + 0.001 * static_cast<double>(offset.y),
                                          m_cellMinimum.z + 0.001 * static_cast<double>(offset.z)));
    }

private:
    // A container without a scan has no transform to apply.
    QBVector3T<double> toWorld(const QBVector3T<double>& p) const
    {
        return m_transform != nullptr ? *m_transform * p : p;
    }

    QBVector3T<double> m_cellMinimum;
    // The scan's own transform (the decoder lives no longer than a pass over the container).
    const QBTransform* m_transform = nullptr;
};

// A stored record rebuilt from the memory record alone: offsets, colour word, normal index and the
// filtered bit as the delete bit (lidar: the classification too). Word 0 bits 54-62 (terrestrial)
// or bit 62 (lidar) and word 1 bits 46-63 of `target` are kept, the rest rebuilt; callers pass a
// zeroed target. The write-backs that must keep every other stored bit patch the stored records
// instead.
void packTerrestialPoint(VoxelLeafNode& target, const VoxelTerrestialPoint& point);
// Lidar offsets are truncated toward zero to integers and kept within the 18-bit range
// 0 .. 262,143 (a re-projected offset can fall just outside the cell; wrapping it would move the
// point to the cell's far side).
void packLidarPoint(VoxelLeafNode& target, const VoxelLidarPoint& point);

// The builder's point of a loaded point: position cell minimum + 0.001 x offset (double), normal
// index, colour and intensity A / 255; the segment id as given (terrestrial) or 0 (lidar); the
// classification (lidar) or 0 (terrestrial); reserved bytes and primitive class 0.
void unpackTerrestialPoint(BasicOctreeImportPoint& target, const VoxelTerrestialPoint& point,
                           const QBVector3T<double>& cellMinimum, std::uint16_t segmentId);
void unpackLidarPoint(BasicOctreeImportPoint& target, const VoxelLidarPoint& point,
                      const QBVector3T<double>& cellMinimum);

} // namespace Marvane::Tessaline::SDK::Engine
