// Point drawing: for one registered view, the loaded points of the containers a working set
// names, one glDrawArrays of points per container straight from its point buffer in client
// memory, with everything the two point programs need to colour, clip, hide and highlight them
// set as uniforms. Terrestrial scans go through "Voxel Shader 12BYTES offset", lidar scans
// through "LIDAR Shader 20 Bytes".
//
// The frame keeps within the viewport's point budget by one factor f for all containers: each
// draws the first n of its wanted points (points are stored coarse to fine, so a prefix is a
// coarser level of the same container). A container whose buffer does not hold n points yet, or
// whose point lock the loader holds, misses this frame; the frame never waits.

#include "render/gl/GL.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekView.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/effects/ekColorRamp.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/gl/ekLidarVoxelShader20BytesOGL.h>
#include <tessaline/render/gl/ekVoxelShader12BYTESoffsetHardwareShaderOGL.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBPlane.h>
#include <common/QBProjection.h>
#include <common/QBString.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

// Rows of the layer tables: the programs index them by layer index - 1 and know 64 layers.
constexpr int kLayerRows = 64;
// Row of layer index 62, which the temporary selection gives its rebuilt selections: always
// white and hovered, whatever layer sits at that position.
constexpr std::size_t kTemporarySelectionRow = 61;
constexpr int kLimitBoxPlaneCount = 6;
constexpr int kLidarClassificationColors = 14;
// Byte offsets of the colour bytes and of the word of fields in a lidar record.
constexpr std::size_t kLidarColourOffset = 12;
constexpr std::size_t kLidarMiscOffset = 16;
// Percent of full intensity to the programs' 0 to 1: 0.01 in single precision, widened.
constexpr double kIntensityPercentToUnit = static_cast<double>(0.01f);
// Normals of two frustum planes more opposed than this belong to parallel planes facing each
// other (an orthographic view).
constexpr double kOpposedPlanesCosine = -0.999;
// Scale of the orthographic splat size: 16 x the container's radius per world unit of the view.
constexpr double kOrthoPointScale = 16.0;
constexpr double kPerspectivePointScale = 2.0;
// Uniform values that say "each point's own" to the programs.
constexpr int kOwnLayer = -1;
constexpr int kOwnTemporarySelection = 2;

struct DrawItem {
    VoxelContainer* container;
    // The scan that named the container in the working set.
    const VoxelTreeRunTime* scan;
    // Wanted points of the container for the view.
    std::uint32_t count;
    // min(drawn level, level count): the container's level for the splat size.
    std::int32_t level;
};

using Row = QBVector4T<float>;

// What one call sends to both programs, set up once before the passes.
struct FrameUniforms {
    int highlightLimitBox = 0;
    float limitBoxZHeight = 0.0f;
    int colorType = 0;
    int colorTransition = 0;
    int addressingMode = 0;
    float minHeightZ = 0.0f;
    float maxHeightZ = 0.0f;
    float minClipHeightZ = 0.0f;
    float maxClipHeightZ = 0.0f;
    float minClipIntensity = 0.0f;
    float maxClipIntensity = 1.0f;
    std::array<Row, kLayerRows> layerInformation{};
    std::array<Row, kLayerRows> layerProperties{};
    std::array<Row, kLayerRows> layerHoverSelected{};
    std::array<Row, kLimitBoxPlaneCount> limitBoxPlanes{};
    int useLimitBox = 1;
    float terrestrialPointSize = 0.0f;
    float lidarPointSize = 0.0f;
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    ekHardwareTexture* normalTexture = nullptr;
    ekHardwareTexture* rampTexture = nullptr;
    // For the normal table and the ramp when either has no texture: the two highest units, which
    // the renderer's counter (binding from unit 0 up, nested) does not reach.
    std::array<int, 2> spareUnits{};
};

int location(unsigned int stored)
{
    // kNoLocation (all bits set) becomes -1, which glUniform* ignores.
    return static_cast<int>(stored);
}

