#include <spatialref/QBSpatialReference.h>

#include "ProjCoordinateSystem.h"
#include "ProjSpatialReference.h"
#include "ProjThreadContext.h"

#include <new>

std::unique_ptr<QBSpatialReference> QBSpatialReference::create()
{
    try {
        return spatialref::ProjSpatialReference::make();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int QBSpatialReference::isValidCoordinateSystem(const std::wstring& cs, bool& isGeographic, bool& isProjected)
{
    isGeographic = false;
    isProjected = false;
    PJ_CONTEXT* context = spatialref::threadContext();
    if (context == nullptr) {
        return kUnavailable;
    }
    PJ* system = spatialref::createCoordinateSystem(context, cs);
    if (system == nullptr) {
        return kInvalidCoordinateSystem;
    }
    spatialref::classifyCoordinateSystem(context, system, isGeographic, isProjected);
    proj_destroy(system);
    return kSuccess;
}

int QBSpatialReference::isValidCoordinateSystem(const std::wstring& cs)
{
    bool isGeographic = false;
    bool isProjected = false;
    return isValidCoordinateSystem(cs, isGeographic, isProjected);
}

double QBSpatialReference::getUnitInMeters(UnitType unit)
{
    return QBUnitService::getUnitInMeters(unit);
}

void QBSpatialReference::getUnitIdentifier(UnitType unit, QBString& identifier)
{
    identifier = QBString(QBUnitService::getUnitIdentifier(unit));
}
