#pragma once

// The attribute filter on a point's stored normal: the 14-bit normal index of the record decoded
// to a unit normal, turned by the filter's transform (its linear part only) and handed to the
// host's callback, whose true lets the point pass.
//
// Threads: the callback is called on whatever threads run the query's point loop, several at
// once; it must be safe for that. The filter changes nothing while it tests.

#include <tessaline/Export.h>
#include <tessaline/filters/IAttributeFilter.h>

#include <common/QBTransform.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API NormalFilter : public IAttributeFilter {
public:
    // The host's test of a unit normal (x, y, z); true lets the point pass.
    using NormalTest = bool (*)(double, double, double);

    // The callback and the identity transform. A null callback lets every point pass, as no
    // attribute filter does.
    explicit NormalFilter(NormalTest callback);
    NormalFilter(const NormalFilter&) = default;
    NormalFilter& operator=(const NormalFilter&) = default;
    ~NormalFilter() override = default;

    // Index = bits 32-45 of the second word; its unit normal (NormalUtils) widened to double; the
    // transform's linear part applied (transform x n minus its translation); normalised, or
    // (0, 0, 0) when its length is not above 0. 0 when the callback answers true, else 1.
    FilterResult checkPoint(const VoxelLeafNode& point) const override;
    // The same callback and transform.
    IAttributeFilter* clone() const override;
    void free() override;
    // The same callback, the transform this filter's transform x `transform` (this one on the
    // left).
    IAttributeFilter* transformFilter(const QBTransform& transform) const override;
    // Replaces the transform.
    virtual void setTransform(const QBTransform& transform);

    NormalTest getCallback() const { return m_callback; }
    const QBTransform& getTransform() const { return m_transform; }

private:
    NormalTest m_callback;
    QBTransform m_transform;
};

} // namespace Marvane::Tessaline::SDK::Engine