float flag(bool on)
{
    return on ? 1.0f : 0.0f;
}

void logExpected(const wchar_t* what, const wchar_t* got)
{
    QBLog::getLogFile()->addMessage(
        QBString(std::wstring(L"Error --> PointCloudProject::drawPoints(): expected ") + what + L", got " +
                 got),
        true);
}

// The angle and distance of two frustum planes: for parallel planes facing each other (an
// orthographic view) angle 0 and the distance between them; otherwise the angle between their
// normals and distance 0.
void measurePlanePair(const QBPlane& a, const QBPlane& b, double& angle, double& distance)
{
    const QBVector3T<double>& na = a.getNormal();
    const QBVector3T<double>& nb = b.getNormal();
    const double c =
        (na.x * nb.x + na.y * nb.y + na.z * nb.z) /
        std::sqrt((na.x * na.x + na.y * na.y + na.z * na.z) * (nb.x * nb.x + nb.y * nb.y + nb.z * nb.z));
    if (c < kOpposedPlanesCosine) {
        // Planes n.x + da = 0 and -n.x + db = 0 (unit n) lie at n.x = -da and n.x = db: da + db
        // apart.
        QBPlane unitA = a;
        QBPlane unitB = b;
        unitA.normalize();
        unitB.normalize();
        angle = 0.0;
        distance = std::fabs(unitA.getDistance() + unitB.getDistance());
    } else {
        angle = std::acos(c);
        distance = 0.0;
    }
}

// Element 0: the left and right planes; element 1: the bottom and top planes.
void measureViewFrustumSides(const ekCameraView& view, QBVector2T<double>& angles,
                             QBVector2T<double>& distances)
{
    CameraViewParams params;
    view.getCameraParameters(params);
    ekFrustum frustum;
    frustum.setFrustum(params.projection * params.view);
    measurePlanePair(frustum.getPlaneAt(ekFrustum::PLANE_LEFT), frustum.getPlaneAt(ekFrustum::PLANE_RIGHT),
                     angles.x, distances.x);
    measurePlanePair(frustum.getPlaneAt(ekFrustum::PLANE_BOTTOM), frustum.getPlaneAt(ekFrustum::PLANE_TOP),
                     angles.y, distances.y);
}

// Rows for the layers at positions 0 to 63 of the region manager, then row 61 forced.
void fillLayerTables(const PointRegionManager* regions, FrameUniforms& u)
{
    if (regions != nullptr) {
        const int rows = std::min(regions->getNumLayers(), kLayerRows);
        for (int p = 0; p < rows; ++p) {
            const ekLayer* layer = regions->getLayerAt(p);
            if (layer == nullptr) {
                continue;
            }
            const auto row = static_cast<std::size_t>(p);
            const QBVector3T<float>& colour = layer->getLayerColor();
            u.layerInformation[row] = Row(colour.x, colour.y, colour.z, 0.0f);
            u.layerProperties[row].x = flag(layer->isLayerRemoved());
            u.layerProperties[row].y = flag(layer->isLayerLocked());
            u.layerProperties[row].z = flag(layer->getLayerVisible());
            u.layerHoverSelected[row].x = flag(layer->getLayerHovered());
            u.layerHoverSelected[row].y = flag(layer->getLayerSelected());
        }
    }
}

void forceTemporarySelectionRow(FrameUniforms& u)
{
    u.layerInformation[kTemporarySelectionRow] = Row(1.0f, 1.0f, 1.0f, 1.0f);
    u.layerHoverSelected[kTemporarySelectionRow].x = 1.0f;
}

