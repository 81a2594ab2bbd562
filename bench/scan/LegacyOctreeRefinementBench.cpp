// Legacy octree refinement, drawing and queries, with files from the independent test writer:
//   - refinement: one block (the root of a full tree of depth 6, 299,593 nodes in five slices)
//     grown level by level to its 262,144 leaves in one loadNodesFromMedium call; nodes/s counts
//     the frontier nodes written;
//   - a frame on llvmpipe: 1,000 visible blocks of 50,000 draw records each drawn with a
//     preview program like a host's (one glDrawArrays per block, 50,000,000 points) into a
//     128 x 128 framebuffer, glFinish included;
//   - the normal pass on a tree of 98,304 leaves (a full tree of depth 5 whose nodes at depth 5
//     have three leaf children each), with no neighbours asked and with eight, slices written
//     back;
//   - the sample query at its cap: getSpecifiledNumOfPoints(1,500,000) on the tree of 10^7
//     nodes of LegacyOctreeBench.cpp (it samples the 2,097,152 nodes of depth 7).
// The small CI run uses trees of depth 3 and a frame of 10 blocks of 1,000 records.

#include "render/gl/GL.h"
#include "support/BenchSupport.h"
#include "support/LegacyOctreeFileWriter.h"
#include "support/TempDir.h"
#include <tessaline/render/ekHardwareShader.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/scan/ekSvoTree.h>

#include <common/Math.h>
#include <headless_gl/HeadlessGL.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::bench::pick;
using tessaline::bench::smallRun;
using tessaline::test::LegacyNode;
using tessaline::test::LegacyOctreeDescription;

struct LegacyFile {
    tessaline::test::TempDir dir;
    std::wstring path;
};

std::unique_ptr<LegacyFile> writeFile(const LegacyOctreeDescription& d, const char* name)
{
    auto file = std::make_unique<LegacyFile>();
    file->path = Filesystem::fromNativePath(writeLegacyOctreeFile(d, file->dir.file(name)).path);
    return file;
}

// A full tree of `depth` whose deepest interior nodes have `lastChildren` leaf children each.
LegacyOctreeDescription treeWithLastLevel(int depth, int lastChildren)
{
    LegacyOctreeDescription d = tessaline::test::fullLegacyTree(depth, 4.0);
    const std::size_t leavesStart = d.nodes.size() - (std::size_t(1) << (3 * depth));
    const std::size_t leaves = d.nodes.size() - leavesStart;
    for (std::size_t i = leavesStart; i < leavesStart + leaves; ++i) {
        d.nodes[i].leaf = false;
        d.nodes[i].childMask = static_cast<std::uint8_t>((1u << lastChildren) - 1u);
        d.nodes[i].firstChild = static_cast<std::uint32_t>(d.nodes.size());
        for (int c = 0; c < lastChildren; ++c) {
            LegacyNode leaf;
            leaf.leaf = true;
            leaf.normal = static_cast<std::uint16_t>(1 + (i + c) % 16000);
            d.nodes.push_back(leaf);
        }
    }
    return d;
}

void refinement(benchmark::State& state)
{
    QBLog::getLogFile()->setStandardErrorOutput(false);
    static const std::unique_ptr<LegacyFile> file =
        writeFile(tessaline::test::fullLegacyTree(pick(6, 3), 4.0), "refine.svo");
    long long written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ekSvoTree tree;
        if (!tree.loadFromMedium(file->path)) {
            state.SkipWithError("the legacy file did not load");
            return;
        }
        tree.preLoadNodes(100.0f, 0);
        int level = 0;
        state.ResumeTiming();
        const int added = tree.loadNodesFromMedium(0, 10, level, false);
        state.PauseTiming();
        // Every level's frontier was written once: the levels' counts, the root's aside.
        const std::vector<std::uint32_t>& counts = tree.getRenderLeafNodeAt(0)->levelCounts;
        for (std::size_t k = 1; k < counts.size(); ++k) {
            written += counts[k];
        }
        benchmark::DoNotOptimize(added);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(written);
}
BENCHMARK(refinement)->Unit(benchmark::kMillisecond);

const char* const kVertex = R"(#version 130
in uvec3 voxel_in;
uniform vec3 lowerLeftOffset;
uniform mat4 objectTransform;
uniform float pointSize;
uniform int hasNormals;
uniform vec3 normalMatrixData[3];
uniform sampler2D normalLookUpTable;
out vec4 colour;
void main()
{
    vec3 mm = vec3(float(voxel_in.x & 4095u), float((voxel_in.x >> 12) & 4095u), float(voxel_in.y & 4095u));
    vec4 p = objectTransform * vec4(lowerLeftOffset + mm * 0.001, 1.0);
    vec3 n = texture(normalLookUpTable, vec2(float(voxel_in.y >> 12 & 127u), float(voxel_in.y >> 19 & 127u)) / 128.0).xyz;
    n = mat3(normalMatrixData[0], normalMatrixData[1], normalMatrixData[2]) * n;
    colour = hasNormals == 1 ? vec4(abs(n), 1.0) : vec4(1.0);
    gl_PointSize = pointSize;
    gl_Position = gl_ModelViewProjectionMatrix * p;
}
)";
const char* const kFragment = R"(#version 130
in vec4 colour;
void main()
{
    gl_FragColor = colour;
}
)";

