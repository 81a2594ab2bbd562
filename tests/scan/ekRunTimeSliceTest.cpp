// Slices of legacy octree files: raw and zlib slices, the tree's slice cache and its counts, and
// every way a slice can fail to load. Files come from the independent writer in tests/support.

#include "scan/LegacyOctreeTestSupport.h"
#include "support/LogCapture.h"
#include <tessaline/scan/ekRunTimeSlice.h>
#include <tessaline/scan/ekSvoTree.h>

#include <common/QBMemoryMapFile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// The tests compare these texts with whole log lines, so a change of wording in the engine must be
// repeated here. The slice logs the warning and the tree logs the error, which lets a test tell
// how far a load got.
const wchar_t* const kInvalidSlice = L"Error --> ekSvoTree::loadSlice() Invalid Slice";
const wchar_t* const kUnableToLoad = L"Warning --> ekRunTimeSlice::load() Unable To Load Slice!!";

// A depth-3 tree laid out in several slices (100 slots each).
LegacyOctreeDescription severalSlices(bool compressed)
{
    // A slice has room for 65,535 nodes, so a small tree would fit into one. Using only 100 slots
    // of each spreads it over several and leaves free slots to check.
    LegacyOctreeDescription d = fullLegacyTree(3);
    d.slotsPerSlice = 100;
    d.compressed = compressed;
    return d;
}

// Slot `index` of `slice` holds the bytes the writer put there for `node`.
void expectNodeAt(ekRunTimeSlice& slice, const LegacyOctreeFile& file, const LegacyOctreeDescription& d,
                  std::uint32_t node)
{
    const LegacyNodePlace place = file.places[node];
    // A fatal assertion in a helper leaves only the helper. The calling test goes on, but the
    // slots of the wrong slice are not compared.
    ASSERT_EQ(place.slice, slice.getSliceId());
    const ekSVOStorageNode stored = slice.getNodeAt(place.index);
    EXPECT_EQ(stored.getColor(0), d.nodes[node].rgba[0]);
    EXPECT_EQ(stored.getColor(1), d.nodes[node].rgba[1]);
    EXPECT_EQ(stored.getNormal(), d.nodes[node].normal);
    EXPECT_EQ(stored.getChildBits(), d.nodes[node].childMask);
}

TEST(ekRunTimeSlice, RawAndCompressedSlicesLoadTheNodesTheFileHolds)
{
    LegacyFiles files;
    struct Case {
        const char* what;
        bool compressed;
        int level;
    };
    // Level 0 stores the slice: its zlib stream is larger than the 851,955 bytes it inflates to.
    const Case cases[] = {{"raw", false, 6}, {"zlib", true, 6}, {"zlib, stored", true, 0}};
    for (const Case& c : cases) {
        LegacyOctreeDescription d = severalSlices(c.compressed);
        d.compressionLevel = c.level;
        const LegacyOctreeFile file = files.write(d, std::string(c.what) + ".svo");
        // Guards the case itself: if the stored stream were not larger than its contents, the test
        // would no longer cover a read buffer that has to exceed the inflated size.
        if (c.level == 0) {
            ASSERT_GT(file.sliceStoredSizes[1], 851955u);
        }
        ekSvoTree tree;
        ASSERT_TRUE(tree.loadFromMedium(files.widePath(file))) << c.what;
        // Slice 1 rather than 0, so a load that ignored the index would bring in the wrong nodes.
        ekRunTimeSlice* slice = tree.loadSlice(1);
        ASSERT_NE(slice, nullptr) << c.what;
        EXPECT_TRUE(slice->getLoaded());
        EXPECT_EQ(slice->isCompressed(), c.compressed);
        EXPECT_EQ(slice->getNodeCount(), 65535);
        // 65,535 nodes of 13 bytes each. The size is that of the inflated nodes, whatever the
        // stream takes up in the file.
        EXPECT_EQ(slice->getAllocatedSizeInBytes(), 851955u);
        EXPECT_EQ(slice->getFileOffset(), file.sliceOffsets[1]);
        EXPECT_EQ(slice->getFileName(), files.widePath(file));
        for (std::uint32_t node = 0; node < d.nodes.size(); ++node) {
            if (file.places[node].slice == 1) {
                expectNodeAt(*slice, file, d, node);
            }
        }
        // Slots the writer left free are invalid nodes.
        EXPECT_FALSE(slice->getNodeAt(65534).isValid());
        // Opening the tree adds nothing to the count; only the slice asked for is resident.
        EXPECT_EQ(tree.getNumLoadedSlices(), 1);
    }
}

