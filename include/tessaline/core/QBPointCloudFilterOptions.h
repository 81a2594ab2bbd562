#pragma once

// The point-cloud filter options that the engine state stores and hands to the spatial filters.

#include <tessaline/Export.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API QBPointCloudFilterOptions {
public:
    // How the clip filters test points. Other values may be stored; the filters then keep their
    // current way.
    enum Mode : std::int32_t {
        // Filtering through solid bodies off: each filter tests on its own.
        MODE_OFF = 0,
        // On, with exact containment tests of the solid bodies.
        MODE_SOLID_BODY_EXACT = 1,
        // On, with accelerated containment tests of the solid bodies.
        MODE_SOLID_BODY_ACCELERATED = 2,
    };

    QBPointCloudFilterOptions() = default;
    QBPointCloudFilterOptions(const QBPointCloudFilterOptions&) = default;
    QBPointCloudFilterOptions& operator=(const QBPointCloudFilterOptions&) = default;

    Mode getMode() const { return m_mode; }
    // Sets the mode and answers the record itself, so calls can be chained.
    QBPointCloudFilterOptions& setMode(Mode mode);

private:
    Mode m_mode = MODE_OFF;
};

static_assert(sizeof(QBPointCloudFilterOptions) == 4, "the options are one 32-bit mode");

} // namespace Marvane::Tessaline::SDK::Engine
