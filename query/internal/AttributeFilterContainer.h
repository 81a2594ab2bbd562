#pragma once

// A query's attribute filter (not owned; null for none): tests of the stored records.

namespace Marvane::Tessaline::SDK::Engine {

class IAttributeFilter;
class VoxelLeafNode;

class AttributeFilterContainer {
public:
    explicit AttributeFilterContainer(const IAttributeFilter* filter) : m_attributeFilter(filter) {}

    bool hasAttributeFilter() const { return m_attributeFilter != nullptr; }
    const IAttributeFilter* getAttributeFilter() const { return m_attributeFilter; }
    // True when this container holds no filter or `filter` (the one to test with, for instance the
    // query's filter moved into a scan's frame) is null; else whether `filter` passes the record.
    bool checkAttribInside(const VoxelLeafNode& point, const IAttributeFilter* filter) const;

protected:
    const IAttributeFilter* m_attributeFilter;
};

} // namespace Marvane::Tessaline::SDK::Engine
