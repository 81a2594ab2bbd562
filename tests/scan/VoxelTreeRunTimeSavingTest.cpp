// A scan saved into its project-file element, loaded back from the record a host fills, and
// described from a file (getVoxelTreeInformation).

#include "projectfile/DocumentWriter.h"
#include "projectfile/RecordingStream.h"
#include "support/LogCapture.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/QBWorldCoordInfo.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SceneLoadRecords.h>
#include <tessaline/scan/ScanInfo.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBTransform.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::attributeInsertions;
using tessaline::test::BuiltScanFile;
using tessaline::test::Insertions;
using tessaline::test::RecordingWriter;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;

// Keeps the project file path settable after a scan has already been built on this state. The scan
// holds a pointer to the state, so a path set between two saves is seen by the second one, which
// the relative path test depends on.
class ProjectEngineState : public TestEngineState {
public:
    void setProjectFile(const std::wstring& path) { m_projectFile = path; }
};

// Paths go through the same conversion whether they are passed to a scan or used as the expected
// value, so a comparison can't fail merely because of separator or encoding differences.
std::wstring widePath(const std::filesystem::path& path)
{
    return Filesystem::fromNativePath(path);
}

// Tags come back in child order, duplicates included, so comparing the result with a list checks
// order and number as well as presence.
std::vector<std::wstring> childTags(const CxmlElement& element)
{
    std::vector<std::wstring> tags;
    for (const auto& child : element.getChildren()) {
        tags.push_back(child->getTag());
    }
    return tags;
}

// Runs the element's attribute writer against a recording stream and returns what was inserted, in
// order and with the value types kept. Child elements are not descended into: a saved scan element
// gives an empty list here although its slots carry values.
Insertions attributesOf(const CxmlElement& element)
{
    RecordingWriter recording;
    element.writeAttributes(recording.writer);
    return recording.stream.insertions;
}

// The order is part of the expectation. LidarClassification has to stay last, because the expected
// list for a scan without classes is made by dropping the final entry.
const std::vector<std::wstring> kSlotTags = {
    L"Translation",        L"Rotation",           L"Scale",        L"Color",           L"Visible",
    L"Registered",         L"Selected",           L"NodeName",     L"Group",           L"Path",
    L"RelativePath",       L"NumPoints",          L"HasRGB",       L"HasNormals",      L"HasIntensity",
    L"NormalizeIntensity", L"MaxIntensity",       L"MinIntensity", L"RangeImageWidth", L"RangeImageHeight",
    L"IsLidarData",        L"LidarClassification"};

// Builds chunk 11 entries with values the tests look for again later: 900 comes back as the
// maximum intensity, and width and height as the range image size.
std::vector<tessaline::test::ScanFileOtherInfoEntry> otherInfo(bool lidar, std::int32_t width,
                                                               std::int32_t height)
{
    std::array<bool, 256> classes = {};
    // The index is the class code, so these two flags come back as the text "2 6 " in a saved
    // element and as the list {2, 6} in a record.
    classes[2] = classes[6] = true;
    return tessaline::test::standardOtherInfo(lidar, false, 900.0f, 3.0f, width, height, {1.0, 2.0, 3.0, 4.0},
                                              classes);
}

