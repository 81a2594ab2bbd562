#include "effects/internal/JpegEncoder.h"
#include "support/LogCapture.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <common/TextCodec.h>
#include <utility/Filesystem.h>
#include <utility/Image.h>
#include <utility/QBThread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::GatedLoader;
using tessaline::test::LogCapture;
using tessaline::test::PassRecord;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;
using V3 = QBVector3T<double>;

// A 38-character identifier that differs from the others in its last digit.
std::string scanId(int n)
{
    return "{3F2504E0-4F89-11D3-9A0C-0305E82C330" + std::to_string(n % 10) + "}";
}

std::wstring wideScanId(int n)
{
    return TextCodec::wideFromUtf8(scanId(n));
}

// Writes a one-container terrestrial scan placed at `translation` and opens it on the state.
std::unique_ptr<VoxelTreeRunTime> openScan(TestEngineState& state, const TempDir& dir,
                                           const std::string& name, const V3& translation, int id)
{
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 8);
    description.translation = {translation.x, translation.y, translation.z};
    description.id = scanId(id);
    const auto built = tessaline::test::writeScanFile(description, dir.file(name + ".tsl"));
    auto scan = std::make_unique<VoxelTreeRunTime>(&state);
    EXPECT_EQ(scan->loadFromMedium(Filesystem::fromNativePath(built.path)), 100) << name;
    return scan;
}

bool nearBox(const QBBox& a, const QBBox& b, double tolerance)
{
    const V3 dMin = a.getMin() - b.getMin();
    const V3 dMax = a.getMax() - b.getMax();
    return std::max({std::abs(dMin.x), std::abs(dMin.y), std::abs(dMin.z), std::abs(dMax.x), std::abs(dMax.y),
                     std::abs(dMax.z)}) <= tolerance;
}

QBBox cornerBox(ekLimitBox& box)
{
    QBBox result;
    for (int f = 0; f < box.getNumFaces(); ++f) {
        for (int k = 0; k < 4; ++k) {
            result.updateBounds(box.getFaceAt(f)->getVertexAt(k)->position);
        }
    }
    return result;
}

TEST(PointCloudProject, AddScanRefusesNullAndADuplicateIdentifier)
{
    TempDir dir;
    TestEngineState state;
    PointCloudProject& project = *state.getPointCloudProject();
    auto first = openScan(state, dir, "first", V3(0, 0, 0), 1);
    auto sameId = openScan(state, dir, "same-id", V3(50, 0, 0), 1);

    EXPECT_FALSE(project.addScan(nullptr));
    EXPECT_EQ(project.getAmountOfScans(), 0);
    EXPECT_FALSE(project.getIsProjectDirty());
    EXPECT_FALSE(state.getWorldDirty());

    VoxelTreeRunTime* const added = first.release();
    ASSERT_TRUE(project.addScan(added));
    EXPECT_TRUE(project.getIsProjectDirty());
    EXPECT_TRUE(state.getWorldDirty());
    const QBBox bounds = project.getFullBoundingBox();

    // The same scan again, and another scan with its identifier, leave the one entry.
    EXPECT_FALSE(project.addScan(added));
    EXPECT_FALSE(project.addScan(sameId.get()));
    ASSERT_EQ(project.getAmountOfScans(), 1);
    EXPECT_EQ(project.getScanAt(0), added);
    EXPECT_EQ(project.getScanById(wideScanId(1)), added);
    EXPECT_EQ(project.getScanById(wideScanId(2)), nullptr);
    EXPECT_EQ(project.getFullBoundingBox(), bounds);
}

