#pragma once

// The one shared object that every runtime object of the engine points to. It owns the point
// cloud project, the selection manager, the world-coordinate information and the table of open
// scan-file handles, and, once the host has installed them, the renderer, the colour-ramp texture
// and the loader; it refers to the host's active viewport, colour ramp and limit box. It answers
// coordinate conversions and bounding-box queries by forwarding them to those objects.
//
// The host derives its own class from this one (the constructor is protected), constructs one
// instance per open project and fills the members that the constructor leaves empty: the active
// viewport, the renderer (before the viewport's render targets are made), the colour ramp and its
// texture, the project file path and, after its first scans are added or before its first frame,
// the loader. The library has no setters for them. The project, the selection manager, the limit
// box and the world-coordinate information are made here and never replaced.
//
// Ownership: the renderer, the colour-ramp texture and the loader become the engine state's once
// set, and the destructor deletes them; the viewport and the colour ramp stay the host's; the
// limit box is made here but the destructor leaves it to the host, which deletes it.
//
// Every operation runs on the host's thread. The loader's pass reads the can-draw-world flag (an
// atomic) and the project while it runs; cancelPointLoading and finishPointLoading block until the
// running pass has ended.

#include <tessaline/Export.h>
#include <tessaline/core/QBPointCloudFilterOptions.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

class QBMemoryMapFile;
class QBSpatialReference;

namespace Marvane::Tessaline::SDK::Engine {

class PointCloudProject;
class PointCloudRequests;
class QBWorldCoordInfo;
class ekCamera;
class ekColorRamp;
class ekHardwareRenderer;
class ekHardwareTexture;
class ekLimitBox;
class ekPointSelectionManager;
class ekViewport;

class TESSALINE_ENGINE_API QBEngineState {
public:
    // Cancels point loading first (a no-op when no pass runs), so no pass uses what is freed;
    // then deletes, in this order, the colour-ramp texture, the selection manager, the project,
    // the renderer, the file-stream table (each file closes when its last holder lets go), the
    // loader and the world-coordinate information. The viewport, the colour ramp and the limit
    // box are left to the host.
    virtual ~QBEngineState();
    QBEngineState(const QBEngineState&) = delete;
    QBEngineState& operator=(const QBEngineState&) = delete;

    PointCloudProject* getPointCloudProject() { return m_pointCloudProject; }
    const PointCloudProject* getPointCloudProject() const { return m_pointCloudProject; }
    ekPointSelectionManager* getPointSelectionManager() { return m_pointSelectionManager; }
    const ekPointSelectionManager* getPointSelectionManager() const { return m_pointSelectionManager; }
    ekViewport* getActiveViewport() const { return m_activeViewport; }
    ekHardwareRenderer* getHardwareRenderer() const { return m_hardwareRenderer; }
    ekLimitBox* getActiveLimitBox() { return m_activeLimitBox; }
    const ekLimitBox* getActiveLimitBox() const { return m_activeLimitBox; }
    ekColorRamp* getActiveColorRamp() const { return m_activeColorRamp; }
    ekHardwareTexture* getActiveColorRampTexture() const { return m_activeColorRampTexture; }
    // The host sets the geo reference and the transform on it.
    QBWorldCoordInfo* getWorldCoordInfo() const { return m_worldCoordInfo; }
    const std::wstring& getProjectFile() const { return m_projectFile; }
    // The loader the host installed, or null.
    PointCloudRequests* getPointCloudRequests() const { return m_pointCloudRequests; }

    // Picking through the active viewport (core/QBEngineStatePicking.cpp). The active viewport's
    // camera, null without a viewport.
    ekCamera* getActiveCamera() const;
    // The camera's pick ray through window (x, y) (rows from the top) and the viewport's
    // getWorldCoordFromPick(x, h - y, hit, n), h the camera's height: the row flips to the render
    // targets' bottom-up rows and n passes through. Its answer is the result; origin, direction
    // and hit are written whatever it is. False, with the outputs untouched, without an active
    // viewport or without a camera in it.
    bool intersectWithGlobalTransform(int x, int y, QBVector3T<double>& hit, QBVector3T<double>& rayOrigin,
                                      QBVector3T<double>& rayDirection, int n);
    // The same probe alone, into the caller's hit.
    bool getWorldCoordFromPickWithGlobalTransform(int x, int y, QBVector3T<double>& hit, int n);

    // While it is false the loader's refinement does no work, and clearing it stops a pass.
    bool getCanDrawWorld() const { return m_canDrawWorld; }
    void setCanDrawWorld(bool canDrawWorld) { m_canDrawWorld = canDrawWorld; }
    // Kept for the host: tells it that the scene must be drawn again. Nothing in the engine reads
    // it.
    void setWorldDirty(bool worldDirty) { m_worldDirty = worldDirty; }
    bool getWorldDirty() const { return m_worldDirty; }

    // How far getExpandedBoundingBox grows the project's box on every side (0.01 at first).
    double getBoundingBoxExpansionSize() const { return m_boundingBoxExpansionSize; }
    void setBoundingBoxExpansionSize(double size) { m_boundingBoxExpansionSize = size; }

