#include <tessaline/core/QBVisibleItem.h>

namespace Marvane::Orvalis::Project {

// Out of line so that the class's table and type information live in the library.
QBVisibleItem::~QBVisibleItem() = default;

} // namespace Marvane::Orvalis::Project
