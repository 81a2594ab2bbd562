/*
 * Exercises the engine state as a host uses it: its defaults, the frames it hands out, its table
 * of open scan files, its ownership of installed objects and its control over point loading. The
 * release of files is observed from outside, by counting descriptors under /proc/self/fd, which
 * ties that part to Linux. Destruction is observed through a list of notes that outlives the
 * state. The concurrency tests start a gated pass and wait until it has begun before they cancel,
 * finish or destroy, so that each acts on a pass that is really under way.
 */
#include "support/LogCapture.h"
#include "support/RecordingRenderer.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/QBPointCloudFilterOptions.h>
#include <tessaline/core/QBWorldCoordInfo.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/render/ekHardwareTexture.h>

#include <common/QBBox.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::GatedLoader;
using tessaline::test::LogCapture;
using tessaline::test::PassRecord;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;
using V3 = QBVector3T<double>;

// How many descriptors of this process are open on the file.
int openDescriptorsOn(const std::filesystem::path& file)
{
    // The links under /proc/self/fd hold absolute, resolved paths, so the file's path has to be
    // resolved before the two can be compared.
    const std::filesystem::path target = std::filesystem::weakly_canonical(file);
    int count = 0;
    std::error_code error;
    // Given an error code, the iterator does not throw when the directory cannot be opened; the
    // loop is then empty and the count is 0. The callers also expect counts of 1, so such a
    // failure does not pass unnoticed.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::filesystem::path link = std::filesystem::read_symlink(entry.path(), linkError);
        // An entry whose link cannot be read, such as a descriptor closed since it was listed, is
        // skipped.
        if (!linkError && link == target) {
            ++count;
        }
    }
    return count;
}

TEST(QBEngineState, FreshStateHasItsMembersAndDefaults)
{
    TestEngineState state;
    EXPECT_NE(state.getPointCloudProject(), nullptr);
    EXPECT_NE(state.getPointSelectionManager(), nullptr);
    EXPECT_NE(state.getWorldCoordInfo(), nullptr);
    ASSERT_NE(state.getActiveLimitBox(), nullptr);
    EXPECT_EQ(state.getActiveViewport(), nullptr);
    EXPECT_EQ(state.getHardwareRenderer(), nullptr);
    EXPECT_EQ(state.getActiveColorRamp(), nullptr);
    EXPECT_EQ(state.getActiveColorRampTexture(), nullptr);
    EXPECT_EQ(state.getPointCloudRequests(), nullptr);
    EXPECT_TRUE(state.getProjectFile().empty());
    EXPECT_TRUE(state.getCanDrawWorld());
    EXPECT_FALSE(state.getWorldDirty());
    EXPECT_DOUBLE_EQ(state.getBoundingBoxExpansionSize(), 0.01);
    EXPECT_EQ(state.getPointCloudFilterOptions().getMode(), QBPointCloudFilterOptions::MODE_OFF);

    // The limit box spans (-5, -5, 0) to (5, 5, 5), lower face on z = 0, and starts hidden.
    const ekLimitBox* box = state.getActiveLimitBox();
    EXPECT_FALSE(box->isVisible());
    // Points 0.01 to either side of the faces pin down where the faces lie, without depending on
    // whether a point exactly on a face counts as inside.
    for (const V3& inside : {V3(-4.99, -4.99, 0.01), V3(4.99, 4.99, 4.99)}) {
        EXPECT_TRUE(box->pointInBox(inside, false));
    }
    for (const V3& outside : {V3(0, 0, -0.01), V3(0, 0, 5.01), V3(-5.01, 0, 1), V3(0, 5.01, 1)}) {
        EXPECT_FALSE(box->pointInBox(outside, false));
    }

    // Frames at their defaults; the project has no scans, so no box and no coordinate system.
    EXPECT_EQ(state.getGeoReference(), V3());
    EXPECT_EQ(state.getToGlobalFromWorldTransform(), QBTransform());
    EXPECT_EQ(state.getToWorldFromGlobalTransform(), QBTransform());
    EXPECT_TRUE(state.getBoundingBox().isEmpty());
    EXPECT_EQ(state.getCorventTransformation(), nullptr);
    // Filled beforehand, so that the empty name below proves that the call clears it even when it
    // answers false.
    std::wstring name = L"left over";
    EXPECT_FALSE(state.allScansHaveSameCurrentCoordinateSystem(name));
    EXPECT_TRUE(name.empty());
}

