// Point drawing on the headless context, into the deferred target of a viewport: which points
// land where (colour and world position read back from the target), how many of each container
// are drawn under the point budget, which containers miss a frame, what is sent to the two point
// programs (recorded through GLEW's entry points) and when nothing at all reaches OpenGL.
//
// Scans come from the independent scan-file writer and are loaded with the container loaders. The
// camera is an orthographic one that puts world (x, y) at pixel (floor(10x), floor(10y)); every
// test point sits at the centre of its own pixel.

#include "project/GLCallRecorder.h"
#include "render/RendererTestSupport.h"
#include "render/TextureTestSupport.h"
#include "render/gl/GL.h"
#include "support/ColorRampStateGuard.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/QBWorldCoordInfo.h>
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/effects/ekColorRamp.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekImage.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/render/gl/ekLidarVoxelShader20BytesOGL.h>
#include <tessaline/render/gl/ekVoxelShader12BYTESoffsetHardwareShaderOGL.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaline::test {
namespace {

using Voxel = ekVoxelShader12BYTESoffsetHardwareShaderOGL;
using Lidar = ekLidarVoxelShader20BytesOGL;

constexpr int kSide = 32;
// World units per pixel of the test camera.
constexpr double kPixel = 0.1;
constexpr int kPointsPerContainer = 8;

// glOrtho(left, right, bottom, top, -10, 10) as a matrix.
QBProjection orthographic(double left, double right, double bottom, double top)
{
    const double nearPlane = -10.0;
    const double farPlane = 10.0;
    QBProjection p;
    p.submat(0, 0) = 2.0 / (right - left);
    p.submat(0, 3) = -(right + left) / (right - left);
    p.submat(1, 1) = 2.0 / (top - bottom);
    p.submat(1, 3) = -(top + bottom) / (top - bottom);
    p.submat(2, 2) = -2.0 / (farPlane - nearPlane);
    p.submat(2, 3) = -(farPlane + nearPlane) / (farPlane - nearPlane);
    return p;
}

QBProjection pixelCamera()
{
    return orthographic(0.0, kSide * kPixel, 0.0, kSide * kPixel);
}

// gluPerspective(fovy, aspect, 0.1, 100) as a matrix.
QBProjection perspective(double fovyRadians, double aspect)
{
    const double nearPlane = 0.1;
    const double farPlane = 100.0;
    const double f = 1.0 / std::tan(fovyRadians / 2.0);
    QBProjection p;
    p.submat(0, 0) = f / aspect;
    p.submat(1, 1) = f;
    p.submat(2, 2) = (farPlane + nearPlane) / (nearPlane - farPlane);
    p.submat(2, 3) = 2.0 * farPlane * nearPlane / (nearPlane - farPlane);
    p.submat(3, 2) = -1.0;
    p.submat(3, 3) = 0.0;
    return p;
}

// A container of kPointsPerContainer points on one pixel row: point i at the centre of pixel
// column `column + i`. Colours differ per point and never read as the clear colour.
ScanFileContainer rowContainer(double cellX, double cellY, int column)
{
    ScanFileContainer container;
    container.cellMin = {cellX, cellY, 0.0};
    for (int i = 0; i < kPointsPerContainer; ++i) {
        ScanFilePoint p;
        p.x = static_cast<std::uint32_t>(100 * (column + i) + 50);
        p.y = 50;
        p.z = static_cast<std::uint32_t>(500 + 10 * i);
        p.red = 200;
        p.green = static_cast<std::uint8_t>(20 * i + 10);
        p.blue = static_cast<std::uint8_t>(250 - 20 * i);
        p.alpha = 128;
        container.points.push_back(p);
    }
    return container;
}

// A working-set entry with one record (the test view is the only registered view).
ScanContainerID entry(int scanIndex, int containerIndex, std::uint32_t count)
{
    ScanContainerID id;
    id.scanIndex = scanIndex;
    id.containerIndex = containerIndex;
    id.filterResult = 0;
    LodRecord record;
    record.level = 1;
    record.pointCount = count;
    id.lods.push_back(record);
    return id;
}

// The host's engine state: everything a frame needs installed.
class DrawingEngineState : public TestEngineState {
public:
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
    void installColorRamp(ekColorRamp* ramp) { m_activeColorRamp = ramp; }
};

// One scan of the scene, with what the writer stored.
struct SceneScan {
    VoxelTreeRunTime* scan = nullptr;
    BuiltScanFile built;
    // The container at a working-list position and what was stored for it.
    VoxelContainer& container(int index) const
    {
        return *scan->getVoxelContainerList()[static_cast<std::size_t>(index)];
    }
    const BuiltContainer& stored(int index) const
    {
        return built.containers[static_cast<std::size_t>(container(index).getIndex())];
    }
};

// A texel the frame wrote: colour bytes and world position.
struct Texel {
    std::array<std::uint8_t, 4> colour{};
    std::array<float, 4> world{};
    bool lit() const { return colour != std::array<std::uint8_t, 4>{0, 0, 0, 0}; }
};

class PointCloudProjectDrawingGLTest : public GLTest {
protected:
    // Scan indices of the scene.
    static constexpr int kTerrestrial = 0;
    static constexpr int kLidar = 1;
    static constexpr int kSecondTerrestrial = 2;

    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_outer = std::make_unique<GLOffscreenTarget>(kSide, kSide);
        ASSERT_TRUE(m_outer->complete());
        m_outer->bind();
        m_state = std::make_unique<DrawingEngineState>();
        m_renderer = new InspectableRenderer(nullptr, sharedRenderContext());
        m_state->installRenderer(m_renderer);
        ASSERT_TRUE(m_renderer->initialize());
        // The host's colour-ramp texture, which the engine state owns once installed.
        ekImage ramp;
        unsigned char* texels = ramp.create(4, 256, 1, 1, 1, 1);
        for (int i = 0; i < 256 * 4; ++i) {
            texels[i] = static_cast<unsigned char>(i);
        }
        ramp.setName(L"Drawing Ramp");
        m_state->installColorRampTexture(m_renderer->createTexture(&ramp, nearestClampSampler(), false));
        m_viewport = std::make_unique<ekViewport>(m_state.get(), L"Drawing", ekViewport::kDeferredTargetFlag);
        m_state->installViewport(m_viewport.get());
        ASSERT_TRUE(m_viewport->initialize(kSide, kSide));
        m_viewport->setPointCloudDisplayType(2);
        // The limit box cuts away what lies outside it, hidden or not: make it hold the scene.
        m_state->getActiveLimitBox()->fromBounds(
            QBBox(QBVector3T<double>(-50, -50, -50), QBVector3T<double>(50, 50, 50)));