// Binds the texture for the sampler, to be unbound by endUse. A sampler left without its texture
// (none given, or the bind refused) still names a unit, and two samplers of different types on one
// unit make every draw of the program fail: such a sampler is pointed at a spare unit of its own,
// where it samples no texture (black) and the frame is still drawn.
template <typename Program>
void bindSampler(Program& program, unsigned int samplerLocation, ekHardwareTexture* texture, int spareUnit)
{
    if (texture != nullptr && program.setSampler(location(samplerLocation), texture, true)) {
        return;
    }
    program.setInth(location(samplerLocation), spareUnit);
}

// The uniforms both programs take once per pass.
template <typename Program>
void setPassUniforms(Program& program, const FrameUniforms& u, float pointSize)
{
    bindSampler(program, program.normalLookUpTableLocation, u.normalTexture, u.spareUnits[0]);
    program.setInth(location(program.highLightLimitBoxLocation), u.highlightLimitBox);
    bindSampler(program, program.gradientTextureLocation, u.rampTexture, u.spareUnits[1]);
    program.setFloath(location(program.limitBoxZHeightLocation), u.limitBoxZHeight);
    program.setInth(location(program.pointCloudColorTypeLocation), u.colorType);
    program.setInth(location(program.colorDisplayType4TransLocation), u.colorTransition);
    program.setInth(location(program.colorDisplayAddressingModeLocation), u.addressingMode);
    program.setFloath(location(program.minHeightZLocation), u.minHeightZ);
    program.setFloath(location(program.maxHeightZLocation), u.maxHeightZ);
    program.setFloath(location(program.minClipHeightZLocation), u.minClipHeightZ);
    program.setFloath(location(program.maxClipHeightZLocation), u.maxClipHeightZ);
    program.setFloath(location(program.minClipIntensityLocation), u.minClipIntensity);
    program.setFloath(location(program.maxClipIntensityLocation), u.maxClipIntensity);
    program.setVector4Arrayh(location(program.layerInformationLocation), u.layerInformation.data(),
                             kLayerRows);
    program.setVector4Arrayh(location(program.layerPropertiesLocation), u.layerProperties.data(), kLayerRows);
    program.setVector4Arrayh(location(program.layerHoverSelectedLocation), u.layerHoverSelected.data(),
                             kLayerRows);
    program.setVector4Arrayh(location(program.limitBoxPlanesLocation), u.limitBoxPlanes.data(),
                             kLimitBoxPlaneCount);
    program.setInth(location(program.useLimitBoxLocation), u.useLimitBox);
    program.setFloath(location(program.pointSizeLocation), pointSize);
    program.setInth(location(program.layerInfoATIFixLocation), 1);
}

// The scan's uniforms, sent when the scan changes between consecutive items. A scan whose region
// or temporary-selection state is valid speaks for all its containers.
template <typename Program>
void setScanUniforms(Program& program, const VoxelTreeRunTime& scan)
{
    if (scan.isRegionFlagValid()) {
        program.setInth(location(program.parentLayerIndexLocation), scan.getRegionIndex());
    }
    if (scan.isInTempSelectionFlagValid()) {
        program.setInth(location(program.parentIsInTempSelectionLocation),
                        scan.getIsInTempSelection() ? 1 : 0);
    }
    program.setInth(location(program.hasNormalsLocation), scan.hasNormals() ? 1 : 0);
    program.setMatrix3h(location(program.normalMatrixDataLocation), scan.getTransform().getRotation());
    program.setMatrix4h(location(program.objectTransformLocation), QBProjection(scan.getTransform()));
    const QBVector4T<float>& tint = scan.getNodeColor();
    program.setVector3h(location(program.nodeColorLocation), QBVector3T<float>(tint.x, tint.y, tint.z));
    program.setInth(location(program.mouseHoveredLocation), scan.isHovered() ? 1 : 0);
}