TEST(ekRunTimeSlice, ASecondLoadOfAResidentSliceReadsNothing)
{
    LegacyFiles files;
    const LegacyOctreeFile file = files.write(severalSlices(false));
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(file)));
    ekRunTimeSlice* first = tree.loadSlice(2);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(tree.getNumLoadedSlices(), 1);
    // The file is gone, yet the resident slice answers at once and the count stays.
    std::filesystem::remove(file.path);
    EXPECT_EQ(tree.loadSlice(2), first);
    EXPECT_EQ(tree.getNumLoadedSlices(), 1);
    // This file is never opened, so the call can succeed only if residency is checked before the
    // file is used.
    QBMemoryMapFile closed{QBString(L"/nonexistent")};
    EXPECT_EQ(tree.loadSlice(&closed, 2), first);
    EXPECT_EQ(tree.getNumLoadedSlices(), 1);

    // Unloading a slice that is not resident changes nothing.
    tree.unLoadSlice(3);
    tree.unLoadSlice(-1);
    tree.unLoadSlice(99);
    EXPECT_EQ(tree.getNumLoadedSlices(), 1);
    EXPECT_TRUE(tree.getSlice(2)->getLoaded());
    tree.unLoadSlice(2);
    EXPECT_EQ(tree.getNumLoadedSlices(), 0);
    EXPECT_FALSE(tree.getSlice(2)->getLoaded());
    // Unloading gives the array back, unlike a failed zlib load, which keeps it.
    EXPECT_EQ(tree.getSlice(2)->getAllocatedSizeInBytes(), 0u);
    EXPECT_EQ(tree.getSlice(2)->getNodeList(), nullptr);
}

TEST(ekRunTimeSlice, LoadsThroughTheCallersFileAndCountsEachSliceOnce)
{
    LegacyFiles files;
    const LegacyOctreeDescription d = severalSlices(true);
    const LegacyOctreeFile file = files.write(d);
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(file)));
    QBMemoryMapFile open{QBString(files.widePath(file))};
    ASSERT_TRUE(open.createFileHandleOnlyRead());
    for (int i = 0; i < tree.getNumSlices(); ++i) {
        ASSERT_NE(tree.loadSlice(&open, i), nullptr) << i;
    }
    EXPECT_EQ(tree.getNumLoadedSlices(), tree.getNumSlices());
    // The handle belongs to the caller: the tree reads through it for each slice and leaves it
    // open.
    EXPECT_TRUE(open.isOpen());
    expectNodeAt(*tree.getSlice(0), file, d, 0);
    tree.unLoadAllSlices();
    EXPECT_EQ(tree.getNumLoadedSlices(), 0);
    // The peak is a high-water mark, so unloading does not lower it.
    EXPECT_EQ(tree.getPeakLoadedSlices(), tree.getNumSlices());
}