        project().setLightWeight(true);
        // Terrestrial: two containers on rows 0 and 10. Lidar: one on row 20. A second
        // terrestrial scan, moved up by 0.5, on row 15.
        m_scans.push_back(openScan(ScanKind::Terrestrial,
                                   {rowContainer(0.0, 0.0, 0), rowContainer(0.0, 1.0, 0)}, 1,
                                   {0.0, 0.0, 0.0}));
        m_scans.push_back(openScan(ScanKind::Lidar, {rowContainer(0.0, 2.0, 0)}, 2, {0.0, 0.0, 0.0}));
        m_scans.push_back(openScan(ScanKind::Terrestrial, {rowContainer(0.0, 1.0, 10)}, 3, {0.0, 0.5, 0.0}));
        for (const SceneScan& scan : m_scans) {
            for (int c = 0; c < scan.scan->getAmountOfVoxelContainers(); ++c) {
                loadAll(scan, c);
            }
        }
        m_view = std::make_unique<ekCameraView>(QBTransform(), pixelCamera(), kSide, kSide, 1.0f);
        project().addView(*m_view);
    }

    void TearDown() override
    {
        m_recorder.reset();
        m_viewport.reset();
        m_state.reset();
        if (m_outer != nullptr) {
            m_outer->unbind();
            m_outer.reset();
        }
        GLTest::TearDown();
    }

    PointCloudProject& project() { return *m_state->getPointCloudProject(); }

    SceneScan openScan(ScanKind kind, std::vector<ScanFileContainer> containers, int number,
                       const std::array<double, 3>& translation)
    {
        ScanFileDescription description;
        description.kind = kind;
        description.containers = std::move(containers);
        description.translation = translation;
        return openScan(std::move(description), number);
    }
    // Scan identifiers differ by number: the project refuses a second scan with the same one.
    SceneScan openScan(ScanFileDescription description, int number)
    {
        description.id = "{3F2504E0-4F89-11D3-9A0C-0305E82C33" + std::to_string(10 + number) + "}";
        SceneScan scan;
        scan.built = writeScanFile(description, m_dir.file("scan" + std::to_string(number) + ".tsl"));
        scan.scan = new VoxelTreeRunTime(m_state.get());
        EXPECT_EQ(scan.scan->loadFromMedium(Filesystem::fromNativePath(scan.built.path)), 100);
        EXPECT_TRUE(project().addScan(scan.scan));
        return scan;
    }

    // Loads the container's finest level (level 31 counts as the finest).
    static void loadAll(const SceneScan& scan, int container) { loadLevel(scan, container, 31); }
    static void loadLevel(const SceneScan& scan, int container, int level)
    {
        if (scan.scan->isLidarData()) {
            scan.container(container).loadLidarLODInternal(level, nullptr, true);
        } else {
            scan.container(container).loadTerrestialLODInternal(level, nullptr, true);
        }
    }

    void record() { m_recorder = std::make_unique<GLCallRecorder>(); }

    // One frame between the viewport's begin and end calls for its deferred target, through the
    // test camera.
    unsigned long long drawFrame(const std::vector<ScanContainerID>& ids) { return drawFrame(*m_view, ids); }
    unsigned long long drawFrame(const ekCameraView& view, const std::vector<ScanContainerID>& ids)
    {
        EXPECT_TRUE(m_viewport->beginDeferredUsage());
        m_renderer->setMatrix(view.getProjectionMatrix(), 0);
        m_renderer->setMatrix(QBProjection(view.getModelviewMatrix()), 1);
        const unsigned long long drawn = project().drawPoints(view, ids);
        EXPECT_TRUE(m_viewport->endDeferredUsage());
        return drawn;
    }

