/*
 * Selects the points whose scan is not held here as a visible record, the reverse of what the
 * staged tests in ekPointSelect ask for. The checks on whole scans and containers answer outside
 * whatever they are given, so acceptance comes from checkPoint, which goes by the scan alone, or
 * from pointInsideSelection, which goes by the project's bounding box.
 */
#include <tessaline/core/QBEngineState.h>
#include <tessaline/filters/UnassignedPointSelect.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

QBBox projectBounds(QBEngineState* state)
{
    const PointCloudProject* project = state != nullptr ? state->getPointCloudProject() : nullptr;
    return project != nullptr ? project->getBoundingBox() : QBBox();
}

} // namespace

// The bounds are read once, here; m_box does not follow the project if it grows later. Without a
// state or project it is a default box.
UnassignedPointSelect::UnassignedPointSelect(QBEngineState* state)
    : ekPointSelect(state), m_box(projectBounds(state))
{
}

UnassignedPointSelect::UnassignedPointSelect(QBEngineState* state, int type) : UnassignedPointSelect(state)
{
    setSelectionType(type);
}

UnassignedPointSelect::UnassignedPointSelect(const UnassignedPointSelect& other) = default;

UnassignedPointSelect::~UnassignedPointSelect() = default;

EngineSpatialFilter::FilterResult UnassignedPointSelect::checkScan(const QBBox&,
                                                                   const VoxelTreeRunTime*) const
{
    return FILTER_OUTSIDE;
}

EngineSpatialFilter::FilterResult UnassignedPointSelect::checkVoxelContainer(const QBBox&,
                                                                             const VoxelContainer*) const
{
    return FILTER_OUTSIDE;
}

EngineSpatialFilter::FilterResult UnassignedPointSelect::checkPoint(const QBVector3T<double>&,
                                                                    const VoxelContainer* container) const
{
    // A visible record of the owner excludes the point; a hidden record counts as missing and lets
    // it in.
    if (container == nullptr || findVisibleTree(container->getOwner()) != nullptr) {
        return FILTER_OUTSIDE;
    }
    return FILTER_INSIDE;
}

// There is no moved form of this selection, so callers must be ready for null.
EngineSpatialFilter* UnassignedPointSelect::transformFilter(const QBTransform&) const
{
    return nullptr;
}

UnassignedPointSelect* UnassignedPointSelect::clone() const
{
    return new UnassignedPointSelect(*this);
}

void UnassignedPointSelect::free()
{
    delete this;
}

bool UnassignedPointSelect::pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan)
{
    QBVector3T<double> point = p;
    // With a scan, the point first goes through the transform recorded for it, and a scan without
    // a visible record refuses the point. Without a scan, p is tested as it stands.
    if (scan != nullptr && !getTransformedPoint(p, scan, point)) {
        return false;
    }
    return m_box.pointInBox(point);
}

bool UnassignedPointSelect::intersects(const ekPointSelect*) const
{
    return false;
}

bool UnassignedPointSelect::intersects(const QBBox& box) const
{
    return m_box.intersect(box);
}

void UnassignedPointSelect::onSave(CqmpImpFilter*) const
{
}

std::wstring UnassignedPointSelect::getSelectionName() const
{
    return ekPointSelect::getSelectionName(UnassignedSelection);
}

} // namespace Marvane::Tessaline::SDK::Engine
