/*
 * Defines the constructor and destructor out of line, both with default behaviour.
 */
#include <tessaline/query/EnginePointCloudData.h>

namespace Marvane::Tessaline::SDK::Engine {

EnginePointCloudData::EnginePointCloudData() = default;
EnginePointCloudData::~EnginePointCloudData() = default;

} // namespace Marvane::Tessaline::SDK::Engine