    // Every texel of the deferred target, rows from the bottom.
    std::vector<Texel> texels() const
    {
        ekRenderTarget* target = m_viewport->getDeferredRenderTarget();
        const std::size_t count = static_cast<std::size_t>(kSide) * kSide;
        const auto colours = readTexture2D<std::uint8_t>(target->getTexture(0)->getTextureId(), GL_RGBA,
                                                         GL_UNSIGNED_BYTE, count * 4);
        const auto worlds =
            readTexture2D<float>(target->getTexture(2)->getTextureId(), GL_RGBA, GL_FLOAT, count * 4);
        std::vector<Texel> out(count);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < 4; ++k) {
                out[i].colour[k] = colours[i * 4 + k];
                out[i].world[k] = worlds[i * 4 + k];
            }
        }
        return out;
    }

    // The first `count` loaded points of a container: a frame shows those and nothing else of it.
    struct Shown {
        int scan;
        int container;
        int count;
    };
    struct ExpectedPoint {
        std::array<std::uint8_t, 3> rgb;
        std::array<float, 3> world;
    };

    // Every texel: lit exactly where a shown point lies, with its colour and world position, both
    // decoded from what the writer stored (world = scan translation + cell minimum + offset x
    // 0.001; the points of a buffer come in their stored order).
    void expectFrameShows(const std::vector<Shown>& shown) const
    {
        std::map<std::pair<int, int>, ExpectedPoint> expected;
        for (const Shown& s : shown) {
            const SceneScan& scan = m_scans[static_cast<std::size_t>(s.scan)];
            const BuiltContainer& stored = scan.stored(s.container);
            const QBVector3T<double> origin =
                scan.scan->getTransform() *
                QBVector3T<double>(stored.cellMin[0], stored.cellMin[1], stored.cellMin[2]);
            for (int i = 0; i < s.count; ++i) {
                const ScanFilePoint& p = stored.storedPoints[static_cast<std::size_t>(i)];
                const std::array<float, 3> world = {static_cast<float>(origin.x + p.x * 0.001),
                                                    static_cast<float>(origin.y + p.y * 0.001),
                                                    static_cast<float>(origin.z + p.z * 0.001)};
                const int column = static_cast<int>(std::floor(world[0] / kPixel));
                const int row = static_cast<int>(std::floor(world[1] / kPixel));
                expected[{column, row}] = {{p.red, p.green, p.blue}, world};
            }
        }
        const std::vector<Texel> frame = texels();
        for (int row = 0; row < kSide; ++row) {
            for (int column = 0; column < kSide; ++column) {
                const Texel& t = frame[static_cast<std::size_t>(row * kSide + column)];
                const auto found = expected.find({column, row});
                if (found == expected.end()) {
                    EXPECT_FALSE(t.lit()) << "pixel (" << column << ", " << row << ") drawn";
                    continue;
                }
                ASSERT_TRUE(t.lit()) << "pixel (" << column << ", " << row << ") not drawn";
                for (std::size_t k = 0; k < 3; ++k) {
                    EXPECT_NEAR(t.colour[k], found->second.rgb[k], 1)
                        << "pixel (" << column << ", " << row << ")";
                    EXPECT_NEAR(t.world[k], found->second.world[k], 1e-5)
                        << "pixel (" << column << ", " << row << ")";
                }
            }
        }
    }

    template <typename Program>
    Program& program(const wchar_t* name)
    {
        auto* found = dynamic_cast<Program*>(m_renderer->getShader(name));
        EXPECT_NE(found, nullptr);
        return *found;
    }
    Voxel& terrestrialProgram() { return program<Voxel>(L"Voxel Shader 12BYTES offset"); }
    Lidar& lidarProgram() { return program<Lidar>(L"LIDAR Shader 20 Bytes"); }

    // The OpenGL name of a program (it is put in use and out again).
    static GLuint programId(ekHardwareShaderOGL& shader)
    {
        shader.beginUse();
        const auto id = static_cast<GLuint>(integerState(GL_CURRENT_PROGRAM));
        shader.endUse();
        return id;
    }

    // The uniform calls the frame made at a location of a program, in call order, and their values.
    std::vector<RecordedGLCall> callsAt(ekHardwareShaderOGL& shader, unsigned int location) const
    {
        return m_recorder->uniformCallsAt(programId(shader), static_cast<GLint>(location));
    }
    std::vector<std::vector<float>> floatsSentTo(ekHardwareShaderOGL& shader, unsigned int location) const
    {
        std::vector<std::vector<float>> out;
        for (const RecordedGLCall& call : callsAt(shader, location)) {
            out.push_back(call.floats);
        }
        return out;
    }
    std::vector<int> intsSentTo(ekHardwareShaderOGL& shader, unsigned int location) const
    {
        std::vector<int> out;
        for (const RecordedGLCall& call : callsAt(shader, location)) {
            out.insert(out.end(), call.ints.begin(), call.ints.end());
        }
        return out;
    }

    ColorRampStateGuard m_rampGuard;
    TempDir m_dir;
    std::unique_ptr<GLOffscreenTarget> m_outer;
    std::unique_ptr<DrawingEngineState> m_state;
    InspectableRenderer* m_renderer = nullptr;
    std::unique_ptr<ekViewport> m_viewport;
    std::unique_ptr<ekCameraView> m_view;
    std::vector<SceneScan> m_scans;
    std::unique_ptr<GLCallRecorder> m_recorder;
};

TEST_F(PointCloudProjectDrawingGLTest, DrawsTheFirstNPointsOfEachContainerAtTheirDecodedPositions)
{
    // Terrestrial container 0 whole, container 1 three of eight, lidar five of eight, the moved
    // scan whole.
    const std::vector<ScanContainerID> ids = {entry(kTerrestrial, 0, kPointsPerContainer),
                                              entry(kTerrestrial, 1, 3), entry(kLidar, 0, 5),
                                              entry(kSecondTerrestrial, 0, kPointsPerContainer)};
    EXPECT_EQ(drawFrame(ids), 2u * kPointsPerContainer + 3u + 5u);
    expectFrameShows({{kTerrestrial, 0, kPointsPerContainer},
                      {kTerrestrial, 1, 3},
                      {kLidar, 0, 5},
                      {kSecondTerrestrial, 0, kPointsPerContainer}});
    // No program in use, the attribute arrays disabled again.
    EXPECT_EQ(integerState(GL_CURRENT_PROGRAM), 0);
    for (const GLint attribute :
         {terrestrialProgram().getAttributeLocation("voxel_in"),
          lidarProgram().getAttributeLocation("xyz_in"), lidarProgram().getAttributeLocation("color_in"),
          lidarProgram().getAttributeLocation("misc_in")}) {
        ASSERT_GE(attribute, 0);
        GLint enabled = -1;
        glGetVertexAttribiv(static_cast<GLuint>(attribute), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, GL_FALSE);
    }
}

TEST_F(PointCloudProjectDrawingGLTest, ASamplerWithoutItsTextureDoesNotStopTheFrame)
{
    // Both samplers left on one unit (a sampler2D and a sampler1D) would make every draw an
    // OpenGL error: each sampler without a texture gets a spare unit of its own.
    ekHardwareTexture* normal = m_renderer->getNormalTexture();
    ekHardwareTexture* ramp = m_state->getActiveColorRampTexture();
    struct TextureCase {
        const char* name;
        ekHardwareTexture* normal;
        ekHardwareTexture* ramp;
    };
    for (const TextureCase& c :
         {TextureCase{"no ramp texture", normal, nullptr}, TextureCase{"no normal table", nullptr, ramp},
          TextureCase{"neither", nullptr, nullptr}}) {
        SCOPED_TRACE(c.name);
        m_renderer->setNormalTexture(c.normal);
        m_state->installColorRampTexture(c.ramp);
        EXPECT_EQ(drawFrame({entry(kTerrestrial, 0, 3), entry(kLidar, 0, 4)}), 7u);
        expectFrameShows({{kTerrestrial, 0, 3}, {kLidar, 0, 4}});
        EXPECT_NO_GL_ERROR();
    }
    m_renderer->setNormalTexture(normal);
    m_state->installColorRampTexture(ramp);
}

