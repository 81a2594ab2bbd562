#include <tessaline/projectfile/SelectionLoadRecords.h>

namespace Marvane::Tessaline::SDK::Engine {

// The destructors are the key functions of the selection records: defining them here puts their
// type information in the engine library, where the operation-tree copy tells the kinds apart.
SelectionNode::~SelectionNode() = default;
RectangleSelectionNode::~RectangleSelectionNode() = default;
LassoSelectionNode::~LassoSelectionNode() = default;
PlaneSelectionNode::~PlaneSelectionNode() = default;
SphereSelectionNode::~SphereSelectionNode() = default;

void SelectionNode::copyFrom(const SelectionNode& other)
{
    SelectionNode::operator=(other);
}

} // namespace Marvane::Tessaline::SDK::Engine