// Threads loading the same slices, half through their own file and half through the tree's
// opens: every slice is read once and counted once.
TEST(ekRunTimeSlice, ConcurrencyBothLoadFormsShareOneLock)
{
    LegacyFiles files;
    const LegacyOctreeDescription d = severalSlices(true);
    const LegacyOctreeFile file = files.write(d);
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(file)));
    const int slices = tree.getNumSlices();
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counters need no lock.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            QBMemoryMapFile own{QBString(files.widePath(file))};
            // Even-numbered threads use their own file. If it cannot be opened, the thread falls
            // back to the form that lets the tree open the file.
            const bool throughOwnFile = t % 2 == 0 && own.createFileHandleOnlyRead();
            // The later rounds ask for slices that are already resident, so both paths through the
            // lock are used.
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < slices; ++i) {
                    // Each thread starts at a different slice and wraps round: with 6 slices,
                    // thread 4 takes 4, 5, 0, 1, 2, 3. First loads of different slices thus
                    // overlap with repeated requests.
                    const int index = (i + t) % slices;
                    ekRunTimeSlice* slice =
                        throughOwnFile ? tree.loadSlice(&own, index) : tree.loadSlice(index);
                    failures[static_cast<std::size_t>(t)] += slice == nullptr ? 1 : 0;
                }
            }
        });
    }
    // The counters and the tree may be read without a lock only once all the threads have ended.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    EXPECT_EQ(tree.getNumLoadedSlices(), slices);
    // A slice counted twice, even for a moment, would show here although the final count was right
    // again.
    EXPECT_EQ(tree.getPeakLoadedSlices(), slices);
    expectNodeAt(*tree.getSlice(0), file, d, 0);
}

TEST(ekRunTimeSlice, FailuresLogTheirLinesAndLeaveTheSliceUnloaded)
{
    LegacyFiles files;
    {
        const LegacyOctreeFile file = files.write(severalSlices(false), "gone.svo");
        ekSvoTree tree;
        ASSERT_TRUE(tree.loadFromMedium(files.widePath(file)));
        // Capturing starts after the tree is open, so only the lines of the slice loads are
        // counted.
        LogCapture log;
        EXPECT_EQ(tree.loadSlice(-1), nullptr);
        EXPECT_EQ(tree.loadSlice(tree.getNumSlices()), nullptr);
        EXPECT_EQ(log.count(kInvalidSlice), 2u);
        // A bad index is refused by the tree before any slice tries to load.
        EXPECT_FALSE(log.contains(kUnableToLoad));
        EXPECT_EQ(tree.getSlice(-1), nullptr);

        log.clear();
        std::filesystem::remove(file.path);
        EXPECT_EQ(tree.loadSlice(1), nullptr);
        // The order matters: the slice reports its own failure first, then the tree reports the
        // slice as invalid.
        EXPECT_EQ(log.texts(), (std::vector<std::wstring>{kUnableToLoad, kInvalidSlice}));
        EXPECT_FALSE(tree.getSlice(1)->getLoaded());
        EXPECT_EQ(tree.getSlice(1)->getAllocatedSizeInBytes(), 0u);
        EXPECT_EQ(tree.getNumLoadedSlices(), 0);
    }
    {
        // A damaged zlib stream in the last slice.
        LegacyOctreeDescription d = severalSlices(true);
        // Written once just to learn where the last slice starts. The patches overwrite bytes in
        // place, so the offsets hold for the second, damaged file.
        const LegacyOctreeFile plain = files.write(d, "plain.svo");
        const std::size_t last = plain.sliceOffsets.size() - 1;
        // The damage begins after the two-byte zlib header, so the stream still looks like zlib
        // and fails while inflating.
        for (std::uint64_t at = plain.sliceOffsets[last] + 2; at < plain.sliceOffsets[last] + 40; ++at) {
            d.patches.emplace_back(at, 0xA5);
        }
        const LegacyOctreeFile file = files.write(d, "damaged.svo");
        ekSvoTree tree;
        ASSERT_TRUE(tree.loadFromMedium(files.widePath(file)));
        LogCapture log;
        EXPECT_EQ(tree.loadSlice(static_cast<int>(last)), nullptr);
        ASSERT_EQ(log.texts().size(), 2u);
        // Searching backwards from position 0 tests for a prefix. The text ends at the minus sign,
        // so any negative zlib code is accepted.
        EXPECT_EQ(log.texts()[0].rfind(L"Error --> ekRunTimeSlice::decompressSlice() Error code is -", 0),
                  0u);
        EXPECT_EQ(log.texts()[1], kInvalidSlice);
        ekRunTimeSlice* slice = tree.getSlice(static_cast<int>(last));
        EXPECT_FALSE(slice->getLoaded());
        // The array stays for the next attempt, holding only invalid nodes.
        ASSERT_NE(slice->getNodeList(), nullptr);
        // A step of 997 samples 66 of the 65,535 slots, starting at slot 0.
        for (int i = 0; i < slice->getNodeCount(); i += 997) {
            EXPECT_FALSE(slice->getNodeAt(i).isValid()) << i;
        }
        EXPECT_EQ(tree.getNumLoadedSlices(), 0);
    }
}

