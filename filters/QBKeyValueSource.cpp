/*
 * Base answers for a key-value source: it reports having no groups.
 */
#include <tessaline/filters/QBKeyValueSource.h>

namespace Marvane::Orvalis::IO {

QBKeyValueSource::~QBKeyValueSource() = default;

bool QBKeyValueSource::hasGroups() const
{
    return false;
}

} // namespace Marvane::Orvalis::IO
