#pragma once

// PROJ called directly, as the reference the spatial-reference library and its users are checked
// against: the transformation PROJ itself picks for a pair of coordinate systems, in GIS axis
// order, offline.
//
// Header-only: the test executables that include it link PROJ.

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <proj.h>

#include <cmath>
#include <optional>
#include <string>

namespace tessaline::test {

class DirectProj {
public:
    DirectProj(const std::string& source, const std::string& target) : m_context(proj_context_create())
    {
        proj_context_set_enable_network(m_context, 0);
        proj_log_level(m_context, PJ_LOG_NONE);
        PJ* operation = proj_create_crs_to_crs(m_context, source.c_str(), target.c_str(), nullptr);
        if (operation != nullptr) {
            m_pj = proj_normalize_for_visualization(m_context, operation);
            proj_destroy(operation);
        }
    }
    ~DirectProj()
    {
        proj_destroy(m_pj);
        proj_context_destroy(m_context);
    }
    DirectProj(const DirectProj&) = delete;
    DirectProj& operator=(const DirectProj&) = delete;

    bool usable() const { return m_pj != nullptr; }

    std::optional<QBVector3T<double>> operator()(const QBVector3T<double>& p) const
    {
        const PJ_COORD out = proj_trans(m_pj, PJ_FWD, proj_coord(p.x, p.y, p.z, HUGE_VAL));
        if (!std::isfinite(out.xyz.x) || !std::isfinite(out.xyz.y) || !std::isfinite(out.xyz.z)) {
            return std::nullopt;
        }
        return QBVector3T<double>(out.xyz.x, out.xyz.y, out.xyz.z);
    }

    // PROJ's own bounds of a box's x-y rectangle (edges densified with 21 points).
    std::optional<QBBox> bounds2d(const QBBox& box) const
    {
        double xmin = 0.0;
        double ymin = 0.0;
        double xmax = 0.0;
        double ymax = 0.0;
        if (!proj_trans_bounds(m_context, m_pj, PJ_FWD, box.getMin().x, box.getMin().y, box.getMax().x,
                               box.getMax().y, &xmin, &ymin, &xmax, &ymax, 21)) {
            return std::nullopt;
        }
        return QBBox(QBVector3T<double>(xmin, ymin, 0.0), QBVector3T<double>(xmax, ymax, 0.0));
    }

    PJ_CONTEXT* context() const { return m_context; }

private:
    PJ_CONTEXT* m_context;
    PJ* m_pj = nullptr;
};

} // namespace tessaline::test
