// Triangle volumes of polygon selections added to a solid body as united outline prisms.

#include "solid/OutlinePrisms.h"
#include "solid/QBSolidBodyImpl.h"
#include "solid/internal/ModelerErrorReport.h"
#include "solid/modeler/ErrorCode.h"

namespace Marvane::Orvalis::SolidModeling {

void QBSolidBody::Impl::addTriangleVolumes(const std::vector<std::vector<QBPlane>>& volumes)
{
    markChanged();
    try {
        Polyvar::Body body = bodyFromTriangleVolumes(volumes);
        addNewBody(body);
    } catch (Polyvar::ErrorCode code) {
        printModelerException("Marvane::Orvalis::SolidModeling::QBSolidBody::Impl::addTriangleVolumes:", 492,
                              code);
    }
}

} // namespace Marvane::Orvalis::SolidModeling
