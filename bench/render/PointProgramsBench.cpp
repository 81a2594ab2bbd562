// Point drawing through the default point programs on the headless context: 200,000 and
// 2,000,000 terrestrial (12-byte) and lidar (20-byte) records drawn from client memory into a
// 1920 x 1080 deferred target (colour, normal, world point, depth), with the plain and the splat
// variant of the terrestrial program. One glDrawArrays per container of 20,000 records, the
// uniforms set as the point drawing sets them. The small CI run draws 10,000 records into 64 x 64.
//
// On llvmpipe these are software-rendering figures: a regression measure, not a GPU figure. Time
// is wall-clock time per frame, clear and glFinish included.

#include "render/gl/GL.h"
#include "support/BenchSupport.h"
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekImage.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/render/gl/ekLidarVoxelShader20BytesOGL.h>
#include <tessaline/render/gl/ekVoxelShader12BYTESoffsetHardwareShaderOGL.h>

#include <common/NormalUtils.h>
#include <headless_gl/HeadlessGL.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Both drawing loops cut the record array into runs of this length, one draw call each: 200,000
// records make 10 calls, 2,000,000 make 100, and the small run's 10,000 make a single short one.
constexpr int kRecordsPerContainer = 20000;
// A container's cell: 4.096 m on a side, offsets in whole millimetres below 4096.
constexpr float kCellMetres = 4.096f;

int targetWidth()
{
    return tessaline::bench::pick(1920, 64);
}

int targetHeight()
{
    return tessaline::bench::pick(1080, 64);
}

// The field order is a contract with BM_LidarPoints, which hands GL this array with a stride of 20
// and byte offsets 0, 12 and 16. Moving or resizing a field means changing those offsets too.
struct LidarRecord {
    float xyz[3];
    std::uint8_t rgba[4];
    // Normal code in the bits below 14, a class number from 0 to 13 from bit 14 up.
    std::uint32_t misc;
};
static_assert(sizeof(LidarRecord) == 20, "the lidar record has no padding");

// xorshift32: fixed records from run to run.
class Random {
public:
    // Each xor-shift step can be undone, so a state other than zero never turns into zero.
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

private:
    // Must not be zero: the shifts would then return zero for ever.
    std::uint32_t m_state = 2463534242u;
};

// The renderer with its programs on a headless context, a deferred target as the viewport makes
// it, and a colour ramp: made once for the whole program.
struct Scene {
    // Members are destroyed in reverse order, so the ramp, the target and the renderer go before
    // the context they were made on. Keep the context first.
    std::unique_ptr<HeadlessGL::Context> context;
    std::unique_ptr<ekHardwareRendererOGL> renderer;
    std::unique_ptr<ekRenderTarget> target;
    std::unique_ptr<ekHardwareTexture> ramp;
    // Stays false on each early return of the constructor; the benchmarks test it and skip instead
    // of drawing.
    bool ok = false;

    Scene()
    {
        // The start-up log is not part of what is measured.
        QBLog::getLogFile()->setStandardErrorOutput(false);
        context = std::make_unique<HeadlessGL::Context>();
        if (!context->ok()) {
            return;
        }
        renderer =
            std::make_unique<ekHardwareRendererOGL>(nullptr, static_cast<HGLRC>(context->nativeContext()));
        if (!renderer->initialize()) {
            return;
        }
        ekSamplerState sampler;
        sampler.minFilter = sampler.magFilter = GL_NEAREST;
        sampler.wrapS = sampler.wrapT = GL_CLAMP_TO_EDGE;
        const int w = targetWidth();
        const int h = targetHeight();
        target.reset(renderer->createRenderTarget(L"Bench Deferred", w, h, false));
        // The chain stops at the first texture that cannot be added. The three colour textures
        // come before the depth one, and beginFrame clears colour buffers 0 to 2 to match, so a
        // colour texture added here needs its clear there.
        ok = target != nullptr && target->addRenderTexture(w, h, L"DiffuseTexture", sampler, 1, 4) &&
             target->addRenderTexture(w, h, L"NormalTexture", sampler, 2, 46) &&
             target->addRenderTexture(w, h, L"MaterialTexture ", sampler, 4, 24) &&
             target->addRenderTexture(w, h, L"DepthStencilTexture", sampler, 0, 49);
        ekImage image;
        unsigned char* texels = image.create(4, 256, 1, 1, 1, 1);
        for (int i = 0; i < 256; ++i) {
            // Red rises while green falls: texel 0 is (0, 255, 64, 255) and texel 255 is (255, 0,
            // 64, 255). The loop fills 256 texels of four bytes, which must agree with the size
            // passed to create.
            texels[i * 4] = static_cast<unsigned char>(i);
            texels[i * 4 + 1] = static_cast<unsigned char>(255 - i);
            texels[i * 4 + 2] = 64;
            texels[i * 4 + 3] = 255;
        }
        image.setName(L"Bench Ramp");
        ramp.reset(renderer->createTexture(&image, sampler, false));
        // Keeps an earlier failure of the target, since the ramp is made either way.
        ok = ok && ramp != nullptr;
    }
};