TEST_F(PointCloudProjectDrawingGLTest, AttributePointersReadTheRecordsStraightFromTheBuffers)
{
    record();
    drawFrame({entry(kTerrestrial, 0, 4), entry(kLidar, 0, 4)});
    const auto* terrestrial = m_scans[kTerrestrial].container(0).getTerrestialPoints().data();
    const auto* lidar =
        reinterpret_cast<const unsigned char*>(m_scans[kLidar].container(0).getLidarPoints().data());
    const std::vector<RecordedGLCall> integer = m_recorder->callsOf("glVertexAttribIPointer");
    const std::vector<RecordedGLCall> plain = m_recorder->callsOf("glVertexAttribPointer");
    ASSERT_EQ(integer.size(), 2u);
    ASSERT_EQ(plain.size(), 2u);
    struct Expected {
        const RecordedGLCall& call;
        GLint size;
        GLenum type;
        GLsizei stride;
        const void* pointer;
    };
    for (const Expected& e :
         {Expected{integer[0], 3, GL_UNSIGNED_INT, 12, terrestrial},
          Expected{plain[0], 3, GL_FLOAT, 20, lidar}, Expected{plain[1], 4, GL_UNSIGNED_BYTE, 20, lidar + 12},
          Expected{integer[1], 1, GL_UNSIGNED_INT, 20, lidar + 16}}) {
        EXPECT_EQ(e.call.size, e.size);
        EXPECT_EQ(e.call.type, e.type);
        EXPECT_EQ(e.call.stride, e.stride);
        EXPECT_EQ(e.call.pointer, e.pointer);
        EXPECT_EQ(e.call.normalized, GL_FALSE);
    }
}

// Wanted counts T (terrestrial container 0) and L (the lidar container), the budgets, the
// reduction switch, and the points each must draw.
struct BudgetCase {
    const char* name;
    std::uint32_t terrestrialCount;
    std::uint32_t lidarCount;
    int adaptiveBudget;
    int staticBudget;
    bool reduction;
    int terrestrialDrawn;
    int lidarDrawn;
};

TEST_F(PointCloudProjectDrawingGLTest, ScalesEveryCountByOneFactorWithinTheBudget)
{
    const BudgetCase cases[] = {
        {"under the budget f is 1", 6, 7, 2'000'000, 50'000'000, true, 6, 7},
        {"f = 0.5: terrestrial rounds up, lidar truncates", 5, 5, 5, 50'000'000, true, 3, 2},
        {"a count of 1 under f < 1 draws 1 terrestrial point and no lidar point", 1, 1, 1, 50'000'000, true,
         1, 0},
        {"reduction off: the static budget", 6, 7, 1, 2'000'000, false, 6, 7},
        {"reduction off: the static budget scales", 6, 6, 2'000'000, 3, false, 2, 1},
        {"a budget of 0 draws nothing", 6, 6, 0, 0, true, 0, 0},
        {"a negative budget draws nothing", 6, 6, -5, 0, true, 0, 0},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_viewport->setMaxDisplayPointsAdaptive(c.adaptiveBudget);
        m_viewport->setMaxDisplayPointsStatic(c.staticBudget);
        project().setUseReduction(c.reduction);
        EXPECT_EQ(drawFrame({entry(kTerrestrial, 0, c.terrestrialCount), entry(kLidar, 0, c.lidarCount)}),
                  static_cast<unsigned long long>(c.terrestrialDrawn + c.lidarDrawn));
        expectFrameShows({{kTerrestrial, 0, c.terrestrialDrawn}, {kLidar, 0, c.lidarDrawn}});
    }
}

TEST_F(PointCloudProjectDrawingGLTest, SumsTheWantedCountsIn64Bits)
{
    // 2^32 - 1 + 2 wanted points: in 32 bits the sum would wrap to 1, f would be 1 and the second
    // container would draw 2 points. In 64 bits f = 2,000,000 / (2^32 + 1) and it draws
    // ceilf(2f) = 1; the first container cannot hold its share and misses the frame.
    EXPECT_EQ(drawFrame({entry(kTerrestrial, 1, 0xFFFFFFFFu), entry(kTerrestrial, 0, 2)}), 1u);
    expectFrameShows({{kTerrestrial, 0, 1}});
}

TEST_F(PointCloudProjectDrawingGLTest, NeverDrawsMoreThanTheWantedCount)
{
    // 2^24 + 3 is not a float: (float) count rounds up to 2^24 + 4, and ceilf of it would ask
    // for one point more than the view wants. The buffer holds exactly the wanted count, so
    // without the clamp the container would never be drawn.
    constexpr std::uint32_t kCount = (1u << 24) + 3;
    VoxelContainer& container = m_scans[kTerrestrial].container(0);
    std::vector<VoxelTerrestialPoint>& points = container.getTerrestialPoints();
    const VoxelTerrestialPoint first = points.front();
    points.assign(kCount, first);
    m_viewport->setMaxDisplayPointsAdaptive(static_cast<int>(kCount));
    EXPECT_EQ(drawFrame({entry(kTerrestrial, 0, kCount)}), kCount);
    expectFrameShows({{kTerrestrial, 0, 1}});
}

// A container that misses the frame leaves none of its points; the others are drawn.
TEST_F(PointCloudProjectDrawingGLTest, SkipsAContainerWholeWhenItCannotDrawItsShare)
{
    // Terrestrial container 1 holds only its first level; the lidar container three points.
    m_scans[kTerrestrial].scan->clearCache();
    loadAll(m_scans[kTerrestrial], 0);
    loadLevel(m_scans[kTerrestrial], 1, 1);
    const int heldTerrestrial =
        static_cast<int>(m_scans[kTerrestrial].container(1).getTerrestialPoints().size());
    m_scans[kLidar].container(0).getLidarPoints().resize(3);
    ASSERT_GT(heldTerrestrial, 0);
    ASSERT_LT(heldTerrestrial, kPointsPerContainer);

    struct SkipCase {
        const char* name;
        std::vector<ScanContainerID> ids;
        unsigned long long drawn;
        std::vector<Shown> shown;
    };
    const SkipCase cases[] = {
        {"more wanted than held",
         {entry(kTerrestrial, 0, 4), entry(kTerrestrial, 1, static_cast<std::uint32_t>(heldTerrestrial + 1)),
          entry(kLidar, 0, 4)},
         4,
         {{kTerrestrial, 0, 4}}},
        {"exactly what is held",
         {entry(kTerrestrial, 1, static_cast<std::uint32_t>(heldTerrestrial)), entry(kLidar, 0, 3)},
         static_cast<unsigned long long>(heldTerrestrial) + 3,
         {{kTerrestrial, 1, heldTerrestrial}, {kLidar, 0, 3}}},
        {"nothing wanted",
         {entry(kTerrestrial, 0, 0), entry(kSecondTerrestrial, 0, 2)},
         2,
         {{kSecondTerrestrial, 0, 2}}},
        {"entries naming no scan or container are left out",
         {entry(7, 0, 5), entry(-1, 0, 5), entry(kTerrestrial, 9, 5), entry(kTerrestrial, -1, 5),
          entry(kSecondTerrestrial, 0, 2)},
         2,
         {{kSecondTerrestrial, 0, 2}}},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drawFrame(c.ids), c.drawn);
        expectFrameShows(c.shown);
    }
}

