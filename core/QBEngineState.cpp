/*
 * Holds the engine's central state: it creates and deletes the point cloud project, the selection
 * manager and the world coordinate information, and passes most queries on to them. Coordinate
 * conversions go to QBWorldCoordInfo, and bounds and geo reference come from the project. Point
 * loading is cancelled or waited for through the request object, which may be absent. File streams
 * are kept in a map from key to memory-mapped file. Teardown order matters, because a running
 * loading pass reads objects that the destructor deletes.
 */
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/QBWorldCoordInfo.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekHardwareTexture.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/QBLog.h>

#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using V3 = QBVector3T<double>;
using V3f = QBVector3T<float>;

} // namespace

QBEngineState::QBEngineState()
{
    // Created first, since the conversion methods use this pointer without a null check and the
    // objects created below are handed this state while it is still under construction.
    m_worldCoordInfo = new QBWorldCoordInfo();

    QBLog* log = QBLog::getLogFile();
    log->addMessage(L"==========Initializing World==========", true);
    log->addMessage(L"\t*Initialize SceneGraph \t\t [ OK ]", true);
    log->addMessage(L"\t*Initialize Limit Box \t\t [ OK ]", true);

    m_pointCloudProject = new PointCloudProject(this, false);
    // The selection manager reads the filter options set above.
    m_pointSelectionManager = new ekPointSelectionManager(this);
    // The lower face lies at z = 0: scans stand on the ground plane.
    m_activeLimitBox = new ekLimitBox(ekLimitBox::getDefaultBounds());
}

QBEngineState::~QBEngineState()
{
    // A pass reads the project and this state: it must end before either goes.
    cancelPointLoading();

    // Each pointer is cleared right after its delete, so that the methods that test for null see
    // an absent object, not a dangling one, if they are reached during the rest of the teardown.
    delete m_activeColorRampTexture;
    m_activeColorRampTexture = nullptr;
    delete m_pointSelectionManager;
    m_pointSelectionManager = nullptr;
    delete m_pointCloudProject;
    m_pointCloudProject = nullptr;
    delete m_hardwareRenderer;
    m_hardwareRenderer = nullptr;
    m_fileStreams.clear();
    delete m_pointCloudRequests;
    m_pointCloudRequests = nullptr;
    // Goes last, so that conversions still work while the objects above are being destroyed.
    delete m_worldCoordInfo;
    m_worldCoordInfo = nullptr;
}

// Needs an existing project, as the pointer is not tested. The reference belongs to the project
// and must not be kept beyond its life.
const V3& QBEngineState::getGeoReference() const
{
    return m_pointCloudProject->getGeoReference();
}

QBTransform QBEngineState::getToGlobalFromWorldTransform() const
{
    return m_worldCoordInfo->getToGlobalFromWorld();
}

QBTransform QBEngineState::getToWorldFromGlobalTransform() const
{
    return m_worldCoordInfo->getInvToGlobalFromWorld();
}

const QBBox& QBEngineState::getBoundingBox() const
{
    return m_pointCloudProject->getBoundingBox();
}

QBBox QBEngineState::getExpandedBoundingBox() const
{
    // Works on a copy: expanding the project's own box would make it grow with each call.
    QBBox box = m_pointCloudProject->getBoundingBox();
    box.expand(m_boundingBoxExpansionSize);
    return box;
}

// Gives null when there is no project, so callers must test the result.
QBSpatialReference* QBEngineState::getCorventTransformation()
{
    return m_pointCloudProject != nullptr ? m_pointCloudProject->getCorventTransformation() : nullptr;
}

// Without a project the answer is false and name is left untouched.
bool QBEngineState::allScansHaveSameCurrentCoordinateSystem(std::wstring& name)
{
    return m_pointCloudProject != nullptr &&
           m_pointCloudProject->allScansHaveSameCurrentCoordinateSystem(name);
}

void QBEngineState::setPointCloudFilterOptions(const QBPointCloudFilterOptions& options)
{
    // Stored even when there is no selection manager; an existing one is given the same options so
    // that the two do not drift apart.
    m_pointCloudFilterOptions = options;
    // The clip stack tests by the options' mode.
    if (m_pointSelectionManager != nullptr) {
        m_pointSelectionManager->setPointCloudFilterOptions(options);
    }
}

V3 QBEngineState::worldToGeoGlobal(const V3& p) const
{
    return m_worldCoordInfo->worldToGeoGlobal(p);
}

