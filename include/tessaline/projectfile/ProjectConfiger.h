#pragma once

// The host's project configuration: a project file name and the reattach entries, each pairing a
// scan index with a file path. No engine operation creates, fills or reads one.

#include <tessaline/Export.h>

#include <string>
#include <utility>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ProjectConfiger {
public:
    ProjectConfiger();
    ProjectConfiger(const ProjectConfiger& other);
    ProjectConfiger& operator=(const ProjectConfiger& other);
    ~ProjectConfiger();

    // Appends the entry; earlier entries with the same index remain.
    void addReattachInfo(int scanIndex, std::wstring path);
    std::wstring getProjectFileName() const;
    // The entries in insertion order.
    std::vector<std::pair<int, std::wstring>> getReattachInformation() const;
    // Empties the entries; the project file name stays.
    void clear();

    // The host sets the name directly; no operation but a whole copy or assignment changes it.
    std::wstring projectFileName;
    std::vector<std::pair<int, std::wstring>> reattachInfo;
};

} // namespace Marvane::Tessaline::SDK::Engine
