#include <tessaline/core/ekFace.h>

namespace Marvane::Tessaline::SDK::Engine {

// Out of line, so the interface's type information lives in the engine library.
ekFace::~ekFace() = default;

} // namespace Marvane::Tessaline::SDK::Engine
