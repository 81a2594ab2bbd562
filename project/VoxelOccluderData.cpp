#include <tessaline/project/VoxelOccluderData.h>

#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

VoxelOccluderData::~VoxelOccluderData() = default;

void VoxelOccluderData::transformOccluderData(const QBTransform& toWorld)
{
    m_worldPositions.resize(m_localPositions.size());
    for (std::size_t i = 0; i + 2 < m_localPositions.size(); i += 3) {
        const QBVector3T<float> local(m_localPositions[i], m_localPositions[i + 1], m_localPositions[i + 2]);
        const QBVector3T<float> world = toWorld * local;
        m_worldPositions[i] = world.x;
        m_worldPositions[i + 1] = world.y;
        m_worldPositions[i + 2] = world.z;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
