/*
 * Checks that text drawn on several threads at once matches, byte for byte, what one thread draws.
 * Six label jobs are drawn in sequence for reference bitmaps, then six threads redraw them. The
 * threads only read the shared jobs and references, and count mismatches atomically.
 */
#include <text/Gdi.h>

#include "GdiTestSupport.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using gditest::Canvas;
using gditest::logicalFont;

struct Job {
    Gdi::LOGFONTW font;
    std::wstring text;
};

// Everything one label costs: a font, a context, a DIB sized by the extent, the drawing.
std::vector<std::uint8_t> drawLabel(const Job& job)
{
    const Gdi::SIZE size = Canvas(4, 4, job.font).extent(job.text);
    Canvas canvas(size.cx, size.cy, job.font);
    Gdi::SetBkColor(canvas.dc(), 0xFF0000);
    Gdi::SetTextColor(canvas.dc(), 0x00FFFF);
    if (!canvas.textOut(0, 0, job.text)) {
        return {};
    }
    return std::vector<std::uint8_t>(canvas.bits(),
                                     canvas.bits() + static_cast<std::size_t>(size.cx) * size.cy * 4);
}

TEST(GdiConcurrency, ContextsOnSeparateThreadsDrawWhatOneThreadDraws)
{
    std::vector<Job> jobs;
    for (int i = 0; i < 6; ++i) {
        // Varies family, height, weight and underline: i = 3 gives DejaVu Serif, 21, bold,
        // underlined.
        Gdi::LOGFONTW font = logicalFont(i % 2 == 0 ? L"Segoe UI" : L"DejaVu Serif", 12 + 3 * i,
                                         i % 3 == 0 ? Gdi::FW_BOLD : Gdi::FW_NORMAL);
        font.lfUnderline = i % 2;
        jobs.push_back({font, L"Label " + std::to_wstring(i) + L" \u00e9\u00df"});
    }
    std::vector<std::vector<std::uint8_t>> expected;
    for (const Job& job : jobs) {
        expected.push_back(drawLabel(job));
        // An empty reference would equal the empty result of a failed draw and hide that failure
        // below.
        ASSERT_FALSE(expected.back().empty());
    }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < jobs.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Thread 4 in round 3 draws job 1; 20 rounds take each thread through all six
                // jobs.
                const std::size_t j = (t + round) % jobs.size();
                if (drawLabel(jobs[j]) != expected[j]) {
                    ++mismatches;
                }
            }
        });
    }
    // The threads capture locals by reference, so they must end before this scope does.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
