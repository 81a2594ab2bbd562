#pragma once

// A view answers, for the streaming machinery, at which level of detail a volume must be drawn
// for one camera and whether it is visible at all. The level counts halvings: the projected size
// of the volume is halved until it is no larger than the point size, and the number of halvings
// is the level; 0 means not needed for this view. The point cloud project keeps the views that
// the host registers (by address) and asks each of them for every scan and voxel container.
//
// CameraViewParams is the plain record through which the project's occluder culling reads a
// view's camera.

#include <tessaline/Export.h>

#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <cstdint>

class QBBox;

namespace Marvane::Tessaline::SDK::Engine {

struct TESSALINE_ENGINE_API CameraViewParams {
    // The world-to-eye transform of the view and its projection (identities until filled).
    QBTransform view;
    QBProjection projection;
    // Window size in pixels.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Point size in pixels.
    float pointSize = 0.0f;
    // ekCameraView::getPixelSize and ekCameraView::getHalfCenterDistToNearPlane.
    double pixelSize = 0.0;
    double halfCenterDistToNearPlane = 0.0;
};

class TESSALINE_ENGINE_API ekView {
public:
    // The orthographic-native flag starts cleared.
    ekView() = default;
    ekView(const ekView&) = default;
    ekView& operator=(const ekView&) = default;

    // The virtual operations, in this order.
    virtual ~ekView();
    // Level of detail of the sphere (centre, radius), 0 when it is invisible or already no
    // larger than the point size.
    virtual int calcLOD(const QBVector3T<double>& center, double radius) const = 0;
    // Level of detail of a box (the transformed bounds of a whole scan), 0 likewise.
    virtual int calcLOD(const QBBox& box) const = 0;
    // Whether getCameraParameters describes a camera; false here.
    virtual bool hasCameraParameters() const;
    // Fills the record from the view's camera; here it leaves the record as it is.
    virtual void getCameraParameters(CameraViewParams& params) const;
    // Levels to drop when points are handed to a point manager; 0 here.
    virtual std::uint16_t getLODReduction() const;

    // With the flag set the sphere rule measures the same size at every depth, as an
    // orthographic view draws it.
    void setK2NativeOrtho(bool nativeOrtho) { m_nativeOrtho = nativeOrtho; }
    bool isK2NativeOrtho() const { return m_nativeOrtho; }

private:
    bool m_nativeOrtho = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