TEST_F(PointCloudProjectDrawingGLTest, ConcurrencyContainerWhosePointLockIsBusyMissesTheFrame)
{
    VoxelContainer& busy = m_scans[kTerrestrial].container(1);
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        busy.getPointLock().lock();
        locked.set_value();
        release.get_future().wait();
        busy.getPointLock().unlock();
    });
    locked.get_future().wait();
    const std::vector<ScanContainerID> ids = {entry(kTerrestrial, 0, 4), entry(kTerrestrial, 1, 4)};
    EXPECT_EQ(drawFrame(ids), 4u);
    expectFrameShows({{kTerrestrial, 0, 4}});
    release.set_value();
    holder.join();

    EXPECT_EQ(drawFrame(ids), 8u);
    expectFrameShows({{kTerrestrial, 0, 4}, {kTerrestrial, 1, 4}});
}

TEST_F(PointCloudProjectDrawingGLTest, NothingToDrawMakesNoGLCallAndLeavesTheViewportAlone)
{
    const ekCameraView unregistered(QBTransform(), pixelCamera(), kSide, kSide, 1.0f);
    struct NothingCase {
        const char* name;
        const ekCameraView* view;
        std::vector<ScanContainerID> ids;
    };
    const NothingCase cases[] = {
        {"an empty working set", m_view.get(), {}},
        {"every count 0", m_view.get(), {entry(kTerrestrial, 0, 0), entry(kLidar, 0, 0)}},
        {"a view that is not registered", &unregistered, {entry(kTerrestrial, 0, 4), entry(kLidar, 0, 4)}},
        {"an entry without a record for the view", m_view.get(), {[] {
             ScanContainerID id = entry(kTerrestrial, 0, 4);
             id.lods.clear();
             return id;
         }()}},
    };
    for (const NothingCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_viewport->setShowLayerColors(false);
        record();
        EXPECT_EQ(project().drawPoints(*c.view, c.ids), 0u);
        EXPECT_TRUE(m_recorder->calls().empty()) << m_recorder->calls().front().function;
        m_recorder.reset();
        EXPECT_FALSE(m_viewport->getShowLayerColors());
    }
    // The same entries for the registered view do reach OpenGL and set the flag.
    record();
    EXPECT_EQ(project().drawPoints(*m_view, {entry(kTerrestrial, 0, 4)}), 4u);
    EXPECT_FALSE(m_recorder->calls().empty());
    EXPECT_TRUE(m_viewport->getShowLayerColors());
}

TEST_F(PointCloudProjectDrawingGLTest, SendsEachScansUniformsWhenTheScanChanges)
{
    record();
    // Scans A, B, A: three changes of scan, so three transforms, even though A comes twice.
    drawFrame({entry(kTerrestrial, 0, 2), entry(kSecondTerrestrial, 0, 2), entry(kTerrestrial, 1, 2)});
    Voxel& program = terrestrialProgram();
    const std::vector<std::vector<float>> transforms = floatsSentTo(program, program.objectTransformLocation);
    ASSERT_EQ(transforms.size(), 3u);
    // Column-major: the translation is elements 12 to 14; scan B is moved by (0, 0.5, 0).
    EXPECT_FLOAT_EQ(transforms[0][13], 0.0f);
    EXPECT_FLOAT_EQ(transforms[1][13], 0.5f);
    EXPECT_FLOAT_EQ(transforms[2][13], 0.0f);
    for (const unsigned int perScan : {program.hasNormalsLocation, program.normalMatrixDataLocation,
                                       program.nodeColorLocation, program.mouseHoveredLocation}) {
        EXPECT_EQ(floatsSentTo(program, perScan).size(), 3u);
    }
    // Per container: three offsets; per call: one colour type.
    EXPECT_EQ(floatsSentTo(program, program.lowerLeftOffsetLocation).size(), 3u);
    EXPECT_EQ(floatsSentTo(program, program.pointCloudColorTypeLocation).size(), 1u);
}

// A container that draws nothing this frame (its share rounds to 0, or its buffer holds fewer
// points than its share) gets no uniform and no offset, and a scan none of whose containers draws
// gets no scan uniforms: between two drawn containers of scan A the program keeps A's.
TEST_F(PointCloudProjectDrawingGLTest, ContainersThatDrawNothingSendNoUniforms)
{
    m_scans[kTerrestrial].container(1).getTerrestialPoints().resize(1);
    m_scans[kTerrestrial].container(1).updateHeldPointCounts();
    record();
    EXPECT_EQ(drawFrame({entry(kTerrestrial, 0, 2), entry(kSecondTerrestrial, 0, 0),
                         entry(kTerrestrial, 1, 3), entry(kTerrestrial, 0, 2)}),
              4u);
    Voxel& program = terrestrialProgram();
    EXPECT_EQ(floatsSentTo(program, program.objectTransformLocation).size(), 1u);
    EXPECT_EQ(floatsSentTo(program, program.lowerLeftOffsetLocation).size(), 2u);
    EXPECT_EQ(floatsSentTo(program, program.pointCloudColorTypeLocation).size(), 1u);
}

// The region and temporary-selection words of scan and container, and what the programs get.
struct RegionCase {
    const char* name;
    std::optional<int> scanRegion;
    std::optional<bool> scanInSelection;
    std::optional<int> containerRegion;
    std::optional<bool> containerInSelection;
    std::vector<int> parentLayerIndex;
    std::vector<int> parentIsInTempSelection;
};

TEST_F(PointCloudProjectDrawingGLTest, AScanWithAValidRegionWordSpeaksForItsContainers)
{
    const RegionCase cases[] = {
        {"scan valid: sent once per scan", 7, true, 9, false, {7}, {1}},
        {"scan invalid, container valid: sent per container", std::nullopt, std::nullopt, 9, false, {9}, {0}},
        {"both invalid: each point's own", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {-1}, {2}},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        VoxelTreeRunTime& scan = *m_scans[kTerrestrial].scan;
        VoxelContainer& container = m_scans[kTerrestrial].container(0);
        scan.setRegionFlagInvalid();
        scan.setInTempSelectionFlagInvalid();
        container.setRegionFlagInvalid();
        container.setInTempSelectionFlagInvalid();
        if (c.scanRegion) {
            scan.setRegionIndex(static_cast<std::uint8_t>(*c.scanRegion));
        }
        if (c.scanInSelection) {
            scan.setIsInTempSelection(*c.scanInSelection);
        }
        if (c.containerRegion) {
            container.setRegionIndex(static_cast<std::uint8_t>(*c.containerRegion));
        }
        if (c.containerInSelection) {
            container.setIsInTempSelection(*c.containerInSelection);
        }
        record();
        drawFrame({entry(kTerrestrial, 0, 2)});
        Voxel& program = terrestrialProgram();
        EXPECT_EQ(intsSentTo(program, program.parentLayerIndexLocation), c.parentLayerIndex);
        EXPECT_EQ(intsSentTo(program, program.parentIsInTempSelectionLocation), c.parentIsInTempSelection);
        m_recorder.reset();
    }
}

