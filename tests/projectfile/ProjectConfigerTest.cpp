/*
 * Exercises the list of index and path entries that a project configer collects, and what copying,
 * assigning and clearing do to that list and to the project file name.
 */
#include <tessaline/projectfile/ProjectConfiger.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Entries = std::vector<std::pair<int, std::wstring>>;

TEST(ProjectConfiger, KeepsEntriesWithTheSameIndexInCallOrder)
{
    ProjectConfiger configer;
    EXPECT_TRUE(configer.getProjectFileName().empty());
    EXPECT_TRUE(configer.getReattachInformation().empty());

    configer.addReattachInfo(3, L"/data/first.scan");
    configer.addReattachInfo(1, L"/data/other.scan");
    // Index 3 comes a second time with another path. Entries are appended as they arrive, neither
    // merged nor sorted, so the indices read 3, 1, 3.
    configer.addReattachInfo(3, L"/data/second.scan");
    EXPECT_EQ(configer.getReattachInformation(),
              (Entries{{3, L"/data/first.scan"}, {1, L"/data/other.scan"}, {3, L"/data/second.scan"}}));
}

TEST(ProjectConfiger, ClearOfACopyKeepsTheCopiedName)
{
    ProjectConfiger source;
    source.projectFileName = L"/projects/site.qbproj";
    source.addReattachInfo(0, L"/data/a.scan");

    ProjectConfiger copy(source);
    copy.clear();
    EXPECT_EQ(copy.getProjectFileName(), L"/projects/site.qbproj");
    EXPECT_TRUE(copy.getReattachInformation().empty());
    // The source keeps its entries: the copy owns its own list.
    EXPECT_EQ(source.getReattachInformation(), (Entries{{0, L"/data/a.scan"}}));

    ProjectConfiger assigned;
    // Gives the assignment something to replace: if it appended, entry 9 would still stand before
    // entry 0.
    assigned.addReattachInfo(9, L"/old.scan");
    assigned = source;
    EXPECT_EQ(assigned.getProjectFileName(), L"/projects/site.qbproj");
    EXPECT_EQ(assigned.getReattachInformation(), (Entries{{0, L"/data/a.scan"}}));
}

} // namespace
