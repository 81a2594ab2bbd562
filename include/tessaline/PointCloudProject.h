#pragma once

// The central object of the engine's point-cloud side. The engine state creates exactly one in
// its constructor and hands it to every other part; the host reaches it through the engine state
// and drives it from its own thread.
//
// This project holds no scans and no views: there is no operation yet that adds either. It keeps
// the engine state that made it, its geo reference and its two bounding boxes (of the visible
// scans and of all scans), which stay empty while it has no scans; what it answers about
// coordinate systems is what a project without scans answers.

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <string>

class QBSpatialReference;

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;

class TESSALINE_ENGINE_API PointCloudProject {
public:
    // The engine state creates its project with itself and false; the flag is kept and not read.
    // Geo reference (0, 0, 0), both bounding boxes empty.
    PointCloudProject(QBEngineState* engineState, bool flag);
    // A copy refers to the same engine state.
    PointCloudProject(const PointCloudProject&) = default;
    PointCloudProject& operator=(const PointCloudProject&) = default;
    virtual ~PointCloudProject();

    // Recomputes both boxes from the scans: the box over the visible scans' transformed bounds
    // and the box over all scans'. Without scans both are empty.
    virtual void updateProjectBounds();
    // The box over the visible scans, and the box over all scans.
    const QBBox& getBoundingBox() const { return m_boundingBox; }
    const QBBox& getFullBoundingBox() const { return m_fullBoundingBox; }

    // The geo-reference offset of the project, which places its scans. Setting it passes it to
    // every scan and then updates the project's bounds.
    const QBVector3T<double>& getGeoReference() const { return m_geoReference; }
    void setGeoReference(const QBVector3T<double>& geoReference);

    // The coordinate transformation of the first scan when every scan has the same original
    // coordinate system; null otherwise, and null without scans.
    QBSpatialReference* getCorventTransformation();
    // True, with the name, when the project has scans that all use one current coordinate
    // system (names compared ignoring case); otherwise false with the name emptied.
    bool allScansHaveSameCurrentCoordinateSystem(std::wstring& name);

    // A lightweight project skips region, layer and selection work: the scans it opens do not
    // look for segment information, and loads apply no selection effects. Off at first.
    void setLightWeight(bool lightWeight) { m_lightWeight = lightWeight; }
    bool getLightWeight() const { return m_lightWeight; }
    // While set, the container loaders do not apply the clip stack to the points they load. Off
    // at first.
    void setIgnoreClip(bool ignoreClip) { m_ignoreClip = ignoreClip; }
    bool getIgnoreClip() const { return m_ignoreClip; }

private:
    QBEngineState* m_engineState;
    bool m_constructorFlag;
    QBVector3T<double> m_geoReference;
    QBBox m_boundingBox;
    QBBox m_fullBoundingBox;
    bool m_lightWeight = false;
    bool m_ignoreClip = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
