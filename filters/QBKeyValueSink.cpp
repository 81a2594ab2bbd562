/*
 * Supplies group markers that do nothing, so flat output is unaffected.
 */
#include <tessaline/filters/QBKeyValueSink.h>

namespace Marvane::Orvalis::IO {

QBKeyValueSink::~QBKeyValueSink() = default;

void QBKeyValueSink::beginGroup()
{
}

void QBKeyValueSink::endGroup()
{
}

} // namespace Marvane::Orvalis::IO