V3f QBEngineState::worldToGeoGlobal(const V3f& p) const
{
    return m_worldCoordInfo->worldToGeoGlobal(p);
}

QBBox QBEngineState::worldToGeoGlobal(const QBBox& b) const
{
    return m_worldCoordInfo->worldToGeoGlobal(b);
}

V3 QBEngineState::geoGlobalToWorld(const V3& p) const
{
    return m_worldCoordInfo->geoGlobalToWorld(p);
}

V3f QBEngineState::geoGlobalToWorld(const V3f& p) const
{
    return m_worldCoordInfo->geoGlobalToWorld(p);
}

QBBox QBEngineState::geoGlobalToWorld(const QBBox& b) const
{
    return m_worldCoordInfo->geoGlobalToWorld(b);
}

V3 QBEngineState::worldToGlobal(const V3& p) const
{
    return m_worldCoordInfo->worldToGlobal(p);
}

V3f QBEngineState::worldToGlobal(const V3f& p) const
{
    return m_worldCoordInfo->worldToGlobal(p);
}

QBBox QBEngineState::worldToGlobal(const QBBox& b) const
{
    return m_worldCoordInfo->worldToGlobal(b);
}

V3 QBEngineState::globalToWorld(const V3& p) const
{
    return m_worldCoordInfo->globalToWorld(p);
}

V3f QBEngineState::globalToWorld(const V3f& p) const
{
    return m_worldCoordInfo->globalToWorld(p);
}

QBBox QBEngineState::globalToWorld(const QBBox& b) const
{
    return m_worldCoordInfo->globalToWorld(b);
}

V3 QBEngineState::globalToGeoGlobal(const V3& p) const
{
    return m_worldCoordInfo->globalToGeoGlobal(p);
}

QBBox QBEngineState::globalToGeoGlobal(const QBBox& b) const
{
    return m_worldCoordInfo->globalToGeoGlobal(b);
}

V3 QBEngineState::geoGlobalToGlobal(const V3& p) const
{
    return m_worldCoordInfo->geoGlobalToGlobal(p);
}

QBBox QBEngineState::geoGlobalToGlobal(const QBBox& b) const
{
    return m_worldCoordInfo->geoGlobalToGlobal(b);
}

V3 QBEngineState::worldDirection2GlobalDirection(const V3& d) const
{
    return m_worldCoordInfo->worldDirection2GlobalDirection(d);
}

V3 QBEngineState::globalDirection2worldDirection(const V3& d) const
{
    return m_worldCoordInfo->globalDirection2worldDirection(d);
}

// Does nothing when no request object exists, which lets the destructor call it unconditionally.
void QBEngineState::cancelPointLoading()
{
    if (m_pointCloudRequests != nullptr) {
        m_pointCloudRequests->Clear();
    }
}

void QBEngineState::finishPointLoading()
{
    // Nothing to wait for when there is no request object or the view is already complete.
    if (m_pointCloudRequests == nullptr || m_pointCloudRequests->ViewComplete()) {
        return;
    }
    // Join returns at once when no pass was started since the last join, so this never waits
    // for a pass that will not come.
    m_pointCloudRequests->Join();
}

// Returns whether the file could be opened for reading. The map owns the file through a shared
// pointer, so replacing or erasing an entry releases the map's share of it.
bool QBEngineState::openFileStream(const std::wstring& key, const std::wstring& path)
{
    auto file = std::make_shared<QBMemoryMapFile>(QBString(path));
    const bool opened = file->createFileHandleOnlyRead();
    // The entry is replaced either way: the key's old handle is released, and a file that did not
    // open is kept closed under the key until the next openFileStream or closeFileStream.
    m_fileStreams[key] = std::move(file);
    return opened;
}

// Succeeds for an unknown key too, since erasing a missing entry has no effect.
bool QBEngineState::closeFileStream(const std::wstring& key)
{
    m_fileStreams.erase(key);
    return true;
}

bool QBEngineState::isFileStreamOpen(const std::wstring& key) const
{
    // Uses find and not operator[], which would insert an empty entry for an unknown key. An entry
    // alone does not prove success, because openFileStream also keeps files that failed to open;
    // hence the isOpen test.
    const auto found = m_fileStreams.find(key);
    return found != m_fileStreams.end() && found->second != nullptr && found->second->isOpen();
}

} // namespace Marvane::Tessaline::SDK::Engine
