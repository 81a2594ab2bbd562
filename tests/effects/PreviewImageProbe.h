/*
 * Using-declarations republish protected steps and fields of the preview image as public names and
 * add no state or behaviour of their own. A test can therefore write sizes, pixels or the engine
 * state itself, run one step alone, and read the result from the same fields.
 */
#pragma once

// A preview image whose protected steps and fields the tests reach.

#include <tessaline/effects/PreviewImage.h>

namespace tessaline::test {

class PreviewImageProbe : public Marvane::Tessaline::SDK::Engine::PreviewImage {
public:
    using PreviewImage::captureData;
    using PreviewImage::FourByteAlign;
    using PreviewImage::getVisibleUmbrellaLeafNodeAndCalculateLOD;
    using PreviewImage::loadPointData;
    using PreviewImage::shrink2x2;
    using PreviewImage::shrink3x3;

    using PreviewImage::m_bounds;
    using PreviewImage::m_camera;
    using PreviewImage::m_deferredTarget;
    using PreviewImage::m_engineState;
    using PreviewImage::m_factor;
    using PreviewImage::m_height;
    using PreviewImage::m_pixels;
    using PreviewImage::m_renderHeight;
    using PreviewImage::m_renderTarget;
    using PreviewImage::m_renderWidth;
    using PreviewImage::m_scans;
    using PreviewImage::m_width;
};

} // namespace tessaline::test