TEST(QBEngineState, ConstructionLogsTheThreeStartUpLinesInOrder)
{
    // The capture starts before the state exists because the constructor writes the lines. The
    // texts are read after the state is gone, so a line logged by the destructor would break the
    // comparison too.
    LogCapture log;
    {
        TestEngineState state;
    }
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{L"==========Initializing World==========",
                                                      L"\t*Initialize SceneGraph \t\t [ OK ]",
                                                      L"\t*Initialize Limit Box \t\t [ OK ]"}));
    for (const QBLog::Message& message : log.messages()) {
        EXPECT_TRUE(message.flag);
    }
}

TEST(QBEngineState, GeoReferenceIsTheProjectsWhileConversionsUseTheCoordinateInformation)
{
    TestEngineState state;
    // Two different references show which one each call reads: the getter answers (7, 8, 9), while
    // the conversion takes off (100, 200, 0) and turns (100, 200, 5) into (0, 0, 5).
    state.getPointCloudProject()->setGeoReference(V3(7.0, 8.0, 9.0));
    state.getWorldCoordInfo()->setGeoReference(V3(100.0, 200.0, 0.0));
    EXPECT_EQ(state.getGeoReference(), V3(7.0, 8.0, 9.0));
    EXPECT_EQ(state.worldToGlobal(V3(100.0, 200.0, 5.0)), V3(0.0, 0.0, 5.0));
}

TEST(QBEngineState, TransformsAreCopiesOfTheCoordinateInformation)
{
    TestEngineState state;
    // A turn, a scale and a move together differ from their inverse, so getters that were swapped
    // would fail here, which an identity would not show.
    const QBTransform t(QBRotationMatrix(V3(0, 0, 90), V3(2, 2, 2)), V3(10, -3, 7));
    state.getWorldCoordInfo()->setToGlobalFromWorld(t);
    EXPECT_EQ(state.getToGlobalFromWorldTransform(), t);
    EXPECT_EQ(state.getToWorldFromGlobalTransform(), t.getInverse());
}

TEST(QBEngineState, ExpandedBoundingBoxOfAProjectWithoutScans)
{
    TestEngineState state;
    // Comparing addresses shows that the state hands out the project's own box and not a copy that
    // could fall behind it.
    EXPECT_EQ(&state.getBoundingBox(), &state.getPointCloudProject()->getBoundingBox());
    // The project's box is empty until it has scans, and growing an empty box keeps it empty,
    // with the default expansion and with none.
    for (const double expansion : {0.01, 0.0}) {
        state.setBoundingBoxExpansionSize(expansion);
        EXPECT_TRUE(state.getExpandedBoundingBox().isEmpty()) << expansion;
        EXPECT_EQ(state.getExpandedBoundingBox(), state.getBoundingBox()) << expansion;
    }
}

TEST(QBEngineState, FilterOptionsAreStoredAsACopy)
{
    TestEngineState state;
    QBPointCloudFilterOptions options;
    options.setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
    state.setPointCloudFilterOptions(options);
    // If the state kept a reference to the caller's object, this later change would show through
    // the getter.
    options.setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT);
    EXPECT_EQ(state.getPointCloudFilterOptions().getMode(),
              QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
}

