#include <tessaline/projectfile/SceneLoadRecords.h>

namespace Marvane::Tessaline::SDK::Engine {

TagTypeNode::TagTypeNode() = default;

TagTypeNode::TagTypeNode(const TagTypeNode& other) = default;

TagTypeNode& TagTypeNode::operator=(const TagTypeNode& other)
{
    // other may lie in this node's own child list: copy it whole first.
    TagTypeNode copy(other);
    name.swap(copy.name);
    children.swap(copy.children);
    return *this;
}

TagTypeNode::~TagTypeNode() = default;

} // namespace Marvane::Tessaline::SDK::Engine
