#include <tessaline/projectfile/SelectionLoadRecords.h>

namespace Marvane::Tessaline::SDK::Engine {

MultiSelectionNode::MultiSelectionNode() = default;

MultiSelectionNode::MultiSelectionNode(const MultiSelectionNode& other) = default;

MultiSelectionNode& MultiSelectionNode::operator=(const MultiSelectionNode& other)
{
    // other may be one of this record's own members: take the whole copy before any list of
    // this record changes.
    MultiSelectionNode copy(other);
    SelectionNode::operator=(copy);
    memberCount = copy.memberCount;
    rectangles.swap(copy.rectangles);
    lassos.swap(copy.lassos);
    planes.swap(copy.planes);
    octrees.swap(copy.octrees);
    spheres.swap(copy.spheres);
    multiSelections.swap(copy.multiSelections);
    return *this;
}

MultiSelectionNode::~MultiSelectionNode() = default;

} // namespace Marvane::Tessaline::SDK::Engine