    // The project's geo reference (PointCloudProject::getGeoReference), which places the scans.
    // The conversions below use the world-coordinate information's instead; the host sets both.
    const QBVector3T<double>& getGeoReference() const;
    // Copies of the world-coordinate information's transform and of its inverse.
    QBTransform getToGlobalFromWorldTransform() const;
    QBTransform getToWorldFromGlobalTransform() const;
    // The project's bounding box, and a copy of it grown by the expansion size (an empty box stays
    // empty).
    const QBBox& getBoundingBox() const;
    QBBox getExpandedBoundingBox() const;
    // The project's answers (PointCloudProject); null and false when there is no project.
    QBSpatialReference* getCorventTransformation();
    bool allScansHaveSameCurrentCoordinateSystem(std::wstring& name);

    const QBPointCloudFilterOptions& getPointCloudFilterOptions() const { return m_pointCloudFilterOptions; }
    // Stores a copy of the options and hands it to the selection manager's clip stack.
    void setPointCloudFilterOptions(const QBPointCloudFilterOptions& options);

    // The conversions of the world-coordinate information (QBWorldCoordInfo.h), by value.
    QBVector3T<double> worldToGeoGlobal(const QBVector3T<double>& p) const;
    QBVector3T<float> worldToGeoGlobal(const QBVector3T<float>& p) const;
    QBBox worldToGeoGlobal(const QBBox& b) const;
    QBVector3T<double> geoGlobalToWorld(const QBVector3T<double>& p) const;
    QBVector3T<float> geoGlobalToWorld(const QBVector3T<float>& p) const;
    QBBox geoGlobalToWorld(const QBBox& b) const;
    QBVector3T<double> worldToGlobal(const QBVector3T<double>& p) const;
    QBVector3T<float> worldToGlobal(const QBVector3T<float>& p) const;
    QBBox worldToGlobal(const QBBox& b) const;
    QBVector3T<double> globalToWorld(const QBVector3T<double>& p) const;
    QBVector3T<float> globalToWorld(const QBVector3T<float>& p) const;
    QBBox globalToWorld(const QBBox& b) const;
    QBVector3T<double> globalToGeoGlobal(const QBVector3T<double>& p) const;
    QBBox globalToGeoGlobal(const QBBox& b) const;
    QBVector3T<double> geoGlobalToGlobal(const QBVector3T<double>& p) const;
    QBBox geoGlobalToGlobal(const QBBox& b) const;
    QBVector3T<double> worldDirection2GlobalDirection(const QBVector3T<double>& d) const;
    QBVector3T<double> globalDirection2worldDirection(const QBVector3T<double>& d) const;

    // With a loader installed: raises its abort flag, clears its view-complete flag, stops it
    // (joining a running pass) and empties its working set (PointCloudRequests::Clear). The abort
    // lasts until the loader's next Start. Without a loader nothing happens.
    void cancelPointLoading();
    // Waits for the loader's current pass to end (WorkerThread::Join) when a loader is installed
    // and has not reported its view complete; returns at once without a loader, when the view is
    // complete, or when no pass has been started since the last join or stop. The view may still
    // be incomplete afterwards (an aborted pass); the host reads ViewComplete when it needs to.
    void finishPointLoading();

    // The table of read-only scan-file handles, keyed by scan identifier, that the host fills.
    // Before the library rewrites a scan file it removes that scan's entry, and afterwards opens it
    // again. Nothing in the library reads through these handles.
    //
    // openFileStream opens the file at path read-only and stores it under key, replacing (and so
    // releasing) the handle the key held, whether or not the new file opened; it answers whether
    // it opened. closeFileStream removes the key's entry when there is one; true in every case.
    bool openFileStream(const std::wstring& key, const std::wstring& path);
    bool closeFileStream(const std::wstring& key);
    // Whether the key holds a handle that opened (no entry, or a file that did not open: false).
    bool isFileStreamOpen(const std::wstring& key) const;

protected:
    // Creates the world-coordinate information, logs the start-up lines, then creates the project,
    // the selection manager and the default limit box from (-5, -5, 0) to (5, 5, 5) (hidden). The
    // other members start null, empty, true (can draw world), false (world dirty), 0.01
    // (expansion) and mode 0 (filter options).
    QBEngineState();

private:
    PointCloudProject* m_pointCloudProject = nullptr;
    ekPointSelectionManager* m_pointSelectionManager = nullptr;

protected:
    // Set by the host; not owned.
    ekViewport* m_activeViewport = nullptr;
    // Set by the host; owned once set.
    ekHardwareRenderer* m_hardwareRenderer = nullptr;

private:
    // Read by the loader's pass on its own thread.
    std::atomic<bool> m_canDrawWorld{true};
    ekLimitBox* m_activeLimitBox = nullptr;

protected:
    // Set by the host; the ramp is not owned, its texture is owned once set.
    ekColorRamp* m_activeColorRamp = nullptr;
    ekHardwareTexture* m_activeColorRampTexture = nullptr;
    // Set by the host.
    std::wstring m_projectFile;

private:
    QBWorldCoordInfo* m_worldCoordInfo = nullptr;

protected:
    // Installed by the host; owned once set.
    PointCloudRequests* m_pointCloudRequests = nullptr;

private:
    bool m_worldDirty = false;
    double m_boundingBoxExpansionSize = 0.01;
    QBPointCloudFilterOptions m_pointCloudFilterOptions;
    std::map<std::wstring, std::shared_ptr<QBMemoryMapFile>> m_fileStreams;
};

} // namespace Marvane::Tessaline::SDK::Engine
