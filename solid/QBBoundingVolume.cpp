/*
 * Gives the abstract volume's virtual destructor its one out-of-line definition.
 */
#include "solid/QBBoundingVolume.h"

namespace Marvane::Orvalis::SolidModeling {

QBBoundingVolume::~QBBoundingVolume() = default;

} // namespace Marvane::Orvalis::SolidModeling
