#pragma once

// Uploads to and read-backs into client memory, whatever pixel state the host left.

namespace Marvane::Tessaline::SDK::Engine {

// Uploads from client memory whatever unpack state the host left: while a scope lives, the
// pixel-store state is the default one (tight rows from the pointer given, 4-byte row alignment)
// and no pixel-unpack buffer is bound; both are restored when it goes.
class DefaultUnpackScope {
public:
    DefaultUnpackScope();
    ~DefaultUnpackScope();
    DefaultUnpackScope(const DefaultUnpackScope&) = delete;
    DefaultUnpackScope& operator=(const DefaultUnpackScope&) = delete;

private:
    int m_unpackBuffer = 0;
};

// Read-backs into client memory: glReadPixels writes where the pack state says, so row padding,
// a row length, skipped pixels or rows would write past the caller's array, and a bound pack
// buffer would take the pixels instead of it. While a scope lives rows are tightly packed
// (alignment 1) into client memory; the host's state is put back when it goes.
class TightPackScope {
public:
    TightPackScope();
    ~TightPackScope();
    TightPackScope(const TightPackScope&) = delete;
    TightPackScope& operator=(const TightPackScope&) = delete;

private:
    int m_alignment = 4;
    int m_rowLength = 0;
    int m_skipPixels = 0;
    int m_skipRows = 0;
    int m_packBuffer = 0;
    bool m_hasPackBuffers = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
