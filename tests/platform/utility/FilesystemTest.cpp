/*
 * Calls Filesystem with wide-string paths and checks the outcome mainly through std::filesystem,
 * lstat and the files' contents, so the class is not judged by its own answers alone. Cases about
 * path text need no disk; the others mostly build a small tree in a TempDir and act on it. Two
 * rules recur: a search or creation that fails leaves its output argument as it was, and copying
 * and removal treat a symbolic link as an entry of its own, not as the thing it points to.
 */
#include "support/TempDir.h"

#include <utility/Filesystem.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tessaline::test::TempDir;

std::wstring w(const fs::path& path)
{
    return Filesystem::fromNativePath(path);
}

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Filesystem, PathPartsAndJoins)
{
    struct Case {
        std::wstring path;
        std::wstring parent;
        std::wstring base;
        std::wstring name;
    };
    // A trailing separator is dropped before splitting, so "/data/scans/" has the parent "/data",
    // where std::filesystem would answer "/data/scans". Only the last extension leaves the base
    // name, and the root is its own parent with empty names.
    const std::vector<Case> cases = {
        {L"/data/scans/Hall \u00e9.tsl", L"/data/scans", L"Hall \u00e9", L"Hall \u00e9.tsl"},
        {L"/data/scans/", L"/data", L"scans", L"scans"},
        {L"relative/scan.v2.tsl", L"relative", L"scan.v2", L"scan.v2.tsl"},
        {L"scan", L"", L"scan", L"scan"},
        {L"/", L"/", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(Filesystem::parentPath(c.path), c.parent);
        EXPECT_EQ(Filesystem::basename(c.path), c.base);
        EXPECT_EQ(Filesystem::filename(c.path), c.name);
    }

    struct Extension {
        std::wstring path;
        std::wstring extension;
        std::wstring expected;
    };
    // The dot of the new extension is optional, an empty one removes the old, and only the last
    // dot of the file name counts: the dot in the folder "/a.d" is no extension.
    const std::vector<Extension> extensions = {
        {L"/a/scan.tsl", L".llt", L"/a/scan.llt"},   {L"/a/scan.tsl", L"thumbnail", L"/a/scan.thumbnail"},
        {L"/a.d/scan", L".orig", L"/a.d/scan.orig"}, {L"/a/scan.tar.gz", L".x", L"/a/scan.tar.x"},
        {L"/a/scan.tsl", L"", L"/a/scan"},
    };
    for (const Extension& e : extensions) {
        EXPECT_EQ(Filesystem::replaceExtension(e.path, e.extension), e.expected);
    }

    EXPECT_EQ(Filesystem::combine(L"/tmp/x/", L"scan.tsl"), L"/tmp/x/scan.tsl");
    EXPECT_EQ(Filesystem::combine(L"/tmp/x", L"scan.tsl"), L"/tmp/x/scan.tsl");
    // An absolute second part is still placed below the first, whereas the / operator of
    // std::filesystem would discard "/tmp/x".
    EXPECT_EQ(Filesystem::combine(L"/tmp/x", L"/etc/passwd"), L"/tmp/x/etc/passwd");
    EXPECT_EQ(Filesystem::combine(L"", L"scan.tsl"), L"scan.tsl");
}

TEST(Filesystem, RelativeAndCanonicalPaths)
{
    struct Case {
        std::wstring base;
        std::wstring path;
        bool baseIsFile;
        std::wstring expected;
    };
    // With baseIsFile true the last part of the base is dropped first: "/p/sub/project.qmp"
    // becomes "/p/sub", hence "../scans/a.tsl". Dot parts inside the path are resolved as well,
    // equal paths give "." and an empty path stays empty.
    const std::vector<Case> cases = {
        {L"/p/project.qmp", L"/p/scans/a.tsl", true, L"scans/a.tsl"},
        {L"/p/sub/project.qmp", L"/p/scans/a.tsl", true, L"../scans/a.tsl"},
        {L"/p", L"/p/scans/a.tsl", false, L"scans/a.tsl"},
        {L"/p/", L"/p/scans/./x/../a.tsl", false, L"scans/a.tsl"},
        {L"/p/project.qmp", L"/p/project.qmp", false, L"."},
        {L"/p/project.qmp", L"", true, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Filesystem::makeRelative(c.base, c.path, c.baseIsFile), c.expected)
            << std::string(c.path.begin(), c.path.end());
    }

    TempDir dir;
    fs::create_directories(dir.file("project/scans"));
    dir.write("project/scans/a.tsl", "scan");
    const std::wstring project = w(dir.file("project"));
    // With baseIsFile set, a base that is an existing folder is taken as the folder itself.
    EXPECT_EQ(Filesystem::makeRelative(project, w(dir.file("project/scans/a.tsl")), true), L"scans/a.tsl");
    const std::wstring resolved = Filesystem::canonical(L"scans/../scans/a.tsl", project);
    EXPECT_EQ(resolved, w(fs::canonical(dir.file("project/scans/a.tsl"))));
    // A missing file still gets an answer: its folder is resolved on disk and the name appended.
    // fs::canonical fails for a missing file, so the expected value is put together from the
    // folder.
    EXPECT_EQ(Filesystem::canonical(L"scans/missing.tsl", project),
              w(fs::canonical(dir.file("project/scans")) / "missing.tsl"));
    // An absolute path ignores the base, which need not exist.
    EXPECT_EQ(Filesystem::canonical(w(dir.file("project/scans/a.tsl")), L"/elsewhere"),
              w(fs::canonical(dir.file("project/scans/a.tsl"))));
}

TEST(Filesystem, ExistenceSizesAndFolders)
{
    TempDir dir;
    dir.write("empty.bin", "");
    dir.write("five.bin", "12345");
    fs::create_directories(dir.file("folder"));
    EXPECT_TRUE(Filesystem::exists(w(dir.file("five.bin"))));
    EXPECT_FALSE(Filesystem::exists(w(dir.file("missing.bin"))));
    EXPECT_FALSE(Filesystem::exists(L""));
    // Missing files, empty files and folders all answer below 1, so only a positive size means
    // there are bytes to read.
    EXPECT_LT(Filesystem::fileSize(w(dir.file("missing.bin"))), 1);
    EXPECT_LT(Filesystem::fileSize(w(dir.file("empty.bin"))), 1);
    EXPECT_LT(Filesystem::fileSize(w(dir.file("folder"))), 1);
    EXPECT_EQ(Filesystem::fileSize(w(dir.file("five.bin"))), 5);
    EXPECT_TRUE(Filesystem::isDirectory(w(dir.file("folder"))));
    EXPECT_FALSE(Filesystem::isDirectory(w(dir.file("five.bin"))));

    // Non-ASCII names go to the OS as UTF-8.
    dir.write("\xC3\xA9t\xC3\xA9.bin", "ab");
    EXPECT_EQ(Filesystem::fileSize(w(dir.path()) + L"/\u00e9t\u00e9.bin"), 2);
}

TEST(Filesystem, FindFirstExistingTriesThePathThenEachSearchFolder)
{
    TempDir dir;
    fs::create_directories(dir.file("one"));
    fs::create_directories(dir.file("two"));
    fs::create_directories(dir.file("three"));
    dir.write("two/scan.tsl", "2");
    dir.write("three/scan.tsl", "3");
    // Folder one lacks the file and the empty entry must do no harm, so two is the first match
    // although three has the file as well.
    const std::vector<std::wstring> folders = {w(dir.file("one")), L"", w(dir.file("two")),
                                               w(dir.file("three"))};

    std::wstring found;
    ASSERT_TRUE(Filesystem::findFirstExisting(found, L"/moved/away/scan.tsl", folders));
    EXPECT_EQ(found, w(dir.file("two")) + L"/scan.tsl");

    // A path that exists wins over the search folders, even though two holds a file of the same
    // name and comes before three.
    const std::wstring inPlace = w(dir.file("three/scan.tsl"));
    ASSERT_TRUE(Filesystem::findFirstExisting(found, inPlace, folders));
    EXPECT_EQ(found, inPlace);

    found = L"unchanged";
    EXPECT_FALSE(Filesystem::findFirstExisting(found, L"/moved/away/other.tsl", folders));
    EXPECT_FALSE(Filesystem::findFirstExisting(found, L"/moved/away/scan.tsl", {}));
    EXPECT_EQ(found, L"unchanged");
}

TEST(Filesystem, CopyReplacesOnlyWhenAsked)
{
    TempDir dir;
    const auto from = dir.write("from.bin", "new contents");
    const auto to = dir.write("to.bin", "old");
    // Mode 0640 differs from what a new file usually gets, so the later check can tell copied
    // permissions from default ones.
    fs::permissions(from, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    EXPECT_FALSE(Filesystem::copyFile(w(from), w(to), false));
    EXPECT_EQ(readAll(to), "old");
    EXPECT_TRUE(Filesystem::copyFile(w(from), w(to), true));
    EXPECT_EQ(readAll(to), "new contents");
    EXPECT_EQ(fs::status(to).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const auto fresh = dir.file("fresh.bin");
    EXPECT_TRUE(Filesystem::copyFile(w(from), w(fresh), false));
    EXPECT_EQ(readAll(fresh), "new contents");

    // A link at the target is never written through, with or without replace.
    const auto victim = dir.write("victim.bin", "keep");
    const auto link = dir.file("link.bin");
    fs::create_symlink(victim, link);
    EXPECT_FALSE(Filesystem::copyFile(w(from), w(link), false));
    // Replacing puts a regular file where the link was. Opening the link and writing would have
    // changed victim.bin instead.
    EXPECT_TRUE(Filesystem::copyFile(w(from), w(link), true));
    EXPECT_EQ(readAll(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readAll(link), "new contents");

    EXPECT_FALSE(Filesystem::copyFile(w(dir.file("missing.bin")), w(dir.file("x.bin")), true));
    EXPECT_FALSE(Filesystem::copyFile(w(dir.path()), w(dir.file("y.bin")), true));
    EXPECT_FALSE(Filesystem::copyFile(w(from), w(dir.file("no/such/folder/z.bin")), true));
    // Failed copies leave no temporary files behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"from.bin", "to.bin", "fresh.bin", "victim.bin", "link.bin"}));
}

TEST(Filesystem, RemoveAllNeverFollowsLinks)
{
    TempDir dir;
    const auto outside = dir.write("outside/keep.bin", "precious");
    dir.write("tree/a/b/file.bin", "x");
    dir.write("tree/top.bin", "y");
    // Both kinds of link sit inside the tree, one of them a level down. A walk that entered
    // linkToOutside would delete keep.bin.
    fs::create_directory_symlink(dir.file("outside"), dir.file("tree/a/linkToOutside"));
    fs::create_symlink(outside, dir.file("tree/linkToFile"));

    EXPECT_TRUE(Filesystem::removeAll(w(dir.file("tree")) + L"/"));
    EXPECT_FALSE(fs::exists(dir.file("tree")));
    EXPECT_EQ(readAll(outside), "precious");
    EXPECT_FALSE(Filesystem::removeAll(w(dir.file("tree"))));

    // A link given as the path itself is removed as a link.
    fs::create_directory_symlink(dir.file("outside"), dir.file("topLink"));
    EXPECT_TRUE(Filesystem::removeAll(w(dir.file("topLink"))));
    // symlink_status looks at the link itself, so one left dangling would be noticed too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("topLink"))));
    EXPECT_EQ(readAll(outside), "precious");

    EXPECT_TRUE(Filesystem::remove(w(outside)));
    EXPECT_FALSE(Filesystem::remove(w(outside)));
    // A path ending in ".." must be refused: here it would name the parent of the test folder.
    EXPECT_FALSE(Filesystem::removeAll(w(dir.path()) + L"/.."));
}

TEST(Filesystem, EachTemporaryDirectoryIsNewPrivateAndEndsWithASeparator)
{
    // Each round deletes its folder, so the set remembers the earlier names, and a reused one
    // makes insert return false.
    std::set<std::wstring> seen;
    for (int i = 0; i < 3; ++i) {
        std::wstring folder;
        ASSERT_TRUE(Filesystem::createTempDirectory(folder, L"Marvane\\LUMENO"));
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), L'/');
        EXPECT_TRUE(seen.insert(folder).second);
        const fs::path leaf = Filesystem::toNativePath(folder).parent_path(); // drops the '/'
        EXPECT_EQ(leaf.filename(), "LUMENO");
        const fs::path top = leaf.parent_path();
        // equivalent compares the folders on disk, not their spelling, which can differ when the
        // temporary folder is reached through a link.
        EXPECT_TRUE(fs::equivalent(top.parent_path(), fs::temp_directory_path()));
        EXPECT_EQ(top.filename().string().rfind("Marvane-", 0), 0u);
        for (const fs::path& made : {top, leaf}) {
            struct stat info {};
            // lstat does not follow links, so a link to a folder would fail the type check. Mode
            // 0700 grants access to the owner alone, and it must hold on both levels.
            ASSERT_EQ(lstat(made.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
        }
        EXPECT_TRUE(fs::is_empty(leaf));
        // Temporary files are named by appending to the answered path.
        std::ofstream(Filesystem::toNativePath(folder + L"scan_0.temp07")) << "x";
        EXPECT_TRUE(Filesystem::removeAll(folder));
        EXPECT_FALSE(fs::exists(top)); // the folder made above it goes too
    }

    std::wstring untouched = L"untouched";
    // The refused names have an empty part, are absolute, or contain "." or ".." as a part.
    for (const std::wstring bad : {L"", L"\\LUMENO", L"/etc", L"Marvane\\..\\x", L"Marvane\\\\x", L"."}) {
        EXPECT_FALSE(Filesystem::createTempDirectory(untouched, bad)) << std::string(bad.begin(), bad.end());
    }
    EXPECT_EQ(untouched, L"untouched");
}

} // namespace