TEST(VoxelTreeRunTimeSaving, OnSaveWritesTheSlotsInOrderAndTheClassesOfALidarScanOnly)
{
    TempDir dir;
    // The two files separate two sources of "lidar": this one is of the terrestrial kind with the
    // chunk 11 flag set, the provider file below is of the lidar kind with the flag cleared. Only
    // the flag should bring the classes into the element.
    ScanFileDescription lidar = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    lidar.otherInfo = otherInfo(true, 0, 0);
    const BuiltScanFile lidarFile = writeScanFile(lidar, dir.file("lidar.tsl"));
    ScanFileDescription provider = ScanFileDescription::grid(ScanKind::Lidar, 1, 4);
    provider.otherInfo = otherInfo(false, 0, 0);
    const BuiltScanFile providerFile = writeScanFile(provider, dir.file("provider.tsl"));

    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(lidarFile.path)), 100);
    CqmpVoxelTreeRunTime element;
    scan.onSave(&element);
    EXPECT_EQ(childTags(element), kSlotTags);
    // The id is held by the element but is not among its own attributes, hence the empty list on
    // the next line. Writing it there too would put it into a document twice, since the host
    // writes it as well.
    EXPECT_EQ(element.getId(), scan.getId());
    EXPECT_TRUE(attributesOf(element).empty());
    EXPECT_EQ(attributesOf(*element.getLidarClassification()),
              attributeInsertions(L"Value", std::wstring(L"2 6 ")));
    EXPECT_EQ(attributesOf(*element.getIsLidarData()), attributeInsertions(L"Value", std::int32_t{1}));
    EXPECT_EQ(attributesOf(*element.getMaxIntensity()), attributeInsertions(L"Value", 900.0));
    EXPECT_EQ(attributesOf(*element.getNormalizeIntensity()), attributeInsertions(L"Value", std::int32_t{0}));

    // Provider code 1 without the chunk-11 flag: no classes.
    VoxelTreeRunTime byProvider(&state);
    ASSERT_EQ(byProvider.loadFromMedium(widePath(providerFile.path)), 100);
    // The scan answers true here, yet the saved IsLidarData value below is 0. The element carries
    // the chunk 11 flag, not the combined answer, so the two must not be swapped in onSave.
    ASSERT_TRUE(byProvider.isLidarData());
    CqmpVoxelTreeRunTime providerElement;
    byProvider.onSave(&providerElement);
    EXPECT_EQ(childTags(providerElement), std::vector<std::wstring>(kSlotTags.begin(), kSlotTags.end() - 1));
    EXPECT_EQ(attributesOf(*providerElement.getIsLidarData()),
              attributeInsertions(L"Value", std::int32_t{0}));

    // A null element is logged and nothing else happens.
    tessaline::test::LogCapture log;
    // The capture starts just before this call and its whole list is compared, so a second message
    // would fail the test as surely as a missing one.
    scan.onSave(nullptr);
    EXPECT_EQ(log.texts(),
              std::vector<std::wstring>{
                  L"Error --> VoxelTreeRunTime::onSave(): expected a VoxelTreeRunTime element, got null"});
}

