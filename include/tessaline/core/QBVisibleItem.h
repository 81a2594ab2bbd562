#pragma once

// What project-level code needs to show and hide an item (a scan, the limit box, a camera)
// without knowing scene nodes: an interface with no data. Scene nodes keep the flag themselves.

#include <tessaline/Export.h>

namespace Marvane::Orvalis::Project {

class TESSALINE_ENGINE_API QBVisibleItem {
public:
    QBVisibleItem() = default;
    QBVisibleItem(const QBVisibleItem&) = default;
    // There is nothing to copy; derived classes assign their own state.
    QBVisibleItem& operator=(const QBVisibleItem&) = default;
    virtual ~QBVisibleItem();

    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
};

} // namespace Marvane::Orvalis::Project