TEST_F(PointCloudProjectDrawingGLTest, LayerTablesDescribeTheFirst64LayersWithRow61Forced)
{
    PointRegionManager& regions = *m_state->getPointSelectionManager()->getPointRegionManager();
    // The region manager keeps at most 60 layers (indices 61, 62 and 64 mean other things); rows
    // 60 to 63 of the tables then describe no layer.
    for (int p = 0; p < 60; ++p) {
        auto* layer = new ekLayer();
        layer->setLayerIndex(p + 1);
        layer->setLayerColor(QBVector3T<float>(p / 100.0f, 0.5f, 1.0f - p / 100.0f));
        layer->setLayerRemoved(p % 2 == 0);
        layer->setLayerLocked(p % 3 == 0);
        layer->setLayerVisible(p % 5 != 0);
        layer->setLayerHovered(p % 7 == 0);
        layer->setLayerSelected(p % 11 == 0);
        regions.addLayer(layer);
    }
    ASSERT_EQ(regions.getNumLayers(), 60);
    record();
    drawFrame({entry(kTerrestrial, 0, 2), entry(kLidar, 0, 2)});
    const auto check = [](const RecordedGLCall& call, int row, std::array<float, 4> expected,
                          int components) {
        for (int k = 0; k < components; ++k) {
            EXPECT_FLOAT_EQ(call.floats[static_cast<std::size_t>(row * 4 + k)],
                            expected[static_cast<std::size_t>(k)])
                << "row " << row << " component " << k;
        }
    };
    const auto tables = [&](ekHardwareShaderOGL& shader, unsigned int information, unsigned int properties,
                            unsigned int hoverSelected) {
        const std::vector<RecordedGLCall> info = callsAt(shader, information);
        const std::vector<RecordedGLCall> props = callsAt(shader, properties);
        const std::vector<RecordedGLCall> hover = callsAt(shader, hoverSelected);
        ASSERT_EQ(info.size(), 1u);
        ASSERT_EQ(props.size(), 1u);
        ASSERT_EQ(hover.size(), 1u);
        for (const RecordedGLCall* call : {&info[0], &props[0], &hover[0]}) {
            EXPECT_EQ(call->count, 64);
        }
        const auto on = [](bool b) { return b ? 1.0f : 0.0f; };
        for (int p = 0; p < 64; ++p) {
            SCOPED_TRACE(p);
            if (p == 61) {
                check(info[0], p, {1.0f, 1.0f, 1.0f, 1.0f}, 4);
                check(hover[0], p, {1.0f, 0, 0, 0}, 1);
            } else if (p >= 60) {
                check(info[0], p, {0, 0, 0, 0}, 4);
                check(hover[0], p, {0, 0, 0, 0}, 2);
            } else {
                check(info[0], p, {p / 100.0f, 0.5f, 1.0f - p / 100.0f, 0.0f}, 4);
                check(hover[0], p, {on(p % 7 == 0), on(p % 11 == 0), 0, 0}, 2);
            }
            if (p < 60) {
                check(props[0], p, {on(p % 2 == 0), on(p % 3 == 0), on(p % 5 != 0), 0}, 3);
            } else {
                check(props[0], p, {0, 0, 0, 0}, 3);
            }
        }
    };
    Voxel& voxel = terrestrialProgram();
    tables(voxel, voxel.layerInformationLocation, voxel.layerPropertiesLocation,
           voxel.layerHoverSelectedLocation);
    Lidar& lidar = lidarProgram();
    tables(lidar, lidar.layerInformationLocation, lidar.layerPropertiesLocation,
           lidar.layerHoverSelectedLocation);
}

// The viewport's display type and what decides mode 5, and the colour type the programs get.
struct ColourModeCase {
    int displayType;
    bool limitBoxVisible;
    bool withRamp;
    bool rangeRelative;
    int sent;
};

TEST_F(PointCloudProjectDrawingGLTest, MapsTheDisplayTypeToTheProgramsColourType)
{
    ekColorRamp ramp(L"Test Ramp");
    const ColourModeCase cases[] = {
        {0, true, true, true, 5},    {0, false, true, true, 0}, {0, true, true, false, 0},
        {0, true, false, true, 0},   {5, true, true, true, 2},  {5, false, false, false, 2},
        {1, true, true, true, 1},    {2, true, true, true, 2},  {3, false, false, false, 3},
        {4, false, false, false, 4},
    };
    for (const ColourModeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "display type " << c.displayType << ", box visible " << c.limitBoxVisible << ", ramp "
                     << c.withRamp << ", relative " << c.rangeRelative);
        m_viewport->setPointCloudDisplayType(c.displayType);
        m_state->getActiveLimitBox()->setVisible(c.limitBoxVisible);
        ramp.setRangeRelative(c.rangeRelative);
        m_state->installColorRamp(c.withRamp ? &ramp : nullptr);
        record();
        drawFrame({entry(kTerrestrial, 0, 2), entry(kLidar, 0, 2)});
        EXPECT_EQ(intsSentTo(terrestrialProgram(), terrestrialProgram().pointCloudColorTypeLocation),
                  std::vector<int>{c.sent});
        EXPECT_EQ(intsSentTo(lidarProgram(), lidarProgram().pointCloudColorTypeLocation),
                  std::vector<int>{c.sent});
        m_recorder.reset();
    }
    m_state->installColorRamp(nullptr);
}

// The per-call floats of the terrestrial program, by name.
struct RangeFigures {
    float minHeightZ;
    float maxHeightZ;
    float minClipHeightZ;
    float maxClipHeightZ;
    float minClipIntensity;
    float maxClipIntensity;
    int addressing;
};

