#include <tessaline/query/GenericPointCloudData.h>

#include <utility/QBLog.h>

#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Runs one append; memory running out leaves the buffer as it was (QBBuffer allocates before it
// changes anything) and is logged, since no exception may reach the host.
template <typename Append>
bool guardedAppend(const wchar_t* method, Append append)
{
    try {
        return append();
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(
            std::wstring(L"Error --> GenericPointCloudData::") + method + L"(): out of memory", true);
        return false;
    }
}

} // namespace

GenericPointCloudData::GenericPointCloudData() = default;
GenericPointCloudData::~GenericPointCloudData() = default;

bool GenericPointCloudData::appendPoints(const QBBuffer<QBVector3T<double>>& points)
{
    const bool appended = guardedAppend(L"appendPoints", [&] { return this->points().Append(points); });
    m_pointCount = this->points().GetSize();
    return appended;
}

bool GenericPointCloudData::appendPoint(const QBVector3T<double>& point)
{
    const bool appended = guardedAppend(L"appendPoint", [&] { return points().Append(point); });
    m_pointCount = points().GetSize();
    return appended;
}

bool GenericPointCloudData::appendNormals(const QBBuffer<QBVector3T<double>>& normals)
{
    if (normals.GetSize() != m_pointCount) {
        return false;
    }
    // The status is set only once the normals are in, so it never claims normals that are not.
    if (!guardedAppend(L"appendNormals", [&] { return this->normals().Append(normals); })) {
        return false;
    }
    setStatus(ATTRIBUTE_NORMAL, HAS_RESULT_ALL);
    return true;
}

bool GenericPointCloudData::appendNormal(const QBVector3T<double>& normal)
{
    return guardedAppend(L"appendNormal", [&] { return normals().Append(normal); });
}

} // namespace Marvane::Tessaline::SDK::Engine