// The container's region and temporary-selection state, where its scan does not speak for it.
template <typename Program>
void setContainerRegionUniforms(Program& program, const VoxelTreeRunTime& scan,
                                const VoxelContainer& container)
{
    if (!scan.isRegionFlagValid()) {
        program.setInth(location(program.parentLayerIndexLocation),
                        container.isRegionFlagValid() ? static_cast<int>(container.getRegionIndex())
                                                      : kOwnLayer);
    }
    if (!scan.isInTempSelectionFlagValid()) {
        program.setInth(location(program.parentIsInTempSelectionLocation),
                        container.isInTempSelectionFlagValid() ? (container.getIsInTempSelection() ? 1 : 0)
                                                               : kOwnTemporarySelection);
    }
}

template <typename Program>
void setLowerLeftOffset(Program& program, const VoxelContainer& container)
{
    const QBVector3T<double>& origin = container.getSVOBound().getMin();
    program.setVector3h(location(program.lowerLeftOffsetLocation), QBVector3T<float>(origin));
}

// n as the frame draws it: at most the wanted count (in single precision ceilf(count x f) can
// pass a count above 2^24, and a fully loaded container would then never be drawn), and 0 when it
// would not fit one draw call.
std::uint64_t pointsToDraw(std::uint32_t count, float fraction, bool roundUp)
{
    const float scaled = static_cast<float>(count) * fraction;
    const float rounded = roundUp ? std::ceil(scaled) : std::trunc(scaled);
    // f lies in [0, 1], so rounded lies in [0, 2^32]: the conversion is defined.
    const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(rounded), count);
    return n <= static_cast<std::uint64_t>(std::numeric_limits<GLsizei>::max()) ? n : 0;
}

// The splat sizes of the call: R x 2^-level is a container's cell at its level; an orthographic
// view turns world units into pixels at every depth (16 R 2^-level x pixels per unit), a
// perspective one turns radians into pixels and the program divides by the eye distance
// (2 R 2^-level x pixels per radian). The view's factor is worked out once per call.
struct PointScaleRule {
    bool orthographic = false;
    double factor = 0.0;

    PointScaleRule(const FrameUniforms& u, const QBVector2T<double>& angles,
                   const QBVector2T<double>& distances)
    {
        orthographic = angles.x == 0.0 || angles.y == 0.0;
        factor =
            orthographic
                ? kOrthoPointScale * std::max(u.viewportHeight / distances.y, u.viewportWidth / distances.x)
                : kPerspectivePointScale * std::max(u.viewportHeight / angles.y, u.viewportWidth / angles.x);
    }
};

void setPointScales(ekVoxelShader12BYTESoffsetHardwareShaderOGL& program, const DrawItem& item,
                    const PointScaleRule& rule)
{
    // 0.5^level, exactly, for any level.
    const double scale = std::ldexp(item.container->getTransformedNodeRadius(), -item.level) * rule.factor;
    program.setFloath(location(program.pointScaleOrthoLocation),
                      rule.orthographic ? static_cast<float>(scale) : 0.0f);
    program.setFloath(location(program.pointScalePerspLocation),
                      rule.orthographic ? 0.0f : static_cast<float>(scale));
}