TEST(VoxelTreeRunTimeSaving, OnSaveValues)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    const BuiltScanFile built = buildScanFile(description);
    // A copy is patched because the built file is const. The change has to be made before the
    // bytes are written, as the scan reads the count from the file.
    std::vector<unsigned char> bytes = built.bytes;
    // numPoints := 2^64 - 1.
    for (int i = 0; i < 8; ++i) {
        // The point count takes the eight bytes 216 to 223. With each of them 0xFF the byte order
        // makes no difference, and the value is 18446744073709551615. Loading still answers 100,
        // so the count is not held against the points really present in the file.
        bytes[216 + static_cast<std::size_t>(i)] = 0xFF;
    }
    // The string is built from an iterator pair, which keeps zero bytes. Building it from a
    // character pointer would cut the file at the first zero.
    const auto path = dir.write("huge.tsl", std::string(bytes.begin(), bytes.end()));

    TestEngineState state;
    state.getWorldCoordInfo()->setToGlobalFromWorld(
        QBTransform(QBRotationMatrix(), QBVector3T<double>(-5.0, 7.0, 1.0)));
    state.getWorldCoordInfo()->setGeoReference(QBVector3T<double>(100.0, 200.0, 0.0));
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(path)), 100);
    // Worked through for the translation expected below: (1, 2, 3) minus (-5, 7, 1) is (6, -5, 2),
    // and adding the geo reference (100, 200, 0) gives (106, 195, 2). The position is set in
    // global coordinates, but the element stores world coordinates.
    scan.setPosition(QBVector3T<double>(1.0, 2.0, 3.0));
    scan.setNodeName(L"north & <south>");
    scan.setGroupName(L"g");
    scan.setRegistered(true);
    scan.setVisible(false);
    // The alpha of 0.1 has no place in the saved colour, which carries R, G and B. The other three
    // are exact in binary, so widening them from float to double still compares equal.
    scan.setNodeColor(QBVector4T<float>(0.5f, 0.25f, 0.75f, 0.1f));

    CqmpVoxelTreeRunTime element;
    scan.onSave(&element);
    // world = T^-1 global + g, T a translation by (-5, 7, 1).
    EXPECT_EQ(
        attributesOf(*element.getTranslation()),
        tessaline::test::concatenate({attributeInsertions(L"x", 106.0), attributeInsertions(L"y", 195.0),
                                      attributeInsertions(L"z", 2.0)}));
    // The count travels as text. A double could not hold 2^64 - 1 and would round it up to 2^64.
    EXPECT_EQ(attributesOf(*element.getNumPoints()),
              attributeInsertions(L"Value", std::wstring(L"18446744073709551615")));
    // The ampersand and the less-than sign are recorded as entities, while the greater-than sign
    // stays as it is.
    EXPECT_EQ(attributesOf(*element.getNodeName()),
              attributeInsertions(L"Value", std::wstring(L"north &amp; &lt;south>")));
    EXPECT_EQ(attributesOf(*element.getColor()),
              tessaline::test::concatenate({attributeInsertions(L"R", 0.5), attributeInsertions(L"G", 0.25),
                                            attributeInsertions(L"B", 0.75)}));
    EXPECT_EQ(attributesOf(*element.getVisible()), attributeInsertions(L"Value", std::int32_t{0}));
    EXPECT_EQ(attributesOf(*element.getRegistered()), attributeInsertions(L"Value", std::int32_t{1}));
    EXPECT_EQ(attributesOf(*element.getPath()), attributeInsertions(L"Value", widePath(path)));

    // A saved document holds the id once, written by the host.
    const std::wstring document = tessaline::test::writeDocument(element);
    // The two counts work together: the first finds this scan's id exactly once, the second rules
    // out any further Id attribute with another value. The leading space keeps longer attribute
    // names that merely end in Id from matching.
    EXPECT_EQ(tessaline::test::occurrences(document, L" Id=\"" + scan.getId() + L"\""), 1u);
    EXPECT_EQ(tessaline::test::occurrences(document, L" Id="), 1u);
}

TEST(VoxelTreeRunTimeSaving, RelativePathIsFilledOnceWhenTheProjectHasAFile)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "project" / "scans");
    const BuiltScanFile built = writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4),
                                              dir.path() / "project" / "scans" / "a.tsl");
    ProjectEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    // This save must come before the project file is set. Without a project there is no folder to
    // be relative to, so the slot is present with an empty value.
    CqmpVoxelTreeRunTime withoutProject;
    scan.onSave(&withoutProject);
    EXPECT_EQ(attributesOf(*withoutProject.getRelativePath()), attributeInsertions(L"Value", std::wstring()));

    // The project file itself is not created on disk. Its parent folder is what the relative path
    // is measured from: project/scans/a.tsl seen from project gives scans/a.tsl, with a forward
    // slash.
    state.setProjectFile(widePath(dir.path() / "project" / "site.tpj"));
    // The first pass fills the relative path, the second saves with it already filled. Both must
    // give the same text, so a repeated save can't extend or alter it.
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        CqmpVoxelTreeRunTime element;
        scan.onSave(&element);
        EXPECT_EQ(attributesOf(*element.getRelativePath()),
                  attributeInsertions(L"Value", std::wstring(L"scans/a.tsl")));
        EXPECT_EQ(scan.getRelativeFileName(), L"scans/a.tsl");
        EXPECT_EQ(scan.getProjectDirectory(), widePath(dir.path() / "project"));
    }
}