TEST(ekRunTimeSlice, ATruncatedSliceStaysUnloaded)
{
    LegacyFiles files;
    for (const bool compressed : {false, true}) {
        LegacyOctreeDescription d = severalSlices(compressed);
        // The bytes are cut from the end of the file, so only the last slice suffers. A raw slice
        // is refused for missing bytes just as a zlib stream is.
        d.truncateBytes = 100;
        const LegacyOctreeFile file = files.write(d, compressed ? "short.zsvo" : "short.svo");
        ekSvoTree tree;
        // The probe's path lies in the first slices; the last one is short.
        ASSERT_TRUE(tree.loadFromMedium(files.widePath(file))) << compressed;
        const int last = tree.getNumSlices() - 1;
        LogCapture log;
        EXPECT_EQ(tree.loadSlice(last), nullptr) << compressed;
        EXPECT_TRUE(log.contains(kUnableToLoad)) << compressed;
        EXPECT_FALSE(tree.getSlice(last)->getLoaded()) << compressed;
        EXPECT_EQ(tree.getNumLoadedSlices(), 0) << compressed;
        // The slice before it is whole.
        EXPECT_NE(tree.loadSlice(last - 1), nullptr) << compressed;
    }
}

TEST(ekRunTimeSlice, CopiesAreDeepAndUnloadAnswersTheBytesFreed)
{
    LegacyFiles files;
    const LegacyOctreeDescription d = severalSlices(false);
    const LegacyOctreeFile file = files.write(d);
    ekRunTimeSlice slice(ekRunTimeSlice::kNodesPerSlice, files.widePath(file), file.sliceOffsets[0], 0);
    EXPECT_FALSE(slice.getLoaded());
    // Unloading a slice that holds nothing is allowed and frees 0 bytes.
    EXPECT_EQ(slice.unload(), 0u);
    ASSERT_TRUE(slice.load());
    ekRunTimeSlice copy = slice;
    // Stops the test if the array is shared, because the unload below would then leave the copy
    // reading freed memory.
    ASSERT_NE(copy.getNodeList(), slice.getNodeList());
    EXPECT_TRUE(copy.getLoaded());
    EXPECT_EQ(copy.getNodeAt(0).getColor(0), slice.getNodeAt(0).getColor(0));
    EXPECT_EQ(slice.unload(), 851955u);
    // The copy keeps its own nodes.
    EXPECT_TRUE(copy.getNodeAt(0).isValid());
    // Built with one node and id 5, so the assignment has to replace both the id and the
    // differently sized node storage.
    ekRunTimeSlice assigned(1, L"", 0, 5);
    assigned = copy;
    EXPECT_EQ(assigned.getSliceId(), 0);
    EXPECT_NE(assigned.getNodeList(), copy.getNodeList());
    EXPECT_EQ(copy.unload(), 851955u);
    EXPECT_TRUE(assigned.getNodeAt(0).isValid());

    // A compressed record of a stream the file does not hold loads nothing and allocates only
    // its slice.
    ekRunTimeSlice huge(files.widePath(file), file.sliceOffsets[0], 0x7FFFFFFF, 0, true);
    EXPECT_FALSE(huge.load());
    EXPECT_FALSE(huge.getLoaded());
}

} // namespace
} // namespace tessaline::test