TEST_F(PointCloudProjectDrawingGLTest, TakesHeightAndIntensityRangesFromTheRampSettingsInGlobalCoordinates)
{
    const auto sent = [this] {
        record();
        drawFrame({entry(kTerrestrial, 0, 2)});
        Voxel& p = terrestrialProgram();
        const auto one = [this, &p](unsigned int location) {
            const std::vector<std::vector<float>> values = floatsSentTo(p, location);
            EXPECT_EQ(values.size(), 1u);
            return values.empty() ? std::nanf("") : values[0][0];
        };
        RangeFigures figures{one(p.minHeightZLocation),
                             one(p.maxHeightZLocation),
                             one(p.minClipHeightZLocation),
                             one(p.maxClipHeightZLocation),
                             one(p.minClipIntensityLocation),
                             one(p.maxClipIntensityLocation),
                             intsSentTo(p, p.colorDisplayAddressingModeLocation).at(0)};
        m_recorder.reset();
        return figures;
    };

    // Without a ramp: the project's box in z, intensities 0 to 1, addressing 0.
    const QBBox& box = project().getBoundingBox();
    RangeFigures figures = sent();
    EXPECT_FLOAT_EQ(figures.minHeightZ, static_cast<float>(box.getMin().z));
    EXPECT_FLOAT_EQ(figures.maxHeightZ, static_cast<float>(box.getMax().z));
    EXPECT_FLOAT_EQ(figures.minClipHeightZ, static_cast<float>(box.getMin().z));
    EXPECT_FLOAT_EQ(figures.maxClipHeightZ, static_cast<float>(box.getMax().z));
    EXPECT_EQ(figures.minClipIntensity, 0.0f);
    EXPECT_EQ(figures.maxClipIntensity, 1.0f);
    EXPECT_EQ(figures.addressing, 0);

    // With a ramp: the settings, heights taken from geo-global z to global z (the geo reference
    // 100 is subtracted), percent intensities to 0 .. 1.
    ekColorRamp ramp(L"Test Ramp");
    m_state->installColorRamp(&ramp);
    m_state->getWorldCoordInfo()->setGeoReference(QBVector3T<double>(0.0, 0.0, 100.0));
    ekColorRampSettings& settings = ekColorRampSettings::instance();
    settings.rangeMin = 120.25;
    // Rounded to single precision before the conversion: 150.1f is 150.100006103515625.
    settings.rangeMax = 150.1;
    settings.elevationRangeStart = 110.0;
    settings.elevationRangeEnd = 140.0;
    settings.intensityRangeStart = 25.0;
    settings.intensityRangeEnd = 100.0;
    struct AddressingCase {
        std::uint32_t mode;
        int sent;
    };
    for (const AddressingCase a :
         {AddressingCase{0, 0}, AddressingCase{1, 1}, AddressingCase{2, 2}, AddressingCase{7, 0}}) {
        SCOPED_TRACE(a.mode);
        settings.outRangePointDisplayMode = static_cast<OUT_RANGE_POINT_DISPLAY_MODE>(a.mode);
        figures = sent();
        EXPECT_FLOAT_EQ(figures.minHeightZ, 20.25f);
        EXPECT_EQ(figures.maxHeightZ, static_cast<float>(static_cast<double>(150.1f) - 100.0));
        EXPECT_FLOAT_EQ(figures.minClipHeightZ, 10.0f);
        EXPECT_FLOAT_EQ(figures.maxClipHeightZ, 40.0f);
        EXPECT_FLOAT_EQ(figures.minClipIntensity, 0.25f);
        // 100 x 0.01f in double is just below 1 and rounds to 1 in single precision.
        EXPECT_EQ(figures.maxClipIntensity, 1.0f);
        EXPECT_EQ(figures.addressing, a.sent);
    }
    m_state->installColorRamp(nullptr);
}

TEST_F(PointCloudProjectDrawingGLTest, TerrestrialPointsAreOnePixelLargerWhileReductionIsOn)
{
    m_viewport->setPointSize(3.0f);
    for (const bool reduction : {true, false}) {
        SCOPED_TRACE(reduction);
        project().setUseReduction(reduction);
        record();
        drawFrame({entry(kTerrestrial, 0, 2), entry(kLidar, 0, 2)});
        EXPECT_EQ(floatsSentTo(terrestrialProgram(), terrestrialProgram().pointSizeLocation),
                  (std::vector<std::vector<float>>{{reduction ? 4.0f : 3.0f}}));
        EXPECT_EQ(floatsSentTo(lidarProgram(), lidarProgram().pointSizeLocation),
                  (std::vector<std::vector<float>>{{3.0f}}));
        m_recorder.reset();
    }
}

TEST_F(PointCloudProjectDrawingGLTest, SplatScalesFollowTheViewsProjection)
{
    m_renderer->setRenderingSplats(true);
    VoxelContainer& container = m_scans[kTerrestrial].container(0);
    const double radius = container.getTransformedNodeRadius();
    const int level = std::min(container.getDrawnLevel(), container.getLevelCount());
    const double levelScale = std::pow(0.5, level);
    ASSERT_GT(radius, 0.0);

    // Orthographic, 3.2 wide and 1.6 high on a 32 x 32 viewport.
    ekCameraView ortho(QBTransform(), orthographic(0.0, 3.2, 0.0, 1.6), kSide, kSide, 1.0f);
    project().addView(ortho);
    ScanContainerID id = entry(kTerrestrial, 0, 2);
    id.lods.push_back(id.lods[0]);
    record();
    drawFrame(ortho, {id});
    Voxel& program = terrestrialProgram();
    ASSERT_NE(program.pointScaleOrthoLocation, Voxel::kNoLocation);
    EXPECT_EQ(floatsSentTo(program, program.pointScalePerspLocation),
              (std::vector<std::vector<float>>{{0.0f}}));
    const std::vector<std::vector<float>> orthoScale = floatsSentTo(program, program.pointScaleOrthoLocation);
    ASSERT_EQ(orthoScale.size(), 1u);
    EXPECT_FLOAT_EQ(orthoScale[0][0],
                    static_cast<float>(levelScale * 16.0 * radius * std::max(32 / 1.6, 32 / 3.2)));
    EXPECT_EQ(floatsSentTo(program, program.viewportSizeLocation),
              (std::vector<std::vector<float>>{{32.0f, 32.0f}}));
    m_recorder.reset();

    // Perspective, 60 degrees high and aspect 2: the normals of two side planes a field of view
    // phi apart make the angle pi - phi.
    const double fovy = std::numbers::pi / 3.0;
    const double fovx = 2.0 * std::atan(2.0 * std::tan(fovy / 2.0));
    QBTransform away;
    away.setTranslation(QBVector3T<double>(0.0, 0.0, -20.0));
    ekCameraView persp(away, perspective(fovy, 2.0), 64, 32, 1.0f);
    project().addView(persp);
    id.lods.push_back(id.lods[0]);
    record();
    drawFrame(persp, {id});
    EXPECT_EQ(floatsSentTo(program, program.pointScaleOrthoLocation),
              (std::vector<std::vector<float>>{{0.0f}}));
    const std::vector<std::vector<float>> perspScale = floatsSentTo(program, program.pointScalePerspLocation);
    ASSERT_EQ(perspScale.size(), 1u);
    EXPECT_NEAR(perspScale[0][0],
                radius * 2.0 * std::max(32 / (std::numbers::pi - fovy), 32 / (std::numbers::pi - fovx)) *
                    levelScale,
                1e-4 * perspScale[0][0]);
}

