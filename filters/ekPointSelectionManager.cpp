#include <tessaline/ekPointSelectionManager.h>

namespace Marvane::Tessaline::SDK::Engine {

ekPointSelectionManager::ekPointSelectionManager(QBEngineState* engineState) : m_engineState(engineState)
{
}

ekPointSelectionManager::~ekPointSelectionManager() = default;

} // namespace Marvane::Tessaline::SDK::Engine
