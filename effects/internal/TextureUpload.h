#pragma once

// Uploads from client memory whatever unpack state the host left: while a scope lives, the
// pixel-store state is the default one (tight rows from the pointer given, 4-byte row alignment)
// and no pixel-unpack buffer is bound; both are restored when it goes.

namespace Marvane::Tessaline::SDK::Engine {

class DefaultUnpackScope {
public:
    DefaultUnpackScope();
    ~DefaultUnpackScope();
    DefaultUnpackScope(const DefaultUnpackScope&) = delete;
    DefaultUnpackScope& operator=(const DefaultUnpackScope&) = delete;

private:
    int m_unpackBuffer = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