TEST(QBEngineState, OpenFileStreamReplacesTheEntryAndReleasesTheOldFile)
{
    TempDir dir;
    const auto first = dir.write("first.scan", "first");
    const auto second = dir.write("second.scan", "second");
    const auto other = dir.write("other.scan", "other");
    {
        TestEngineState state;
        EXPECT_TRUE(state.openFileStream(L"scan-1", first.wstring()));
        EXPECT_EQ(openDescriptorsOn(first), 1);

        EXPECT_TRUE(state.openFileStream(L"scan-1", second.wstring()));
        EXPECT_EQ(openDescriptorsOn(first), 0);
        EXPECT_EQ(openDescriptorsOn(second), 1);

        // A file that does not open is reported, and still replaces the entry.
        EXPECT_FALSE(state.openFileStream(L"scan-1", dir.file("missing.scan").wstring()));
        EXPECT_EQ(openDescriptorsOn(second), 0);

        EXPECT_TRUE(state.openFileStream(L"scan-2", other.wstring()));
        // Closing answers true for a name that was never opened, and again for one that is already
        // closed, as the second close of scan-2 shows. It must leave other entries alone, hence
        // the count that stays at 1.
        EXPECT_TRUE(state.closeFileStream(L"unknown"));
        EXPECT_EQ(openDescriptorsOn(other), 1);
        EXPECT_TRUE(state.closeFileStream(L"scan-2"));
        EXPECT_EQ(openDescriptorsOn(other), 0);
        EXPECT_TRUE(state.closeFileStream(L"scan-2"));

        // Left open on purpose, so that the count after the scope depends on the destructor alone.
        EXPECT_TRUE(state.openFileStream(L"scan-3", first.wstring()));
        EXPECT_EQ(openDescriptorsOn(first), 1);
    }
    // The destructor empties the table.
    EXPECT_EQ(openDescriptorsOn(first), 0);
}

// Objects the host installs, each noting its destruction in a shared list.
class NotingTexture : public ekHardwareTexture {
public:
    NotingTexture(std::vector<std::string>& notes) : ekHardwareTexture(nullptr, L"ramp"), m_notes(notes) {}
    ~NotingTexture() override { m_notes.push_back("colour-ramp texture"); }
    // The overrides do no work, and those with a result report failure: the test needs just an
    // object that can be installed and deleted.
    bool loadTextureFromMemory(ekImage&, const ekSamplerState&) override { return false; }
    bool createEmptyTexture(int, int, const ekSamplerState&) override { return false; }
    bool updateTexture(ekImage&) override { return false; }
    void clear() override {}
    void bindTexture() override {}
    void unbindTexture() override {}
    bool getImageData(ekImage&) override { return false; }

private:
    // Held by reference and written to by the destructor, so the list must outlive the object; the
    // test declares it before the state that deletes the object.
    std::vector<std::string>& m_notes;
};

class NotingRenderer : public tessaline::test::RecordingRenderer {
public:
    explicit NotingRenderer(std::vector<std::string>& notes) : m_notes(notes) {}
    ~NotingRenderer() override { m_notes.push_back("renderer"); }

private:
    std::vector<std::string>& m_notes;
};

class NotingLoader : public PointCloudRequests {
public:
    NotingLoader(QBEngineState* state, std::vector<std::string>& notes)
        : PointCloudRequests(state), m_notes(notes)
    {
    }
    ~NotingLoader() override { m_notes.push_back("loader"); }

private:
    std::vector<std::string>& m_notes;
};

TEST(QBEngineState, DestructorDeletesWhatTheHostInstalledInOrder)
{
    std::vector<std::string> notes;
    {
        TestEngineState state;
        // Installing hands over ownership: the objects are made with new and the test never
        // deletes them, since the state's destructor does. It must delete the texture first and
        // the loader last.
        state.installLoader(new NotingLoader(&state, notes));
        state.installRenderer(new NotingRenderer(notes));
        state.installColorRampTexture(new NotingTexture(notes));
    }
    // Comparing the whole list also catches an object that was left undeleted, not just a wrong
    // order.
    EXPECT_EQ(notes, (std::vector<std::string>{"colour-ramp texture", "renderer", "loader"}));
}

