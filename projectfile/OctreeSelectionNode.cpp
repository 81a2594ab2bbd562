/*
 * Gives octree selection records deep copies: the record holds its structure by unique pointer, so
 * construction and assignment both clone it through one helper, and each record destroys its own.
 */
#include <tessaline/projectfile/SelectionLoadRecords.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

std::unique_ptr<QBOctreeStructureVec> cloneStructure(const std::unique_ptr<QBOctreeStructureVec>& structure)
{
    // A record may have no structure; its copy then has none either, and assigning it drops the
    // target's.
    return structure ? structure->clone() : nullptr;
}

} // namespace

OctreeSelectionNode::OctreeSelectionNode() = default;

OctreeSelectionNode::OctreeSelectionNode(const OctreeSelectionNode& other)
    : SelectionNode(other), structure(cloneStructure(other.structure))
{
}

OctreeSelectionNode& OctreeSelectionNode::operator=(const OctreeSelectionNode& other)
{
    // Clone first: should the clone fail, this record is left as it was.
    std::unique_ptr<QBOctreeStructureVec> cloned = cloneStructure(other.structure);
    SelectionNode::operator=(other);
    structure = std::move(cloned);
    return *this;
}

OctreeSelectionNode::~OctreeSelectionNode() = default;

} // namespace Marvane::Tessaline::SDK::Engine