Scene& scene()
{
    // Built on the first call, so a run that selects none of these benchmarks makes no context. A
    // failed scene is kept as well: later callers see the same ok == false and no second attempt
    // is made.
    static Scene instance;
    // Other benchmarks of this program draw on contexts of their own: this one is made current
    // whenever its scene is taken.
    if (instance.context != nullptr && instance.context->ok()) {
        instance.context->makeCurrent();
    }
    return instance;
}

// Containers on a square grid; the view covers the grid.
int gridSide(int containers)
{
    // Rounded up so that side * side is at least the number of containers: 10 containers give a
    // side of 4 with cells left empty, 100 give exactly 10.
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(containers))));
}

// Fills the grid row by row in the z = 0 plane. With a side of 4, container 5 lies in column 1 of
// row 1, at (4.096, 4.096, 0).
std::array<float, 3> containerOrigin(int container, int side)
{
    return {static_cast<float>(container % side) * kCellMetres,
            static_cast<float>(container / side) * kCellMetres, 0.0f};
}

// Binds the target, clears it and sets an orthographic view of the whole grid, looking down -z.
void beginFrame(Scene& s, int side)
{
    // Bound first, because the clears below act on whichever framebuffer is current.
    s.target->bind();
    glViewport(0, 0, targetWidth(), targetHeight());
    const float zero[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        glClearBufferfv(GL_COLOR, i, zero);
    }
    // Depth starts at the far value 1, so under GL_LEQUAL the first fragment at a pixel passes and
    // later ones pass only when as near or nearer.
    glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double extent = side * kCellMetres;
    // One unit is one metre, so a side of 4 shows 16.384 m each way. The depth range of 10 either
    // side of zero leaves room for the 4.096 m height of a cell.
    glOrtho(0, extent, 0, extent, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    s.renderer->beginFrame();
}

void endFrame(Scene& s)
{
    s.renderer->endFrame();
    // GL may only queue the draws; waiting here puts their execution inside the iteration that
    // issued them.
    glFinish();
    s.target->unbind();
}

// The per-call uniforms of the point drawing: RGB colours, one visible layer table, the limit box
// on and far away, identity transforms.
template <typename Program>
void setPerCallUniforms(Scene& s, Program& program, float pointSize)
{
    // Call this between beginUse and endUse, as the glUniform calls write to the program in use.
    // It is a template because the two program classes are used through location members of the
    // same names; a third program would need them all.
    program.setSampler(static_cast<int>(program.normalLookUpTableLocation), s.renderer->getNormalTexture(),
                       true);
    program.setSampler(static_cast<int>(program.gradientTextureLocation), s.ramp.get(), true);
    // The programs keep locations unsigned while GL takes them signed. A location held as the
    // unsigned form of -1 becomes -1 again, which the glUniform calls silently ignore.
    const auto at = [](unsigned int location) { return static_cast<GLint>(location); };
    std::vector<float> layers(64 * 4, 0.0f);
    std::vector<float> properties(64 * 4, 0.0f);
    for (int row = 0; row < 64; ++row) {
        properties[static_cast<std::size_t>(row) * 4 + 2] = 1.0f;
    }
    std::vector<float> planes(6 * 4, 0.0f);
    for (int plane = 0; plane < 6; ++plane) {
        // Only the fourth component is set. With a zero normal the plane expression has the same
        // value, -1.0e6, at every position, so the limit box can stay switched on without its
        // result depending on the points.
        planes[static_cast<std::size_t>(plane) * 4 + 3] = -1.0e6f;
    }
    const float normalMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniform1i(at(program.hasNormalsLocation), 1);
    glUniform1i(at(program.highLightLimitBoxLocation), 0);
    glUniform1f(at(program.limitBoxZHeightLocation), -5.0f);
    glUniform1i(at(program.pointCloudColorTypeLocation), 2);
    glUniform1i(at(program.colorDisplayType4TransLocation), 0);
    glUniform1i(at(program.colorDisplayAddressingModeLocation), 0);
    glUniform1f(at(program.minHeightZLocation), 0.0f);
    glUniform1f(at(program.maxHeightZLocation), kCellMetres);
    glUniform1f(at(program.minClipHeightZLocation), 0.0f);
    glUniform1f(at(program.maxClipHeightZLocation), kCellMetres);
    glUniform1f(at(program.minClipIntensityLocation), 0.0f);
    glUniform1f(at(program.maxClipIntensityLocation), 1.0f);
    glUniform4fv(at(program.layerInformationLocation), 64, layers.data());
    glUniform4fv(at(program.layerPropertiesLocation), 64, properties.data());
    glUniform4fv(at(program.layerHoverSelectedLocation), 64, layers.data());
    glUniform4fv(at(program.limitBoxPlanesLocation), 6, planes.data());
    glUniform1i(at(program.useLimitBoxLocation), 1);
    glUniform1f(at(program.pointSizeLocation), pointSize);
    glUniform1i(at(program.layerInfoATIFixLocation), 1);
    // Sent as three vec3 rather than as a matrix, hence the count of 3 for nine floats.
    glUniform3fv(at(program.normalMatrixDataLocation), 3, normalMatrix);
    glUniformMatrix4fv(at(program.objectTransformLocation), 1, GL_FALSE, identity);
    glUniform3f(at(program.nodeColorLocation), 0.5f, 0.5f, 0.5f);
    glUniform1i(at(program.mouseHoveredLocation), 0);
    glUniform1i(at(program.parentLayerIndexLocation), -1);
    glUniform1i(at(program.parentIsInTempSelectionLocation), 2);
}

// The generator restarts from its seed on each call, so the plain and the splat runs draw
// identical records, and the smaller set is the beginning of the larger one. Positions are
// relative to the container; the offset uniform moves them to their cell.
std::vector<std::array<std::uint32_t, 3>> terrestrialRecords(int count)
{
    Random random;
    std::vector<std::array<std::uint32_t, 3>> records(static_cast<std::size_t>(count));
    for (auto& record : records) {
        const std::uint32_t x = random.next() % 4096;
        const std::uint32_t y = random.next() % 4096;
        const std::uint32_t z = random.next() % 4096;
        const auto normal = static_cast<std::uint32_t>(random.next() % NormalUtils::kCodeCount);
        // The shifts bind tighter than the or: x takes bits 0 to 11 and y bits 12 to 23 of the
        // first word, so x = 5 and y = 3 give 5 + 3 * 4096 = 12293. In the second word z is below
        // the normal code, and the third is random in all 32 bits.
        record = {x | y << 12, z | normal << 12, random.next()};
    }
    return records;
}

std::vector<LidarRecord> lidarRecords(int count)
{
    Random random;
    std::vector<LidarRecord> records(static_cast<std::size_t>(count));
    for (LidarRecord& record : records) {
        for (float& coordinate : record.xyz) {
            // Covers 0 to 4095.999 in steps of a thousandth, the range of the terrestrial offsets
            // but with fractions: 1234567 becomes 1234.567.
            coordinate = static_cast<float>(random.next() % 4096000) / 1000.0f;
        }
        const std::uint32_t colour = random.next();
        for (int i = 0; i < 4; ++i) {
            // One random word supplies all four bytes, lowest first.
            record.rgba[i] = static_cast<std::uint8_t>(colour >> (8 * i));
        }
        const auto normal = static_cast<std::uint32_t>(random.next() % NormalUtils::kCodeCount);
        // Class 3 with normal code 100 gives 3 * 16384 + 100 = 49252. The class stays below 14 to
        // match the 14 colours uploaded in BM_LidarPoints.
        record.misc = normal | (random.next() % 14) << 14;
    }
    return records;
}

// The small run ignores the argument, so both registered sizes then draw the same 10,000 records.
int recordCount(const benchmark::State& state)
{
    return tessaline::bench::smallRun() ? 10000 : static_cast<int>(state.range(0));
}

void drawTerrestrial(benchmark::State& state, bool splats)
{
    Scene& s = scene();
    if (!s.ok) {
        // SkipWithError only marks the run as failed; the return is what keeps the code below from
        // using an incomplete scene.
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    // The renderer is shared by all benchmarks here and keeps the mode the last one left, so it is
    // set for each run. This comes before the program is looked up, so that the look-up happens in
    // the wanted mode.
    if (s.renderer->isRenderingSplats() != splats) {
        s.renderer->setRenderingSplats(splats);
    }
    auto* program = dynamic_cast<ekVoxelShader12BYTESoffsetHardwareShaderOGL*>(
        s.renderer->getShader(L"Voxel Shader 12BYTES offset"));
    if (program == nullptr || !program->isLoaded()) {
        state.SkipWithError("no terrestrial program");
        return;
    }
    const int count = recordCount(state);
    // GL reads this memory directly during the draws, so the vector must stay alive and unresized
    // until the last frame has finished.
    const auto records = terrestrialRecords(count);
    // Rounds up so that a partial container is still drawn: 10,000 records give 29,999 / 20,000 =
    // 1.
    const int containers = (count + kRecordsPerContainer - 1) / kRecordsPerContainer;
    const int side = gridSide(containers);
    const GLint location = program->getAttributeLocation("voxel_in");
    const auto frame = [&] {
        beginFrame(s, side);
        program->beginUse();
        setPerCallUniforms(s, *program, 1.0f);
        glUniform2f(static_cast<GLint>(program->viewportSizeLocation), static_cast<float>(targetWidth()),
                    static_cast<float>(targetHeight()));
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        for (int c = 0; c < containers; ++c) {
            const auto origin = containerOrigin(c, side);
            glUniform3f(static_cast<GLint>(program->lowerLeftOffsetLocation), origin[0], origin[1],
                        origin[2]);
            // A few pixels across in the orthographic view.
            glUniform1f(static_cast<GLint>(program->pointScaleOrthoLocation), 3.0f);
            glUniform1f(static_cast<GLint>(program->pointScalePerspLocation), 0.0f);
            const int first = c * kRecordsPerContainer;
            // The last container takes what is left, so the draw never reads past the end of the
            // records.
            const int n = std::min(kRecordsPerContainer, count - first);
            glVertexAttribIPointer(static_cast<GLuint>(location), 3, GL_UNSIGNED_INT, 12,
                                   records[static_cast<std::size_t>(first)].data());
            glDrawArrays(GL_POINTS, 0, n);
        }
        // Left enabled, the array would still point into the records after this function has freed
        // them, and a later draw on this context could read it.
        glDisableVertexAttribArray(static_cast<GLuint>(location));
        program->endUse();
        endFrame(s);
    };
    // The driver compiles its code for the program's state on the first draw: not measured.
    frame();
    for (auto _ : state) {
        frame();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["records"] = count;
}

void BM_TerrestrialPoints(benchmark::State& state)
{
    drawTerrestrial(state, false);
}
// Real time matters because a software rasteriser may work on threads of its own, which the CPU
// time of the calling thread would miss.
BENCHMARK(BM_TerrestrialPoints)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TerrestrialSplats(benchmark::State& state)
{
    drawTerrestrial(state, true);
}
BENCHMARK(BM_TerrestrialSplats)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LidarPoints(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    auto* program =
        dynamic_cast<ekLidarVoxelShader20BytesOGL*>(s.renderer->getShader(L"LIDAR Shader 20 Bytes"));
    if (program == nullptr || !program->isLoaded()) {
        state.SkipWithError("no lidar program");
        return;
    }
    const int count = recordCount(state);
    const auto records = lidarRecords(count);
    const int containers = (count + kRecordsPerContainer - 1) / kRecordsPerContainer;
    const int side = gridSide(containers);
    const GLint xyz = program->getAttributeLocation("xyz_in");
    const GLint colour = program->getAttributeLocation("color_in");
    const GLint misc = program->getAttributeLocation("misc_in");
    // One vec4 for each of the 14 class numbers that lidarRecords can produce.
    std::vector<float> classes(14 * 4, 0.5f);
    const auto frame = [&] {
        beginFrame(s, side);
        program->beginUse();
        setPerCallUniforms(s, *program, 1.0f);
        glUniform4fv(static_cast<GLint>(program->lidarClassificationLocation), 14, classes.data());
        glUniform1i(static_cast<GLint>(program->showLidarClassificationLocation), 0);
        for (const GLint location : {xyz, colour, misc}) {
            glEnableVertexAttribArray(static_cast<GLuint>(location));
        }
        for (int c = 0; c < containers; ++c) {
            const auto origin = containerOrigin(c, side);
            glUniform3f(static_cast<GLint>(program->lowerLeftOffsetLocation), origin[0], origin[1],
                        origin[2]);
            const int first = c * kRecordsPerContainer;
            const int n = std::min(kRecordsPerContainer, count - first);
            // A byte pointer, so that the + 12 and + 16 below count bytes and reach rgba and misc.
            const auto* bytes =
                reinterpret_cast<const unsigned char*>(&records[static_cast<std::size_t>(first)]);
            glVertexAttribPointer(static_cast<GLuint>(xyz), 3, GL_FLOAT, GL_FALSE, 20, bytes);
            // Not normalised: the shader receives each channel as a float from 0 to 255, not 0 to
            // 1.
            glVertexAttribPointer(static_cast<GLuint>(colour), 4, GL_UNSIGNED_BYTE, GL_FALSE, 20, bytes + 12);
            // Integer variant again, since misc holds packed bit fields.
            glVertexAttribIPointer(static_cast<GLuint>(misc), 1, GL_UNSIGNED_INT, 20, bytes + 16);
            glDrawArrays(GL_POINTS, 0, n);
        }
        for (const GLint location : {xyz, colour, misc}) {
            glDisableVertexAttribArray(static_cast<GLuint>(location));
        }
        program->endUse();
        endFrame(s);
    };
    // Unmeasured warm-up frame, for the same reason as in drawTerrestrial.
    frame();
    for (auto _ : state) {
        frame();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["records"] = count;
}
BENCHMARK(BM_LidarPoints)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