TEST_F(PointCloudProjectDrawingGLTest, LidarPassSendsTheClassificationColours)
{
    record();
    drawFrame({entry(kLidar, 0, 2)});
    Lidar& program = lidarProgram();
    const std::vector<RecordedGLCall> colours = callsAt(program, program.lidarClassificationLocation);
    ASSERT_EQ(colours.size(), 1u);
    ASSERT_EQ(colours[0].count, 14);
    const auto* table = VoxelTreeRunTime::getDefaultLidarColors();
    for (int c = 0; c < 14; ++c) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(colours[0].floats[static_cast<std::size_t>(c * 4 + k)],
                      table[c][static_cast<std::size_t>(k)]);
        }
    }
    EXPECT_EQ(intsSentTo(program, program.showLidarClassificationLocation), std::vector<int>{0});
}

TEST_F(PointCloudProjectDrawingGLTest, AMissingProgramStopsItsPassAndATerrestrialOneTheFrame)
{
    const std::vector<ScanContainerID> ids = {entry(kTerrestrial, 0, 3), entry(kLidar, 0, 4)};
    // Renamed, the registry no longer finds it.
    Lidar& lidar = lidarProgram();
    lidar.setShaderName(L"Elsewhere");
    EXPECT_EQ(drawFrame(ids), 3u);
    expectFrameShows({{kTerrestrial, 0, 3}});
    lidar.setShaderName(L"LIDAR Shader 20 Bytes");

    Voxel& voxel = terrestrialProgram();
    voxel.setShaderName(L"Elsewhere");
    EXPECT_EQ(drawFrame(ids), 0u);
    expectFrameShows({});
    voxel.setShaderName(L"Voxel Shader 12BYTES offset");
}

TEST_F(PointCloudProjectDrawingGLTest, AProgramThatIsNotLoadedDrawsAndCountsNothing)
{
    // Without a program there are no attributes to point at the buffers: the pass is left out
    // and the frame reports only what the other pass drew, with no OpenGL error.
    terrestrialProgram().clear();
    EXPECT_EQ(drawFrame({entry(kTerrestrial, 0, 3), entry(kLidar, 0, 4)}), 4u);
    expectFrameShows({{kLidar, 0, 4}});
    EXPECT_NO_GL_ERROR();
}

TEST_F(PointCloudProjectDrawingGLTest, ConcurrencySoakDrawsWhileLoaderPassesLoadAndEvict)
{
    // A grid of 64 containers of 300 points, nothing loaded, and memory for less than half of
    // it: a pass that finds more loaded evicts everything (the amount to free, 1 MiB, is more
    // than the scan holds) and loads what the frame wants again.
    const SceneScan grid = openScan(ScanFileDescription::grid(ScanKind::Terrestrial, 64, 300, 7), 4);
    const std::vector<VoxelContainer*>& containers = grid.scan->getVoxelContainerList();
    ASSERT_EQ(containers.size(), 64u);
    project().setMaximumMemory(64u * 300u * 12u * 2u / 5u);
    project().setAmountOfMemoryToBeFreed(1);
    auto* loader = new PointCloudRequests(m_state.get());
    m_state->installLoader(loader);

    // Two views, each on one half of the grid in x; the host switches between them.
    const QBBox bounds = grid.scan->getTransformedBounds();
    const double middle = (bounds.getMin().x + bounds.getMax().x) / 2.0;
    QBTransform down;
    down.setTranslation(QBVector3T<double>(0.0, 0.0, -bounds.getMax().z - 1.0));
    const auto half = [&](double left, double right) {
        QBProjection p = orthographic(left, right, bounds.getMin().y, bounds.getMax().y);
        p.submat(2, 2) = -2.0 / 1000.0;
        p.submat(2, 3) = -1.0;
        return ekCameraView(down, p, kSide, kSide, 1.0f);
    };
    std::array<ekCameraView, 2> views = {half(bounds.getMin().x, middle), half(middle, bounds.getMax().x)};

    std::vector<bool> everLoaded(containers.size(), false);
    int evictionsSeen = 0;
    int passesStarted = 0;
    int framesDrawn = 0;
    std::vector<ScanContainerID> ids;
    for (int frame = 0; frame < 1000; ++frame) {
        ekCameraView& view = views[static_cast<std::size_t>((frame / 50) % 2)];
        project().updateView(0, view);
        ids.clear();
        project().doFrustumCullingAndLODDetermination(ids);
        // A host that must not block hands the set over only while no pass runs.
        if (!loader->IsRunning()) {
            loader->SetWorkingSet(ids);
            passesStarted += loader->Start() ? 1 : 0;
        }
        unsigned long long wanted = 0;
        for (const ScanContainerID& id : ids) {
            wanted += id.getLodRecord(0).pointCount;
        }
        const unsigned long long drawn = drawFrame(view, ids);
        ASSERT_LE(drawn, wanted) << "frame " << frame;
        framesDrawn += drawn > 0 ? 1 : 0;
        for (std::size_t c = 0; c < containers.size(); ++c) {
            const bool loaded = containers[c]->getLoadedLevel() >= 0;
            evictionsSeen += everLoaded[c] && !loaded ? 1 : 0;
            everLoaded[c] = everLoaded[c] || loaded;
        }
    }
    m_state->cancelPointLoading();
    EXPECT_GT(passesStarted, 10);
    EXPECT_GT(framesDrawn, 100);
    EXPECT_GT(evictionsSeen, 0);
}

} // namespace
} // namespace tessaline::test
