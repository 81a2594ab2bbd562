// Text labels through the renderer: a frame of 100 labels of 40 characters drawn with drawString
// into a 1280 x 720 target, the same labels only rasterised by the text library as drawString
// rasterises them (measured alone, so the frame splits into rasterising and the rest: upload,
// program and quad), and one short label with the temporary-texture cache warm, beside the empty
// frame (clear, overlay bracket, glFinish) that both frame figures include.
//
// llvmpipe figures: a regression measure, not a GPU figure. Time is wall-clock time per frame,
// glFinish included where GL is involved. The small CI run draws 5 labels into 64 x 64.

#include "render/gl/GL.h"
#include "support/BenchSupport.h"
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBVector2T.h>
#include <common/QBVector4T.h>
#include <headless_gl/HeadlessGL.h>
#include <text/Gdi.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kLabelLength = 40;
const QBVector4T<float> kLabelColor(1.0f, 1.0f, 0.8f, 1.0f);

int labelCount()
{
    return tessaline::bench::pick(100, 5);
}

int targetWidth()
{
    return tessaline::bench::pick(1280, 64);
}

int targetHeight()
{
    return tessaline::bench::pick(720, 64);
}

// Labels as a viewer shows them: a name and coordinates, padded to 40 characters.
std::vector<std::wstring> makeLabels(int count)
{
    std::vector<std::wstring> labels;
    for (int i = 0; i < count; ++i) {
        std::wstring label = L"Point " + std::to_wstring(i) + L": x " + std::to_wstring(1000 + i * 37) +
                             L".25 m, y " + std::to_wstring(2000 - i * 11) + L".75 m";
        label.resize(kLabelLength, L' ');
        labels.push_back(label);
    }
    return labels;
}

// A renderer with its programs on a headless context, drawing in overlay pixels into a colour
// framebuffer of the test size.
struct Scene {
    std::unique_ptr<HeadlessGL::Context> context;
    std::unique_ptr<ekHardwareRendererOGL> renderer;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    bool ok = false;

    Scene()
    {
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
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, targetWidth(), targetHeight());
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

Scene& scene()
{
    static Scene instance;
    // Other benchmarks of this program draw on contexts of their own.
    if (instance.context != nullptr && instance.context->ok()) {
        instance.context->makeCurrent();
    }
    return instance;
}

void beginFrame(Scene& s)
{
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glViewport(0, 0, targetWidth(), targetHeight());
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    s.renderer->beginOverlayDrawing();
}

void endFrame(Scene& s)
{
    s.renderer->endOverlayDrawing();
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// 100 labels of 40 characters through drawString, one frame per iteration.
void BM_TextLabelsFrame(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    const std::vector<std::wstring> labels = makeLabels(labelCount());
    const int rowHeight = std::max(1, targetHeight() / labelCount());
    for (auto _ : state) {
        beginFrame(s);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            s.renderer->drawString(10, rowHeight * static_cast<int>(i + 1), labels[i], kLabelColor);
        }
        endFrame(s);
    }
    state.counters["labels"] = static_cast<double>(labels.size());
}
BENCHMARK(BM_TextLabelsFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rasterising share of that frame: the same labels in the same font, each measured, drawn by
// the text library into a bottom-up bitmap filled with the background first, as drawString does.
void BM_TextLabelsRasteriseOnly(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    const std::vector<std::wstring> labels = makeLabels(labelCount());
    Gdi::HDC dc = Gdi::CreateCompatibleDC(nullptr);
    Gdi::SetBkColor(dc, 0xFF0000);
    Gdi::SetTextColor(dc, 0x00FFFF);
    Gdi::LOGFONTW description{};
    const ekFontDescription& font = s.renderer->getFontDescription();
    description.lfHeight = font.size;
    description.lfWeight = (font.flags & 1u) != 0 ? Gdi::FW_BOLD : Gdi::FW_NORMAL;
    std::copy_n(font.family.begin(), std::min<std::size_t>(font.family.size(), Gdi::LF_FACESIZE - 1),
                description.lfFaceName);
    Gdi::HFONT handle = Gdi::CreateFontIndirectW(&description);
    Gdi::SelectObject(dc, handle);
    for (auto _ : state) {
        for (const std::wstring& label : labels) {
            Gdi::SIZE extent{};
            Gdi::GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent);
            Gdi::BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(Gdi::BITMAPINFOHEADER);
            info.bmiHeader.biWidth = extent.cx;
            info.bmiHeader.biHeight = extent.cy;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = Gdi::BI_BITFIELDS;
            info.bmiColors[0] = 0xFF0000;
            info.bmiColors[1] = 0xFF00;
            info.bmiColors[2] = 0xFF;
            void* bits = nullptr;
            Gdi::HBITMAP bitmap = Gdi::CreateDIBSection(dc, &info, Gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
            auto* words = static_cast<std::uint32_t*>(bits);
            std::fill(words,
                      words + static_cast<std::size_t>(extent.cx) * static_cast<std::size_t>(extent.cy),
                      0xFFu);
            Gdi::HGDIOBJ previous = Gdi::SelectObject(dc, bitmap);
            Gdi::TextOutW(dc, 0, 0, label.c_str(), static_cast<int>(label.size()));
            benchmark::DoNotOptimize(words[0]);
            Gdi::SelectObject(dc, previous);
            Gdi::DeleteObject(bitmap);
        }
    }
    Gdi::DeleteDC(dc);
    Gdi::DeleteObject(handle);
    state.counters["labels"] = static_cast<double>(labels.size());
}
BENCHMARK(BM_TextLabelsRasteriseOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame without labels (clear, overlay bracket, glFinish): what the two frame figures share.
void BM_TextEmptyFrame(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    for (auto _ : state) {
        beginFrame(s);
        endFrame(s);
    }
}
BENCHMARK(BM_TextEmptyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One short label, its temporary texture already cached.
void BM_TextShortLabelWarmCache(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    beginFrame(s);
    s.renderer->drawString(10, 30, L"12.5 m", kLabelColor);
    endFrame(s);
    for (auto _ : state) {
        beginFrame(s);
        s.renderer->drawString(10, 30, L"12.5 m", kLabelColor);
        endFrame(s);
    }
}
BENCHMARK(BM_TextShortLabelWarmCache)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