// The record a host fills for a scan.
VoxelTreeNode record(const std::wstring& path, const std::wstring& relativePath)
{
    VoxelTreeNode node;
    node.visible = true;
    node.registered = true;
    // The alpha of 0 does not survive loading: the scan ends up with 1, as the colour check in the
    // load test shows.
    node.color = QBVector4T<float>(0.2f, 0.4f, 0.6f, 0.0f);
    node.selected = true;
    node.position = QBVector3T<double>(10.0, 20.0, 30.0);
    node.rotation = QBVector3T<double>(0.0, 0.0, 45.0);
    node.scale = QBVector3T<double>(2.0, 2.0, 2.0);
    node.nodeName = L"record name";
    node.groupName = L"record group";
    node.path = path;
    node.relativePath = relativePath;
    // Differs from the id a file brings along, so a scan that kept the file's id would be noticed
    // after loading.
    node.id = L"{99999999-8888-7777-6666-555555555555}";
    node.isLidarData = true;
    node.lidarClassification = {0, 2, 300};
    node.maxIntensity = 77.0f;
    return node;
}

TEST(VoxelTreeRunTimeSaving, OnLoadFindsTheFileAndKeepsTheRecordsPlacementAndId)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "project" / "scans");
    std::filesystem::create_directories(dir.path() / "search");
    // The three files have 2, 3 and 1 containers. The container count after loading therefore
    // tells which file was really opened, not just that some file was.
    const BuiltScanFile moved = writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 2, 5, 1),
                                              dir.path() / "search" / "moved.tsl");
    const BuiltScanFile below = writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 3, 5, 2),
                                              dir.path() / "project" / "scans" / "below.tsl");
    ScanFileDescription refusedDescription = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    // A file of major version 4 is found and opened but its header is refused, which separates
    // "file missing" from "file unusable".
    refusedDescription.majorVersion = 4;
    const BuiltScanFile refused = writeScanFile(refusedDescription, dir.path() / "project" / "refused.tsl");

    // An empty fileName means the scan's file name is not checked for that case. When loading
    // fails the container count must be 0.
    struct Case {
        const char* what;
        std::wstring path;
        std::wstring relativePath;
        bool loaded;
        std::wstring fileName;
        int containers;
    };
    // In the search folder cases the recorded folder is gone and the last path component is looked
    // up in the search folders. The below.tsl file lies in no search folder, so it can be reached
    // only through the relative path joined to the project folder. Backslashes must be understood
    // as separators on every platform.
    const std::vector<Case> cases = {
        {"in a search folder", L"/gone/elsewhere/moved.tsl", L"", true, widePath(moved.path), 2},
        {"in a search folder, '\\' separators", L"D:\\old\\scans\\moved.tsl", L"", true, widePath(moved.path),
         2},
        {"below the project folder", L"/gone/below.tsl", L"scans/below.tsl", true, widePath(below.path), 3},
        {"below the project folder, '\\' separators", L"", L"scans\\below.tsl", true, widePath(below.path),
         3},
        {"found nowhere", L"/gone/nowhere.tsl", L"scans/nowhere.tsl", false, L"", 0},
        {"refused header", widePath(refused.path), L"", false, widePath(refused.path), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectEngineState state;
        state.setProjectFile(widePath(dir.path() / "project" / "site.tpj"));
        VoxelTreeRunTime scan(&state);
        // The first folder does not exist. The search has to pass over it and go on to the second
        // one, where moved.tsl lies.
        scan.setSearchPaths({widePath(dir.path() / "empty"), widePath(dir.path() / "search")});
        const VoxelTreeNode node = record(c.path, c.relativePath);
        EXPECT_EQ(scan.onLoad(node), c.loaded);
        EXPECT_EQ(scan.getAmountOfVoxelContainers(), c.containers);
        if (!c.fileName.empty()) {
            EXPECT_EQ(scan.getFileName(), c.fileName);
        }
        // Set even when the file was missing or refused: it tells that the scan came from a
        // project record, not that its points were loaded.
        EXPECT_TRUE(scan.getLoadedFromProject());
        // The record's placement, colour, flags and names, whatever happened to the file.
        EXPECT_EQ(scan.getPosition(), node.position);
        EXPECT_EQ(scan.getRotation(), node.rotation);
        EXPECT_EQ(scan.getScale(), node.scale);
        EXPECT_EQ(scan.getNodeColor(), QBVector4T<float>(0.2f, 0.4f, 0.6f, 1.0f));
        EXPECT_TRUE(scan.isVisible());
        EXPECT_TRUE(scan.isSelected());
        EXPECT_TRUE(scan.getRegistered());
        EXPECT_EQ(scan.getGroupName(), L"record group");
        // Codes 0 and 300 are no class of the record.
        EXPECT_EQ(scan.getLidarClassificationTypes(), std::vector<unsigned short>{2});
        if (c.loaded) {
            EXPECT_EQ(scan.getId(), node.id);
            // On success the base name of the file found replaces "record name"; after a failed
            // load the record's own name stays, as the else branch checks.
            EXPECT_EQ(scan.getNodeName(), Filesystem::basename(c.fileName));
            // Rotation and scale leave the origin where it is, so its image is the translation
            // alone. This shows that the transform was rebuilt from the record, not just the
            // stored position.
            EXPECT_EQ(scan.getTransform() * QBVector3T<double>(0.0, 0.0, 0.0), node.position);
            // Reloading and reading the scan information keep the record's placement.
            ASSERT_EQ(scan.reloadScan(), 100);
            ScanInfo info;
            // The returned information is not looked at. The call is made for its effect on the
            // scan, whose placement must not fall back to the one in the file.
            scan.getScanInfo(scan.getFileName(), info);
            EXPECT_EQ(scan.getPosition(), node.position);
            EXPECT_EQ(scan.getRotation(), node.rotation);
            EXPECT_EQ(scan.getOriginalTranslation(), node.position);
        } else {
            EXPECT_EQ(scan.getNodeName(), L"record name");
        }
    }
}