TEST(QBEngineState, FinishPointLoadingReturnsAtOnceWithoutAPassToWaitFor)
{
    // No loader.
    {
        TestEngineState state;
        // With no loader there is nothing to finish or cancel; the test passes if both calls
        // simply return.
        state.finishPointLoading();
        state.cancelPointLoading();
    }
    // A loader that has never been started.
    {
        TestEngineState state;
        PassRecord record;
        auto* loader = new GatedLoader(&state, record, true);
        state.installLoader(loader);
        // A finish that waited for the view to be complete would hang here, because no pass exists
        // that could complete it.
        state.finishPointLoading();
        EXPECT_EQ(record.started, 0);
        EXPECT_FALSE(loader->ViewComplete());
    }
}

TEST(QBEngineState, ConcurrencyCancelEndsThePassAndFinishThenReturnsAtOnce)
{
    TestEngineState state;
    // Destroyed before the state, and so before the loader that was given it. The pass therefore
    // has to end within the test body, which the cancel below sees to.
    PassRecord record;
    auto* loader = new GatedLoader(&state, record, true);
    state.installLoader(loader);
    ASSERT_TRUE(loader->Start());
    // Without this wait the cancel could come before the pass has begun, and the test would not
    // show that a running pass is ended.
    record.waitForStarted(1);

    // The pass leaves its gate only on the abort flag: cancel must raise it and wait for the end.
    state.cancelPointLoading();
    // Read without any further wait: the count can be relied on to be 1 because cancel returns
    // after the pass has ended.
    EXPECT_EQ(record.ended, 1);
    EXPECT_FALSE(loader->IsRunning());
    EXPECT_FALSE(loader->ViewComplete());

    // The view is still incomplete, but no pass is running, so finish must neither wait nor start
    // a new one; the started count stays at 1.
    state.finishPointLoading();
    EXPECT_EQ(record.started, 1);
    EXPECT_FALSE(loader->ViewComplete());
}

TEST(QBEngineState, ConcurrencyFinishPointLoadingWaitsForTheRunningPass)
{
    TestEngineState state;
    PassRecord record;
    auto* loader = new GatedLoader(&state, record, false);
    state.installLoader(loader);
    // Set before the pass starts, so that the value it records can be compared with a known one
    // afterwards.
    state.getPointCloudProject()->setGeoReference(V3(1.0, 2.0, 3.0));
    ASSERT_TRUE(loader->Start());
    record.waitForStarted(1);

    // The gate opens from another thread, after finishPointLoading has most likely begun to wait;
    // whenever it opens, finishPointLoading may return only after the pass has ended.
    std::thread opener([loader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        loader->openGate();
    });
    state.finishPointLoading();
    // The checks up to the join are EXPECT and not ASSERT: a fatal failure would return from the
    // test with the thread still joinable, and the destructor of std::thread would then call
    // std::terminate.
    EXPECT_EQ(record.ended, 1);
    EXPECT_FALSE(loader->IsRunning());
    EXPECT_TRUE(loader->ViewComplete());
    EXPECT_EQ(record.geoReferenceSeen, V3(1.0, 2.0, 3.0));
    opener.join();

    // With the view complete there is nothing to wait for.
    state.finishPointLoading();
    EXPECT_EQ(record.started, 1);
}

TEST(QBEngineState, ConcurrencyDestroyingTheStateWhileAPassRunsIsClean)
{
    // Declared outside the scope because the pass still records into it while the state is being
    // destroyed.
    PassRecord record;
    {
        // Held by pointer so that reset() can run the destructor at a chosen moment, while the
        // pass is known to be inside its gate.
        auto state = std::make_unique<TestEngineState>();
        state->getPointCloudProject()->setGeoReference(V3(4.0, 5.0, 6.0));
        auto* loader = new GatedLoader(state.get(), record, true);
        state->installLoader(loader);
        ASSERT_TRUE(loader->Start());
        record.waitForStarted(1);
        // The pass is inside its gate; it leaves on the abort that the destructor raises and then
        // reads the project and the state, which must still be there.
        state.reset();
    }
    // An ended count of 1 at this point shows that the destructor waited for the pass and did not
    // merely raise the abort.
    EXPECT_EQ(record.ended, 1);
    EXPECT_EQ(record.geoReferenceSeen, V3(4.0, 5.0, 6.0));
    EXPECT_TRUE(record.canDrawWorldSeen);
}

} // namespace
