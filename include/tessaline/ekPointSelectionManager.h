#pragma once

// The holder of the point regions of the engine: the layers, the deletion, the temporary
// selection and the clip stack. The engine state creates exactly one in its constructor and
// destroys it in its destructor, before the project.
//
// This manager holds no layers, no deletion, no temporary selection and no clip stack yet, and
// has no operation that adds one: it has no selections, so it changes no points.

#include <tessaline/Export.h>

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;

class TESSALINE_ENGINE_API ekPointSelectionManager {
public:
    // Keeps the engine state (not owned).
    explicit ekPointSelectionManager(QBEngineState* engineState);
    ekPointSelectionManager(const ekPointSelectionManager&) = delete;
    ekPointSelectionManager& operator=(const ekPointSelectionManager&) = delete;
    ~ekPointSelectionManager();

private:
    QBEngineState* m_engineState;
};

} // namespace Marvane::Tessaline::SDK::Engine