// The terrestrial pass: 12-byte records as three unsigned integers for "voxel_in". Answers the
// points drawn. A program that did not load is left alone: without it every uniform and draw call
// would be an OpenGL error.
std::uint64_t drawTerrestrialPass(ekVoxelShader12BYTESoffsetHardwareShaderOGL& program,
                                  const std::vector<DrawItem>& items, const FrameUniforms& u, float fraction,
                                  const QBVector2T<double>& angles, const QBVector2T<double>& distances)
{
    const int attribute = program.isLoaded() ? program.getAttributeLocation("voxel_in") : -1;
    if (attribute < 0) {
        return 0;
    }
    program.beginUse();
    setPassUniforms(program, u, u.terrestrialPointSize);
    program.setVector2h(location(program.viewportSizeLocation),
                        QBVector2T<float>(u.viewportWidth, u.viewportHeight));
    const auto voxelIn = static_cast<GLuint>(attribute);
    glEnableVertexAttribArray(voxelIn);
    const PointScaleRule scaleRule(u, angles, distances);
    std::uint64_t drawn = 0;
    // The scan whose uniforms the program holds: they are sent before the first container of a
    // scan that draws, and again whenever a drawn container's scan differs from the last one's.
    const VoxelTreeRunTime* uniformScan = nullptr;
    for (const DrawItem& item : items) {
        // A container that draws nothing this frame costs no lock and no uniform.
        const std::uint64_t n = pointsToDraw(item.count, fraction, true);
        if (n == 0) {
            continue;
        }
        QBMutex& pointLock = item.container->getPointLock();
        if (!pointLock.tryLock()) {
            continue;
        }
        const std::vector<VoxelTerrestialPoint>& points = item.container->getTerrestialPoints();
        if (n > points.size()) {
            pointLock.unlock();
            continue;
        }
        if (item.scan != uniformScan) {
            setScanUniforms(program, *item.scan);
            uniformScan = item.scan;
        }
        setContainerRegionUniforms(program, *item.scan, *item.container);
        setLowerLeftOffset(program, *item.container);
        setPointScales(program, item, scaleRule);
        glVertexAttribIPointer(voxelIn, 3, GL_UNSIGNED_INT, sizeof(VoxelTerrestialPoint), points.data());
        // Client arrays are read during the call: the lock is held until it returns.
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(n));
        drawn += n;
        pointLock.unlock();
    }
    glDisableVertexAttribArray(voxelIn);
    program.endUse();
    return drawn;
}

// The lidar pass: 20-byte records, three floats at byte 0 for "xyz_in", four unnormalised bytes
// at byte 12 for "color_in" and one unsigned integer at byte 16 for "misc_in". As the terrestrial
// pass otherwise, but n truncates.
std::uint64_t drawLidarPass(ekLidarVoxelShader20BytesOGL& program, const std::vector<DrawItem>& items,
                            const FrameUniforms& u, float fraction)
{
    if (!program.isLoaded()) {
        return 0;
    }
    const int xyz = program.getAttributeLocation("xyz_in");
    const int colour = program.getAttributeLocation("color_in");
    const int misc = program.getAttributeLocation("misc_in");
    if (xyz < 0 || colour < 0 || misc < 0) {
        return 0;
    }
    program.beginUse();
    setPassUniforms(program, u, u.lidarPointSize);
    program.setVector4Arrayh(location(program.lidarClassificationLocation),
                             VoxelTreeRunTime::getDefaultLidarColors(), kLidarClassificationColors);
    program.setInth(location(program.showLidarClassificationLocation), 0);
    const std::array<GLuint, 3> attributes = {static_cast<GLuint>(xyz), static_cast<GLuint>(colour),
                                              static_cast<GLuint>(misc)};
    for (const GLuint attribute : attributes) {
        glEnableVertexAttribArray(attribute);
    }
    std::uint64_t drawn = 0;
    // As in the terrestrial pass: scan uniforms before the first drawn container of a scan.
    const VoxelTreeRunTime* uniformScan = nullptr;
    for (const DrawItem& item : items) {
        const std::uint64_t n = pointsToDraw(item.count, fraction, false);
        if (n == 0) {
            continue;
        }
        QBMutex& pointLock = item.container->getPointLock();
        if (!pointLock.tryLock()) {
            continue;
        }
        const std::vector<VoxelLidarPoint>& points = item.container->getLidarPoints();
        if (n > points.size()) {
            pointLock.unlock();
            continue;
        }
        if (item.scan != uniformScan) {
            setScanUniforms(program, *item.scan);
            uniformScan = item.scan;
        }
        setContainerRegionUniforms(program, *item.scan, *item.container);
        setLowerLeftOffset(program, *item.container);
        const auto* bytes = reinterpret_cast<const unsigned char*>(points.data());
        constexpr GLsizei stride = sizeof(VoxelLidarPoint);
        glVertexAttribPointer(attributes[0], 3, GL_FLOAT, GL_FALSE, stride, bytes);
        glVertexAttribPointer(attributes[1], 4, GL_UNSIGNED_BYTE, GL_FALSE, stride,
                              bytes + kLidarColourOffset);
        glVertexAttribIPointer(attributes[2], 1, GL_UNSIGNED_INT, stride, bytes + kLidarMiscOffset);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(n));
        drawn += n;
        pointLock.unlock();
    }
    for (const GLuint attribute : attributes) {
        glDisableVertexAttribArray(attribute);
    }
    program.endUse();
    return drawn;
}

} // namespace

