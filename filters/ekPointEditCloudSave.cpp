/*
 * Records a scan's visibility, id and placement as they are at construction, along with the
 * pointer itself; later moves of the scan do not reach the record, and a null scan leaves the
 * defaults.
 */
#include <tessaline/filters/ekPointEditCloudSave.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

namespace Marvane::Tessaline::SDK::Engine {

ekPointEditCloudSave::ekPointEditCloudSave(VoxelTreeRunTime* scanToRecord)
{
    if (scanToRecord == nullptr) {
        return;
    }
    scan = scanToRecord;
    visible = scanToRecord->isVisible();
    transform = scanToRecord->getTransform();
    id = scanToRecord->getId();
    position = scanToRecord->getTranslation();
    rotation = scanToRecord->getRotation();
    scale = scanToRecord->getScale();
}

} // namespace Marvane::Tessaline::SDK::Engine
