/*
 * Passes draws on to glDrawArrays, first calling the observer held in one shared pointer when it
 * is set.
 */
#include "render/gl/ClientArrayDraw.h"

namespace Marvane::Tessaline::SDK::Engine {

namespace {

ClientArrayDrawObserver* g_observer = nullptr;

} // namespace

ClientArrayDrawObserver* setClientArrayDrawObserver(ClientArrayDrawObserver* observer)
{
    // Saved before the overwrite so the caller can put the earlier observer back.
    ClientArrayDrawObserver* previous = g_observer;
    g_observer = observer;
    return previous;
}

void drawClientArrays(GLenum mode, GLint first, GLsizei count)
{
    if (g_observer != nullptr) {
        g_observer->onDrawArrays(mode, first, count);
    }
    glDrawArrays(mode, first, count);
}

} // namespace Marvane::Tessaline::SDK::Engine