class Frame {
public:
    Frame(int blocks, int records)
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
        m_context = std::make_unique<HeadlessGL::Context>();
        if (!m_context->ok()) {
            return;
        }
        m_renderer =
            std::make_unique<ekHardwareRendererOGL>(nullptr, static_cast<HGLRC>(m_context->nativeContext()));
        if (!m_renderer->initialize()) {
            return;
        }
        ekHardwareShader* program = m_renderer->createShader(L"Preview Image", true);
        std::wstring errors;
        if (program == nullptr || !program->setShaders(kVertex, kFragment, nullptr) ||
            !program->loadShader(errors)) {
            return;
        }
        // 4,096 blocks of a full tree of depth 4; the first `blocks` get the records.
        m_file = writeFile(tessaline::test::fullLegacyTree(4, 4.0), "frame.svo");
        if (!m_tree.loadFromMedium(m_file->path)) {
            return;
        }
        m_tree.preLoadNodes(0.0f, 4);
        Math::seedRandom(1);
        for (int b = 0; b < blocks && b < m_tree.getNumRenderLeafNodes(); ++b) {
            ekSVORenderLeafNode* block = m_tree.getRenderLeafNodeAt(b);
            block->drawVoxels.resize(static_cast<std::size_t>(records));
            for (ekDrawVoxelV2& record : block->drawVoxels) {
                record.setWorldCoord(static_cast<float>(Math::random(0, 249)),
                                     static_cast<float>(Math::random(0, 249)),
                                     static_cast<float>(Math::random(0, 249)));
                record.setRGBA(QBVector4T<std::uint8_t>(200, 100, 50, 255));
            }
            block->levelCounts = {static_cast<std::uint32_t>(records)};
            block->flags = static_cast<std::uint16_t>(1u << 2 | 1u << 7);
        }
        m_blocks = blocks;
        glGenFramebuffers(1, &m_framebuffer);
        glGenRenderbuffers(1, &m_colour);
        glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 128, 128);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
        m_ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glViewport(0, 0, 128, 128);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 4.0, 0.0, 4.0, -10.0, 10.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    }

    ~Frame()
    {
        if (m_context != nullptr && m_context->ok()) {
            glDeleteRenderbuffers(1, &m_colour);
            glDeleteFramebuffers(1, &m_framebuffer);
        }
    }

    bool ok() const { return m_ok; }

    void draw()
    {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int b = 0; b < m_blocks; ++b) {
            m_tree.getRenderLeafNodeAt(b)->getMutex().lock();
            ekVisibleLeafInfo entry;
            entry.renderBlockIndex = b;
            m_tree.addVisibleLeaf(entry);
        }
        m_tree.onDrawViewportPreviewImage(nullptr, m_renderer.get());
        glFinish();
    }

private:
    std::unique_ptr<HeadlessGL::Context> m_context;
    std::unique_ptr<ekHardwareRendererOGL> m_renderer;
    std::unique_ptr<LegacyFile> m_file;
    ekSvoTree m_tree;
    int m_blocks = 0;
    unsigned int m_framebuffer = 0;
    unsigned int m_colour = 0;
    bool m_ok = false;
};

void previewFrame(benchmark::State& state)
{
    const int blocks = pick(1000, 10);
    const int records = pick(50'000, 1'000);
    Frame frame(blocks, records);
    if (!frame.ok()) {
        state.SkipWithError("no headless GL context, renderer, program or framebuffer");
        return;
    }
    // The driver compiles its code for the program's state on the first draw: not measured.
    frame.draw();
    for (auto _ : state) {
        frame.draw();
    }
    state.SetItemsProcessed(state.iterations() * blocks * records);
}
BENCHMARK(previewFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void normalPass(benchmark::State& state)
{
    QBLog::getLogFile()->setStandardErrorOutput(false);
    const LegacyOctreeDescription d =
        smallRun() ? tessaline::test::fullLegacyTree(3, 4.0) : treeWithLastLevel(5, 3);
    static const std::unique_ptr<LegacyFile> file = writeFile(d, "normals.svo");
    for (auto _ : state) {
        state.PauseTiming();
        ekSvoTree tree;
        if (!tree.loadFromMedium(file->path)) {
            state.SkipWithError("the legacy file did not load");
            return;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(tree.calculateNormalsVoxelBased(static_cast<int>(state.range(0))));
    }
    state.SetItemsProcessed(state.iterations() * (smallRun() ? 512 : 98'304));
}
// Argument: the neighbours asked per leaf (0: no search, the walk, insertion and write-back alone).
BENCHMARK(normalPass)
    ->Arg(0)
    ->Arg(8)
    ->ArgName("min_neighbours")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void sampleQueryAtItsCap(benchmark::State& state)
{
    QBLog::getLogFile()->setStandardErrorOutput(false);
    static const std::unique_ptr<LegacyFile> file = writeFile(
        smallRun() ? tessaline::test::fullLegacyTree(3, 4.0) : treeWithLastLevel(7, 4), "sample.svo");
    ekSvoTree tree;
    if (!tree.loadFromMedium(file->path)) {
        state.SkipWithError("the legacy file did not load");
        return;
    }
    std::size_t returned = 0;
    for (auto _ : state) {
        returned = tree.getSpecifiledNumOfPoints(1'500'000).size();
    }
    state.counters["returned"] = static_cast<double>(returned);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(returned));
}
BENCHMARK(sampleQueryAtItsCap)->Unit(benchmark::kMillisecond);

} // namespace
