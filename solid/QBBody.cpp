/*
 * Gives QBBody's overriding destructor its single out-of-line definition.
 */
#include "solid/QBBody.h"

namespace Marvane::Orvalis::SolidModeling {

QBBody::~QBBody() = default;

} // namespace Marvane::Orvalis::SolidModeling