TEST(VoxelTreeRunTimeSaving, ASavedScanLoadsBackTheSame)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 6);
    // The lidar flag has to be on here: without it the saved element would have no
    // LidarClassification child for the code below to read.
    description.otherInfo = otherInfo(true, 640, 480);
    const BuiltScanFile built = writeScanFile(description, dir.file("round.tsl"));
    TestEngineState state;
    VoxelTreeRunTime saved(&state);
    ASSERT_EQ(saved.loadFromMedium(widePath(built.path)), 100);
    saved.setPosition(QBVector3T<double>(-4.0, 5.5, 6.25));
    saved.setRotation(QBVector3T<double>(10.0, 20.0, 30.0));
    saved.setScale(QBVector3T<double>(1.5, 1.5, 1.5));
    saved.setNodeColor(QBVector4T<float>(0.5f, 0.75f, 1.0f, 1.0f));
    saved.setRegistered(true);
    saved.setSelected(true);
    saved.setGroupName(L"group");
    saved.updateAll();
    CqmpVoxelTreeRunTime element;
    saved.onSave(&element);

    // What a host reads back from its document into the record.
    VoxelTreeNode node;
    node.id = element.getId();
    // No world offset is set on this state, unlike in OnSaveValues, so the saved world translation
    // can be compared directly with the scan's position after loading.
    node.position = {element.getTranslation()->getX(), element.getTranslation()->getY(),
                     element.getTranslation()->getZ()};
    node.rotation = {element.getRotation()->getX(), element.getRotation()->getY(),
                     element.getRotation()->getZ()};
    node.scale = {element.getScale()->getX(), element.getScale()->getY(), element.getScale()->getZ()};
    // The element keeps colours as doubles and has no alpha, so the values are narrowed back and
    // alpha is filled in as 1. The colour set above is exact in float and also has alpha 1, which
    // is why the comparison can be an exact one.
    node.color = QBVector4T<float>(static_cast<float>(element.getColor()->getR()),
                                   static_cast<float>(element.getColor()->getG()),
                                   static_cast<float>(element.getColor()->getB()), 1.0f);
    node.visible = element.getVisible()->getValue() != 0;
    node.registered = element.getRegistered()->getValue() != 0;
    node.selected = element.getSelected()->getValue() != 0;
    node.nodeName = element.getNodeName()->getValue();
    node.groupName = element.getGroup()->getValue();
    node.path = element.getPath()->getValue();
    node.relativePath = element.getRelativePath()->getValue();
    // The count needs an unsigned 64-bit parse. std::stoull throws on an empty text, so the slot
    // must hold digits.
    node.numPoints = std::stoull(element.getNumPoints()->getValue());
    node.hasRGB = element.getHasRGB()->getValue() != 0;
    node.hasNormals = element.getHasNormals()->getValue() != 0;
    node.hasIntensity = element.getHasIntensity()->getValue() != 0;
    node.normalizeIntensity = element.getNormalizeIntensity()->getValue() != 0;
    node.maxIntensity = static_cast<float>(element.getMaxIntensity()->getValue());
    node.minIntensity = static_cast<float>(element.getMinIntensity()->getValue());
    node.rangeImageWidth = element.getRangeImageWidth()->getValue();
    node.rangeImageHeight = element.getRangeImageHeight()->getValue();
    node.isLidarData = element.getIsLidarData()->getValue() != 0;
    // Each code must be followed by a space. For "2 6 " the first pass takes "2" from 0 to 1, the
    // next takes "6" from 2 to 3, and the search from 4 finds nothing and ends the loop. A last
    // code without its space would be lost, and an empty text gives no codes.
    for (std::size_t at = 0, end = 0;
         (end = element.getLidarClassification()->getValue().find(L' ', at)) != std::wstring::npos;
         at = end + 1) {
        node.lidarClassification.push_back(static_cast<std::uint16_t>(
            std::stoi(element.getLidarClassification()->getValue().substr(at, end - at))));
    }

    VoxelTreeRunTime loaded(&state);
    // The second scan reads the same file again, found through the saved path, so the file has to
    // stay in place until this call is done.
    ASSERT_TRUE(loaded.onLoad(node));
    EXPECT_EQ(loaded.getId(), saved.getId());
    EXPECT_EQ(loaded.getPosition(), saved.getPosition());
    EXPECT_EQ(loaded.getRotation(), saved.getRotation());
    EXPECT_EQ(loaded.getScale(), saved.getScale());
    EXPECT_EQ(loaded.getTransform() * QBVector3T<double>(1.0, 2.0, 3.0),
              saved.getTransform() * QBVector3T<double>(1.0, 2.0, 3.0));
    EXPECT_EQ(loaded.getNodeColor(), saved.getNodeColor());
    EXPECT_EQ(loaded.isVisible(), saved.isVisible());
    EXPECT_EQ(loaded.getRegistered(), saved.getRegistered());
    EXPECT_EQ(loaded.isSelected(), saved.isSelected());
    // This holds because the saved scan was not renamed. Loading takes the name from the file, so
    // a name set before saving would not come back.
    EXPECT_EQ(loaded.getNodeName(), saved.getNodeName());
    EXPECT_EQ(loaded.getGroupName(), saved.getGroupName());
    EXPECT_EQ(loaded.getFileName(), saved.getFileName());
    EXPECT_EQ(loaded.getHeaderPointCount(), saved.getHeaderPointCount());
    EXPECT_EQ(loaded.hasRGB(), saved.hasRGB());
    EXPECT_EQ(loaded.getNormalizeIntensity(), saved.getNormalizeIntensity());
    EXPECT_EQ(loaded.getMaxIntensity(), saved.getMaxIntensity());
    EXPECT_EQ(loaded.getMinIntensity(), saved.getMinIntensity());
    EXPECT_EQ(loaded.getRangeImageWidth(), saved.getRangeImageWidth());
    EXPECT_EQ(loaded.getRangeImageHeight(), saved.getRangeImageHeight());
    EXPECT_EQ(loaded.getLidarClassificationTypes(), saved.getLidarClassificationTypes());
    EXPECT_EQ(loaded.getAmountOfVoxelContainers(), saved.getAmountOfVoxelContainers());
}

