#include "render/gl/GLError.h"

#include <common/QBString.h>
#include <utility/QBLog.h>

namespace Marvane::Tessaline::SDK::Engine {

std::wstring glErrorMessage(GLenum code)
{
    const GLubyte* text = gluErrorString(code);
    // GLU answers null for a code it does not know; the number alone then names the error.
    const QBString description(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    return L"OpenGL Error #" + std::to_wstring(code) + L": " + description.wstring() + L"\n";
}

bool reportPendingGLError()
{
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR) {
        return false;
    }
    QBLog::getLogFile()->addMessage(glErrorMessage(code), true);
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
