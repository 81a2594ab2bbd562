/*
 * Copies, assigns and tears down a record that owns a clip manager and a deletion tree beside its
 * region layers. Assignment is built on the copy constructor, so a copy that fails leaves the
 * target unchanged.
 */
#include <tessaline/projectfile/SelectionLoadRecords.h>

namespace Marvane::Tessaline::SDK::Engine {

PointCloudSegmentsNode::PointCloudSegmentsNode() = default;

PointCloudSegmentsNode::PointCloudSegmentsNode(const PointCloudSegmentsNode& other) : regions(other.regions)
{
    if (other.clipManager) {
        clipManager = std::make_unique<ClipManagerNode>(*other.clipManager);
    }
    if (other.deletionTree) {
        deletionTree = std::make_unique<OperationTreeIntermNode>(*other.deletionTree);
    }
}

PointCloudSegmentsNode PointCloudSegmentsNode::operator=(const PointCloudSegmentsNode& other)
{
    // After the swaps this local holds the former contents and frees them on return.
    PointCloudSegmentsNode copy(other);
    deletionTree.swap(copy.deletionTree);
    clipManager.swap(copy.clipManager);
    regions.layers.swap(copy.regions.layers);
    return *this;
}

PointCloudSegmentsNode::~PointCloudSegmentsNode()
{
    regions.layers.clear();
    clipManager.reset();
    deletionTree.reset();
}

} // namespace Marvane::Tessaline::SDK::Engine
