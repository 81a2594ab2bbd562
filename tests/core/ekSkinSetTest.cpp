/*
 * Checks a process-wide object that is made on first use and can be destroyed and made anew: its
 * default font family, the reset that destroy brings, and a first use raced by eight threads. The
 * fixture destroys the instance before and after every test, so the default one test expects
 * cannot be spoilt by a family another test set.
 */
#include <tessaline/core/ekSkinSet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::ekSkinSet;

// The skin set is process-wide: every test leaves none behind.
class ekSkinSetTest : public ::testing::Test {
protected:
    void SetUp() override { ekSkinSet::destroy(); }
    void TearDown() override { ekSkinSet::destroy(); }
};

TEST_F(ekSkinSetTest, FamilyStartsAsSegoeUiAndStaysUntilChanged)
{
    ekSkinSet& skin = ekSkinSet::instance();
    EXPECT_EQ(skin.fontFamily(), L"Segoe UI");
    skin.setFontFamily(L"DejaVu Sans Mono");
    EXPECT_EQ(ekSkinSet::instance().fontFamily(), L"DejaVu Sans Mono");
    EXPECT_EQ(&ekSkinSet::instance(), &skin);
}

TEST_F(ekSkinSetTest, DestroyMakesTheNextInstanceStartAfresh)
{
    ekSkinSet::instance().setFontFamily(L"Arial");
    ekSkinSet::destroy();
    // Destroying twice is harmless.
    ekSkinSet::destroy();
    EXPECT_EQ(ekSkinSet::instance().fontFamily(), L"Segoe UI");
}

TEST_F(ekSkinSetTest, ConcurrencyFirstUseFromManyThreadsMakesOneInstance)
{
    constexpr int kThreads = 8;
    // A start gate: each thread lowers the count and yields until it reads 0, so the calls to
    // instance() fall close together.
    std::atomic<int> waiting{kThreads};
    std::vector<const ekSkinSet*> seen(kThreads, nullptr);
    std::vector<std::wstring> families(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            ekSkinSet& skin = ekSkinSet::instance();
            seen[static_cast<std::size_t>(t)] = &skin;
            // Readers and writers of the family at the same time see one whole value or the other.
            if (t % 2 == 0) {
                skin.setFontFamily(L"DejaVu Sans");
            }
            families[static_cast<std::size_t>(t)] = skin.fontFamily();
        });
    }
    // Joining first makes the plain vectors readable here; each thread wrote only its own slot.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[static_cast<std::size_t>(t)], seen[0]);
        const std::wstring& family = families[static_cast<std::size_t>(t)];
        EXPECT_TRUE(family == L"Segoe UI" || family == L"DejaVu Sans") << t;
    }
    // The even threads all wrote the same family, so the final value does not depend on their
    // order.
    EXPECT_EQ(ekSkinSet::instance().fontFamily(), L"DejaVu Sans");
}

} // namespace
