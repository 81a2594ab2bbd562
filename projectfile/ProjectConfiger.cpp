/*
 * Holds a project file name and a growing list of scan index and path pairs, which readers receive
 * as copies.
 */
#include <tessaline/projectfile/ProjectConfiger.h>

namespace Marvane::Tessaline::SDK::Engine {

ProjectConfiger::ProjectConfiger() = default;

ProjectConfiger::ProjectConfiger(const ProjectConfiger& other) = default;

ProjectConfiger& ProjectConfiger::operator=(const ProjectConfiger& other) = default;

ProjectConfiger::~ProjectConfiger() = default;

// Appends without looking for the index, so repeated indexes stay in the order of the calls.
void ProjectConfiger::addReattachInfo(int scanIndex, std::wstring path)
{
    reattachInfo.emplace_back(scanIndex, std::move(path));
}

std::wstring ProjectConfiger::getProjectFileName() const
{
    return projectFileName;
}

std::vector<std::pair<int, std::wstring>> ProjectConfiger::getReattachInformation() const
{
    return reattachInfo;
}

void ProjectConfiger::clear()
{
    // The project file name is kept.
    reattachInfo.clear();
}

} // namespace Marvane::Tessaline::SDK::Engine
