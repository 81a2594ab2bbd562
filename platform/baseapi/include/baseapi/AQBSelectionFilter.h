#pragma once

// The SDK's selection as a volume: a host-side selection (a lasso, a box, a sphere of the user
// interface) that the engine asks for a spatial filter in a scan's own frame. The project's
// selection test (PointCloudProject::getIntersectionWithSelection) makes one filter per scan it
// tests, uses it for that scan's containers and points, and releases it at once.
//
// Threads: called on the host's thread; an implementation may be asked again for the same scan.

class AQBSpatialFilter;

class AQBSelectionFilter {
public:
    virtual ~AQBSelectionFilter();

    // A new filter, owned by the caller (released with its free()), that answers for points and
    // boxes given in the frame of a scan whose scan-to-world transform is scanToWorldRowMajor:
    // sixteen doubles, element (row, column) at row * 4 + column. A point p of the scan passes
    // the filter when the world point scanToWorld * p lies in the selection. Null when the
    // selection cannot describe itself in that frame; the caller then tests nothing of the scan.
    virtual AQBSpatialFilter* createSpatialFilterForScan(const double* scanToWorldRowMajor) const = 0;

protected:
    AQBSelectionFilter() = default;
    AQBSelectionFilter(const AQBSelectionFilter&) = default;
    AQBSelectionFilter& operator=(const AQBSelectionFilter&) = default;
};