TEST(PointCloudProject, AddScanPlacesTheScanAtItsOriginalTranslationMinusTheGeoReference)
{
    struct Case {
        const char* name;
        V3 geoReference;
        // Set on the project before the scan is added, or after it.
        bool setBeforeAdding;
        V3 position;
        V3 scanGeoReference;
    };
    const V3 original(1500, 20, 0);
    const Case cases[] = {
        {"none", V3(0, 0, 0), true, original, V3(0, 0, 0)},
        // Too short to count: the scan stays where its file put it and keeps its own reference.
        {"negligible", V3(1e-7, 0, 0), true, original, V3(0, 0, 0)},
        {"before", V3(1000, 0, 0), true, V3(500, 20, 0), V3(1000, 0, 0)},
        {"after", V3(1000, 0, 0), false, V3(500, 20, 0), V3(1000, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TestEngineState state;
        PointCloudProject& project = *state.getPointCloudProject();
        auto owned = openScan(state, dir, "site", original, 1);
        VoxelTreeRunTime* const scan = owned.get();
        const QBBox fileBounds = scan->getTransformedBounds();

        if (c.setBeforeAdding) {
            project.setGeoReference(c.geoReference);
        }
        ASSERT_TRUE(project.addScan(owned.release()));
        if (!c.setBeforeAdding) {
            project.setGeoReference(c.geoReference);
        }
        EXPECT_EQ(scan->getPosition(), c.position);
        EXPECT_EQ(scan->getTranslation(), c.position);
        EXPECT_EQ(scan->getGeoReference(), c.scanGeoReference);
        // The scan's world bounds, and with them the project's, moved with it.
        QBBox moved = fileBounds;
        moved.translate(c.position - original);
        EXPECT_TRUE(nearBox(scan->getTransformedBounds(), moved, 1e-9));
        EXPECT_TRUE(nearBox(project.getFullBoundingBox(), moved, 1e-9));
    }
}

TEST(PointCloudProject, AddScanRefitsTheLimitBoxToTheExpandedProjectBounds)
{
    TempDir dir;
    TestEngineState state;
    PointCloudProject& project = *state.getPointCloudProject();
    ekLimitBox& limitBox = *state.getActiveLimitBox();
    limitBox.setNodeName(L"Start-up box");
    ASSERT_TRUE(limitBox.getFirstTime());

    const auto grown = [](const QBBox& box, double amount) {
        return QBBox(box.getMin() - V3(amount, amount, amount), box.getMax() + V3(amount, amount, amount));
    };

    ASSERT_TRUE(project.addScan(openScan(state, dir, "a", V3(10, 20, 0), 1).release()));
    const QBBox first = project.getBoundingBox();
    ASSERT_FALSE(first.isEmpty());
    // The engine state's expanded box is the project's box grown by 0.01 on every side.
    EXPECT_TRUE(nearBox(state.getExpandedBoundingBox(), grown(first, 0.01), 1e-12));
    // The limit box spans it (its corners are floats). A first-time box takes the refitted
    // box's name and loses the flag.
    EXPECT_TRUE(nearBox(cornerBox(limitBox), grown(first, 0.01), 1e-4));
    EXPECT_FALSE(limitBox.getFirstTime());
    EXPECT_EQ(limitBox.getNodeName(), L"Default");

    // From then on the box keeps the name the host gives it, and the expansion is the state's.
    limitBox.setNodeName(L"Site box");
    state.setBoundingBoxExpansionSize(0.5);
    ASSERT_TRUE(project.addScan(openScan(state, dir, "b", V3(40, -5, 2), 2).release()));
    const QBBox both = project.getBoundingBox();
    EXPECT_GT(both.getMax().x, first.getMax().x + 20);
    EXPECT_TRUE(nearBox(cornerBox(limitBox), grown(both, 0.5), 1e-4));
    EXPECT_EQ(limitBox.getNodeName(), L"Site box");
}

TEST(PointCloudProject, FullAndVisibleBoundsAndWhichRemovalRefreshesThem)
{
    TempDir dir;
    TestEngineState state;
    PointCloudProject& project = *state.getPointCloudProject();
    VoxelTreeRunTime* near = openScan(state, dir, "near", V3(0, 0, 0), 1).release();
    VoxelTreeRunTime* middle = openScan(state, dir, "middle", V3(100, 0, 0), 2).release();
    VoxelTreeRunTime* far = openScan(state, dir, "far", V3(200, 0, 0), 3).release();
    for (VoxelTreeRunTime* scan : {near, middle, far}) {
        ASSERT_TRUE(project.addScan(scan));
    }
    far->setVisible(false);
    project.updateProjectBounds();

    const auto unionOf = [](std::initializer_list<const VoxelTreeRunTime*> scans) {
        QBBox box;
        for (const VoxelTreeRunTime* scan : scans) {
            box.updateBounds(scan->getTransformedBounds());
        }
        return box;
    };
    // The hidden scan counts for the full box only.
    EXPECT_EQ(project.getFullBoundingBox(), unionOf({near, middle, far}));
    EXPECT_EQ(project.getBoundingBox(), unionOf({near, middle}));

    // Refusals change nothing.
    EXPECT_FALSE(project.removeScan(-1));
    EXPECT_FALSE(project.removeScan(3));
    EXPECT_FALSE(project.removeScan(std::wstring(L"{not a scan of this project}")));
    EXPECT_EQ(project.getAmountOfScans(), 3);

    // By position: the scan leaves the list (it is the host's again) and the bounds stay stale.
    state.setWorldDirty(false);
    project.setIsProjectDirty(false);
    ASSERT_TRUE(project.removeScan(1));
    const std::unique_ptr<VoxelTreeRunTime> removed(middle);
    EXPECT_TRUE(state.getWorldDirty());
    EXPECT_FALSE(project.getIsProjectDirty());
    ASSERT_EQ(project.getAmountOfScans(), 2);
    EXPECT_EQ(project.getScanAt(1), far);
    EXPECT_EQ(project.getBoundingBox(), unionOf({near, middle}));
    project.updateProjectBounds();
    EXPECT_EQ(project.getBoundingBox(), unionOf({near}));
    EXPECT_EQ(project.getFullBoundingBox(), unionOf({near, far}));

    // By identifier: the bounds follow at once.
    ASSERT_TRUE(project.removeScan(wideScanId(3)));
    const std::unique_ptr<VoxelTreeRunTime> removedFar(far);
    EXPECT_TRUE(project.getIsProjectDirty());
    ASSERT_EQ(project.getAmountOfScans(), 1);
    EXPECT_EQ(project.getFullBoundingBox(), unionOf({near}));
    EXPECT_EQ(project.getBoundingBox(), unionOf({near}));
}

TEST(PointCloudProject, ViewsKeepTheirOrderAndEntriesReadTheirRecordsByIt)
{
    TestEngineState state;
    PointCloudProject& project = *state.getPointCloudProject();
    const auto makeView = [] { return ekCameraView(QBTransform(), QBProjection(), 64, 64, 1.0f); };
    ekCameraView a = makeView();
    ekCameraView b = makeView();
    ekCameraView c = makeView();
    const ekCameraView neverRegistered = makeView();
    project.addView(a);
    project.addView(b);
    project.addView(c);
    EXPECT_EQ(project.getViews(), (std::vector<ekView*>{&a, &b, &c}));

    // Re-adding moves a view to the end; an unregistered view has no index.
    project.addView(a);
    EXPECT_EQ(project.getViews(), (std::vector<ekView*>{&b, &c, &a}));
    project.removeView(b);
    EXPECT_EQ(project.getViews(), (std::vector<ekView*>{&c, &a}));
    EXPECT_EQ(project.getViewIndex(c), 0);
    EXPECT_EQ(project.getViewIndex(a), 1);
    EXPECT_EQ(project.getViewIndex(b), -1);
    project.updateView(2, b);
    EXPECT_EQ(project.getViews(), (std::vector<ekView*>{&c, &a}));

    // An entry holds one record per view in the view order.
    ScanContainerID entry(0, 4, AQBSpatialFilter::FILTER_PARTIAL, project.getViews().size());
    ASSERT_EQ(entry.lods.size(), 2u);
    entry.lods[0] = LodRecord{3, 300, 30};
    entry.lods[1] = LodRecord{5, 500, 50};
    EXPECT_EQ(entry.getLodRecord(project.getViewIndex(c)), (LodRecord{3, 300, 30}));
    EXPECT_EQ(entry.getLodRecord(project.getViewIndex(a)), (LodRecord{5, 500, 50}));

    // A view that is not registered, or registered after the entry was made, has no record: it
    // reads as (0, 0, 0) and nothing can be written for it.
    project.addView(b);
    for (const ekView* view :
         {static_cast<const ekView*>(&b), static_cast<const ekView*>(&neverRegistered)}) {
        const int index = project.getViewIndex(*view);
        EXPECT_EQ(entry.getLodRecord(index), LodRecord{}) << index;
        EXPECT_EQ(entry.findLodRecord(index), nullptr) << index;
    }
    // Replacing a view puts the new one at its index, so it takes over the old one's record.
    project.updateView(0, b);
    EXPECT_EQ(project.getViews(), (std::vector<ekView*>{&b, &a, &b}));
    EXPECT_EQ(entry.getLodRecord(project.getViewIndex(b)), (LodRecord{3, 300, 30}));
}

TEST(PointCloudProject, ConcurrencyScanListChangesWaitExactlyWhileALoaderPassRuns)
{
    struct Case {
        const char* name;
        std::function<void(PointCloudProject&, VoxelTreeRunTime* spare)> change;
        int scansAfter;
    };
    // Each project holds two scans when the pass starts; `spare` is a third, opened but not added.
    const Case cases[] = {
        {"addScan", [](PointCloudProject& p, VoxelTreeRunTime* spare) { EXPECT_TRUE(p.addScan(spare)); }, 3},
        {"removeScan(int)", [](PointCloudProject& p, VoxelTreeRunTime*) { EXPECT_TRUE(p.removeScan(0)); }, 1},
        {"removeScan(id)",
         [](PointCloudProject& p, VoxelTreeRunTime*) { EXPECT_TRUE(p.removeScan(wideScanId(2))); }, 1},
        {"insertScan",
         [](PointCloudProject& p, VoxelTreeRunTime* spare) { EXPECT_TRUE(p.insertScan(1, spare)); }, 3},
        {"unloadProject", [](PointCloudProject& p, VoxelTreeRunTime*) { EXPECT_TRUE(p.unloadProject()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TestEngineState state;
        PassRecord record;
        auto* loader = new GatedLoader(&state, record, false);
        state.installLoader(loader);
        PointCloudProject& project = *state.getPointCloudProject();

        // A loader that has never run a pass holds nothing up.
        VoxelTreeRunTime* first = openScan(state, dir, "first", V3(0, 0, 0), 1).release();
        VoxelTreeRunTime* second = openScan(state, dir, "second", V3(10, 0, 0), 2).release();
        ASSERT_TRUE(project.addScan(first));
        ASSERT_TRUE(project.addScan(second));
        auto spare = openScan(state, dir, "spare", V3(20, 0, 0), 3);

        ASSERT_TRUE(loader->Start());
        record.waitForStarted(1);
        std::atomic<bool> changed{false};
        std::thread host([&] {
            c.change(project, spare.get());
            changed = true;
        });
        // The pass is held at its gate: the change must not happen meanwhile.
        QBThread::sleep(100);
        EXPECT_FALSE(changed.load());
        loader->openGate();
        host.join();
        EXPECT_TRUE(changed.load());
        // The pass read the list as it stood before the change.
        EXPECT_EQ(record.amountOfScansSeen.load(), 2);
        ASSERT_EQ(project.getAmountOfScans(), c.scansAfter);

        // Removed scans are the host's again; an added one is the project's.
        const std::vector<VoxelTreeRunTime*>& scans = project.getAllScans();
        for (VoxelTreeRunTime* scan : {first, second}) {
            if (std::find(scans.begin(), scans.end(), scan) == scans.end() && c.scansAfter != 0) {
                delete scan;
            }
        }
        if (std::find(scans.begin(), scans.end(), spare.get()) != scans.end()) {
            spare.release();
        }

        // With no pass running a change goes through on the spot, also while the view is
        // incomplete (Clear leaves it so).
        loader->Clear();
        EXPECT_FALSE(loader->ViewComplete());
        EXPECT_TRUE(project.unloadProject());
        EXPECT_EQ(project.getAmountOfScans(), 0);
        EXPECT_EQ(record.ended.load(), 1);
    }
}

TEST(PointCloudProject, ConcurrencyDestroyingAProjectWaitsWhileALoaderPassRuns)
{
    TempDir dir;
    TestEngineState state;
    PassRecord record;
    auto* loader = new GatedLoader(&state, record, false);
    state.installLoader(loader);
    auto* project = new PointCloudProject(&state, false);
    ASSERT_TRUE(project->addScan(openScan(state, dir, "scan", V3(0, 0, 0), 1).release()));

    ASSERT_TRUE(loader->Start());
    record.waitForStarted(1);
    std::atomic<bool> destroyed{false};
    std::thread host([&] {
        delete project;
        destroyed = true;
    });
    QBThread::sleep(100);
    EXPECT_FALSE(destroyed.load());
    EXPECT_EQ(record.ended.load(), 0);
    loader->openGate();
    host.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(record.ended.load(), 1);
}

// A half-space filter x <= limit in its own frame, carried through transforms: the copy's frame
// takes a point p to transform^-1 p of the source frame. Each copy remembers the transform that
// made it; the live count shows which copies were destroyed.
class HalfSpaceFilter : public AQBSpatialFilter {
public:
    HalfSpaceFilter(double limit, const QBTransform& fromCopyFrame, std::shared_ptr<int> live)
        : m_limit(limit), m_fromCopyFrame(fromCopyFrame), m_live(std::move(live))
    {
        ++*m_live;
    }
    ~HalfSpaceFilter() override { --*m_live; }

    FilterResult checkVoxel(const double* min, const double* max) const override
    {
        const FilterResult a = checkPoint(min);
        return a == checkPoint(max) ? a : FILTER_PARTIAL;
    }
    FilterResult checkPoint(const double* point) const override
    {
        const V3 source = m_fromCopyFrame * V3(point[0], point[1], point[2]);
        return source.x <= m_limit ? FILTER_INSIDE : FILTER_OUTSIDE;
    }
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override
    {
        return new HalfSpaceFilter(m_limit, m_fromCopyFrame * transform.getInverse(), m_live);
    }
    AQBSpatialFilter* clone() const override { return new HalfSpaceFilter(m_limit, m_fromCopyFrame, m_live); }
    void free() override { delete this; }

private:
    double m_limit;
    QBTransform m_fromCopyFrame;
    std::shared_ptr<int> m_live;
};

TEST(PointCloudProject, TheFilterTableStaysAlignedWithTheScanList)
{
    TempDir dir;
    TestEngineState state;
    PointCloudProject& project = *state.getPointCloudProject();
    const auto live = std::make_shared<int>(0);
    const HalfSpaceFilter filter(15.0, QBTransform(), live);
    ASSERT_EQ(*live, 1);

    std::vector<VoxelTreeRunTime*> scans;
    for (int i = 0; i < 2; ++i) {
        scans.push_back(openScan(state, dir, "scan" + std::to_string(i), V3(10.0 * i, 0, 0), i).release());
        ASSERT_TRUE(project.addScan(scans.back()));
    }
    project.addSpatialFilter(&filter);
    // A scan added later gets its copy too.
    scans.push_back(openScan(state, dir, "scan2", V3(20, 0, 0), 2).release());
    ASSERT_TRUE(project.addScan(scans.back()));

    // Element i of the filter's copies is registered with scan i alone and works in its frame: the
    // scan origin lies at world x = 10 i, inside the filter (x <= 15) for scans 0 and 1 only.
    const auto expectAligned = [&](const std::vector<VoxelTreeRunTime*>& order) {
        const std::vector<AQBSpatialFilter*>& copies = project.getSpatialFilters().at(&filter);
        ASSERT_EQ(copies.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(project.getScanAt(static_cast<int>(i)), order[i]);
            EXPECT_EQ(order[i]->getSpatialFilters(), (std::vector<const AQBSpatialFilter*>{copies[i]}));
            const double origin[3] = {0.0, 0.0, 0.0};
            const bool inside = order[i]->getPosition().x <= 15.0;
            EXPECT_EQ(copies[i]->checkPoint(origin),
                      inside ? AQBSpatialFilter::FILTER_INSIDE : AQBSpatialFilter::FILTER_OUTSIDE);
        }
        EXPECT_EQ(*live, 1 + static_cast<int>(order.size()));
    };
    expectAligned(scans);

    // Removing scan 1 takes its copy out of the table and out of the scan, and destroys it.
    ASSERT_TRUE(project.removeScan(1));
    const std::unique_ptr<VoxelTreeRunTime> removed(scans[1]);
    EXPECT_TRUE(removed->getSpatialFilters().empty());
    expectAligned({scans[0], scans[2]});

    // Inserting it back at the front gives it a new copy at the same position.
    ASSERT_TRUE(project.insertScan(0, removed.get()));
    VoxelTreeRunTime* const inserted = removed.get();
    expectAligned({inserted, scans[0], scans[2]});

    // Moving the scans replaces each copy by one for the new placement: the scan that was at
    // x = 20 now stands at x = 10, inside the filter.
    project.setGeoReference(V3(10, 0, 0));
    EXPECT_EQ(scans[2]->getPosition(), V3(10, 0, 0));
    expectAligned({inserted, scans[0], scans[2]});

    // Removing the filter finds every copy where it belongs (no mismatch) and destroys them all.
    LogCapture log;
    project.removeSpatialFilter(&filter);
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(*live, 1);
    EXPECT_TRUE(project.getSpatialFilters().empty());
    for (const VoxelTreeRunTime* scan : project.getAllScans()) {
        EXPECT_TRUE(scan->getSpatialFilters().empty());
    }
    // The project owns the inserted scan now.
    ASSERT_TRUE(project.removeScan(0));
    project.addSpatialFilter(&filter);
    EXPECT_EQ(*live, 1 + project.getAmountOfScans());
    project.unloadProject();
    EXPECT_EQ(*live, 1);
}

TEST(PointCloudProject, ThumbnailIsTheJpegBesideTheScanFile)
{
    TempDir dir;
    TestEngineState state;
    PointCloudProject& project = *state.getPointCloudProject();
    ASSERT_TRUE(project.addScan(openScan(state, dir, "site", V3(0, 0, 0), 1).release()));
    const std::filesystem::path thumbnail = dir.file("site.thumbnail");

    // A 4 x 2 picture, encoded by the engine's JPEG writer.
    const std::vector<unsigned char> pixels(4 * 2 * 3, 200);
    unsigned char* jpeg = nullptr;
    const int size = JpegEncoder::encodeBottomUpRgb(pixels.data(), 4, 2, 12, jpeg, L"test");
    ASSERT_GT(size, 0);
    const std::string encoded(reinterpret_cast<const char*>(jpeg), static_cast<std::size_t>(size));
    std::free(jpeg);

    struct Case {
        const char* name;
        // The file's bytes; none: no file.
        const std::string* bytes;
        bool decodes;
    };
    const std::string damaged = "not a JPEG at all";
    const Case cases[] = {
        {"jpeg", &encoded, true}, {"damaged", &damaged, false}, {"missing", nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(thumbnail);
        if (c.bytes != nullptr) {
            dir.write("site.thumbnail", *c.bytes);
        }
        LogCapture log;
        Image image;
        EXPECT_EQ(project.getThumbnailImageAt(0, image), c.decodes);
        EXPECT_EQ(image.path, thumbnail.string());
        EXPECT_EQ(log.count(L"JPEG image cannot be loaded"), c.decodes ? 0u : 1u);
        if (c.decodes) {
            EXPECT_EQ(image.width, 4);
            EXPECT_EQ(image.height, 2);
            EXPECT_EQ(image.data.size(), 24u);
        }
    }
}

} // namespace
