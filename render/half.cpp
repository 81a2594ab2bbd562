/*
 * Converts between float and the stored 16-bit pattern by handing both directions to HalfCodec.
 */
#include "render/internal/HalfCodec.h"
#include <tessaline/render/half.h>

namespace Marvane::Tessaline::SDK::Engine {

half::half(float value) : m_bits(HalfCodec::fromFloat(value))
{
}

half::operator float() const
{
    return HalfCodec::toFloat(m_bits);
}

} // namespace Marvane::Tessaline::SDK::Engine