unsigned long long PointCloudProject::drawPoints(const ekCameraView& view,
                                                 const std::vector<ScanContainerID>& ids)
{
    std::vector<DrawItem> terrestrialItems;
    std::vector<DrawItem> lidarItems;
    terrestrialItems.reserve(ids.size());
    lidarItems.reserve(ids.size());

    const int viewIndex = getViewIndex(view);
    QBVector2T<double> frustumAngles;
    QBVector2T<double> frustumDistances;
    measureViewFrustumSides(view, frustumAngles, frustumDistances);

    // The sum of the wanted counts: 64 bits, as a working set may want more than 2^32 points.
    std::uint64_t total = 0;
    for (const ScanContainerID& entry : ids) {
        const std::uint32_t count = entry.getLodRecord(viewIndex).pointCount;
        if (entry.scanIndex < 0 || static_cast<std::size_t>(entry.scanIndex) >= m_scans.size()) {
            continue;
        }
        const VoxelTreeRunTime* scan = m_scans[static_cast<std::size_t>(entry.scanIndex)];
        if (scan == nullptr) {
            continue;
        }
        const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
        if (entry.containerIndex < 0 || static_cast<std::size_t>(entry.containerIndex) >= containers.size() ||
            containers[static_cast<std::size_t>(entry.containerIndex)] == nullptr) {
            continue;
        }
        VoxelContainer* container = containers[static_cast<std::size_t>(entry.containerIndex)];
        const DrawItem item{container, scan, count,
                            std::min(container->getDrawnLevel(), container->getLevelCount())};
        (scan->isLidarData() ? lidarItems : terrestrialItems).push_back(item);
        total += count;
    }
    if (total == 0) {
        return 0;
    }

    QBEngineState* state = m_engineState;
    ekViewport* viewport = state != nullptr ? state->getActiveViewport() : nullptr;
    ekHardwareRenderer* renderer = state != nullptr ? state->getHardwareRenderer() : nullptr;
    if (viewport == nullptr || renderer == nullptr) {
        logExpected(L"an engine state with an active viewport and a renderer", L"none");
        return 0;
    }
    ekLimitBox* limitBox = state->getActiveLimitBox();
    ekColorRamp* ramp = state->getActiveColorRamp();

    FrameUniforms u;
    u.colorType = viewport->getPointCloudDisplayType();
    if (u.colorType == 0 && limitBox != nullptr && limitBox->isVisible() && ramp != nullptr &&
        ramp->isRangeRelative()) {
        u.colorType = 5;
    }
    if (viewport->getPointCloudDisplayType() == 5) {
        u.colorType = 2;
    }
    u.colorTransition = viewport->getColorDisplayType4VSTransition();
    u.highlightLimitBox = viewport->getHighlightLimitBoxPoints() ? 1 : 0;

    // A negative budget draws nothing rather than asking for a negative count.
    const int budget = std::max(0, getUseReduction() ? viewport->getMaxDisplayPointsAdaptive()
                                                     : viewport->getMaxDisplayPointsStatic());
    const float fraction =
        static_cast<float>(std::min<std::uint64_t>(static_cast<std::uint64_t>(budget), total)) /
        static_cast<float>(total);

    const ekPointSelectionManager* selection = state->getPointSelectionManager();
    fillLayerTables(selection != nullptr ? selection->getPointRegionManager() : nullptr, u);
    viewport->setShowLayerColors(true);
    forceTemporarySelectionRow(u);

    // Without a limit box (or one without its six faces) nothing is cut away.
    u.useLimitBox = 0;
    if (limitBox != nullptr && limitBox->getNumFaces() >= kLimitBoxPlaneCount) {
        const ekLimitBox& box = *limitBox;
        for (int i = 0; i < kLimitBoxPlaneCount; ++i) {
            const QBPlane& plane = box.getFaceAt(i)->getPlane();
            const QBVector3T<double>& normal = plane.getNormal();
            u.limitBoxPlanes[static_cast<std::size_t>(i)] =
                Row(static_cast<float>(normal.x), static_cast<float>(normal.y), static_cast<float>(normal.z),
                    static_cast<float>(plane.getDistance()));
        }
        u.limitBoxZHeight = -limitBox->getHeight();
        u.useLimitBox = 1;
    }

    const QBBox& bounds = getBoundingBox();
    u.minHeightZ = u.minClipHeightZ = static_cast<float>(bounds.getMin().z);
    u.maxHeightZ = u.maxClipHeightZ = static_cast<float>(bounds.getMax().z);
    u.terrestrialPointSize = viewport->getPointSize() + (getUseReduction() ? 1.0f : 0.0f);
    u.lidarPointSize = viewport->getPointSize();
    if (ramp != nullptr) {
        const ekColorRampSettings& settings = ekColorRampSettings::instance();
        // Heights are geo-global z values; the programs compare global ones.
        const auto globalZ = [state](double z) {
            return static_cast<float>(state->geoGlobalToGlobal(QBVector3T<double>(0.0, 0.0, z)).z);
        };
        u.maxHeightZ = globalZ(static_cast<float>(settings.rangeMax));
        u.minHeightZ = globalZ(static_cast<float>(settings.rangeMin));
        u.maxClipHeightZ = globalZ(settings.elevationRangeEnd);
        u.minClipHeightZ = globalZ(settings.elevationRangeStart);
        u.minClipIntensity = static_cast<float>(settings.intensityRangeStart * kIntensityPercentToUnit);
        u.maxClipIntensity = static_cast<float>(settings.intensityRangeEnd * kIntensityPercentToUnit);
        const std::uint32_t mode = settings.outRangePointDisplayMode;
        u.addressingMode = mode == OUT_RANGE_POINT_DISPLAY_OWN_COLOR || mode == OUT_RANGE_POINT_DISPLAY_HIDDEN
                               ? static_cast<int>(mode)
                               : 0;
    }
    u.viewportWidth = static_cast<float>(viewport->getViewportWidth());
    u.viewportHeight = static_cast<float>(viewport->getViewportHeight());
    u.normalTexture = renderer->getNormalTexture();
    u.rampTexture = state->getActiveColorRampTexture();
    u.spareUnits = {std::max(0, renderer->getTextureUnitLimit() - 1),
                    std::max(0, renderer->getTextureUnitLimit() - 2)};

    std::uint64_t drawn = 0;
    if (!terrestrialItems.empty()) {
        auto* program = dynamic_cast<ekVoxelShader12BYTESoffsetHardwareShaderOGL*>(
            renderer->getShader(L"Voxel Shader 12BYTES offset"));
        if (program == nullptr) {
            return 0;
        }
        drawn +=
            drawTerrestrialPass(*program, terrestrialItems, u, fraction, frustumAngles, frustumDistances);
    }
    if (!lidarItems.empty()) {
        auto* program =
            dynamic_cast<ekLidarVoxelShader20BytesOGL*>(renderer->getShader(L"LIDAR Shader 20 Bytes"));
        if (program == nullptr) {
            return drawn;
        }
        drawn += drawLidarPass(*program, lidarItems, u, fraction);
    }
    return drawn;
}

} // namespace Marvane::Tessaline::SDK::Engine
