#pragma once

// The process-wide mutex of the projects' spatial-filter tables (PointCloudProject::
// m_spatialFilters). Lock order: taken before the scans' filter-list mutex, which the scan takes
// inside addSpatialFilter and removeSpatialFilter; never taken while that one is held.

class QBMutex;

namespace Marvane::Tessaline::SDK::Engine::internal {

QBMutex& spatialFilterTableMutex();

} // namespace Marvane::Tessaline::SDK::Engine::internal