TEST(VoxelTreeRunTimeSaving, GetVoxelTreeInformationDescribesAFile)
{
    TempDir dir;
    // The describe function alters the description before the file is written. Width and height
    // count only where chunk11Fields is true; otherwise the record must keep its starting values.
    struct Case {
        const char* what;
        std::function<void(ScanFileDescription&)> describe;
        bool chunk11Fields;
        int width;
        int height;
    };
    const std::vector<Case> cases = {
        {"no chunk 11", [](ScanFileDescription&) {}, false, 0, 0},
        {"range image 5000 x 2000", [](ScanFileDescription& d) { d.otherInfo = otherInfo(true, 5000, 2000); },
         true, 5000, 2000},
        {"no keys 201 and 202",
         [](ScanFileDescription& d) {
             std::vector<tessaline::test::ScanFileOtherInfoEntry> entries = otherInfo(true, 5000, 2000);
             // Chunk 11 stays readable without these two entries, so the record gets 0 x 0 rather
             // than keeping the -1 it started with.
             std::erase_if(entries, [](const auto& e) { return e.key == 201 || e.key == 202; });
             d.otherInfo = entries;
         },
         true, 0, 0},
        {"damaged chunk 11",
         [](ScanFileDescription& d) {
             // The second entry states 4 bytes but carries two. The first entry is whole, yet the
             // width must stay at -1 too: a damaged chunk fills none of its fields instead of some
             // of them.
             d.otherInfo = std::vector<tessaline::test::ScanFileOtherInfoEntry>{
                 {201, 4, std::string(4, '\x01')}, {202, 4, std::string(2, '\x01')}};
         },
         false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 6);
        description.id = "{12345678-1234-1234-1234-123456789012}";
        c.describe(description);
        const BuiltScanFile built = writeScanFile(description, dir.file("described.tsl"));
        TestEngineState state;
        VoxelTreeRunTime scratch(&state);
        VoxelTreeNode node;
        // Starting values that the file would not give. They make "written as 0" and "not written"
        // different results: a missing key ends at 0, a missing or damaged chunk leaves -1 and the
        // class 99.
        node.rangeImageWidth = -1;
        node.rangeImageHeight = -1;
        node.maxIntensity = -1.0f;
        node.isLidarData = false;
        node.lidarClassification = {99};
        ASSERT_EQ(scratch.getVoxelTreeInformation(widePath(built.path), node), 100);
        EXPECT_TRUE(node.filledFromFile);
        EXPECT_EQ(node.id, L"{12345678-1234-1234-1234-123456789012}");
        EXPECT_EQ(node.path, widePath(built.path));
        EXPECT_EQ(node.numPoints, built.totalPoints);
        EXPECT_TRUE(node.hasRGB);
        EXPECT_EQ(node.scale, QBVector3T<double>(1.0, 1.0, 1.0));
        if (c.chunk11Fields) {
            EXPECT_EQ(node.rangeImageWidth, c.width);
            EXPECT_EQ(node.rangeImageHeight, c.height);
            EXPECT_EQ(node.maxIntensity, 900.0f);
            EXPECT_TRUE(node.isLidarData);
            // The 99 is gone, so the file's classes replace the list in the record and are not
            // appended to it.
            EXPECT_EQ(node.lidarClassification, (std::vector<std::uint16_t>{2, 6}));
        } else {
            EXPECT_EQ(node.rangeImageWidth, -1);
            EXPECT_EQ(node.rangeImageHeight, -1);
            EXPECT_EQ(node.maxIntensity, -1.0f);
            EXPECT_FALSE(node.isLidarData);
            EXPECT_EQ(node.lidarClassification, std::vector<std::uint16_t>{99});
        }
    }

    // A refused header answers its code and leaves the record untouched.
    ScanFileDescription old = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    // Version 2.9 is refused with the code 100004, where 100 stands for success. The name set
    // below is a marker that shows whether the record was written to before the refusal.
    old.majorVersion = 2;
    old.minorVersion = 9;
    const BuiltScanFile refused = writeScanFile(old, dir.file("old.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scratch(&state);
    VoxelTreeNode node;
    node.nodeName = L"untouched";
    EXPECT_EQ(scratch.getVoxelTreeInformation(widePath(refused.path), node), 100004);
    EXPECT_EQ(node.nodeName, L"untouched");
    // A caller can tell from this flag whether the record describes a file, so it must stay false
    // when the header is refused.
    EXPECT_FALSE(node.filledFromFile);
    EXPECT_TRUE(node.path.empty());
}

} // namespace
