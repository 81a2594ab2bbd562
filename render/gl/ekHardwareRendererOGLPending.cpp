// The operations of the OpenGL renderer whose bodies are not built yet: text and the textured
// and debug drawing. Each one logs
// that it is not available, draws nothing and answers its failure value, so a caller never
// mistakes it for success. Each moves to a file of its own when it is built.

#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBBox.h>
#include <utility/QBLog.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

void reportUnavailable(const wchar_t* operation)
{
    QBLog::getLogFile()->addMessage(
        std::wstring(L"Error --> ekHardwareRendererOGL::") + operation + L"(): not available yet", true);
}

} // namespace

void ekHardwareRendererOGL::drawDebugBounds(const QBBox&, const QBVector4T<float>&)
{
    reportUnavailable(L"drawDebugBounds");
}

void ekHardwareRendererOGL::drawDebugRenderTarget(ekCamera*, ekRenderTarget*)
{
    reportUnavailable(L"drawDebugRenderTarget");
}

void ekHardwareRendererOGL::drawOrigin(ekCamera*)
{
    reportUnavailable(L"drawOrigin");
}

void ekHardwareRendererOGL::refreshTextRenderer()
{
    reportUnavailable(L"refreshTextRenderer");
}

void ekHardwareRendererOGL::drawTexturedQuad(const QBVector3T<float>* const, const QBVector2T<float>* const,
                                             ekHardwareTexture*, const std::wstring&)
{
    reportUnavailable(L"drawTexturedQuad");
}

void ekHardwareRendererOGL::drawTexturedTriangle(const QBVector3T<float>* const,
                                                 const QBVector2T<float>* const, ekHardwareTexture*,
                                                 const std::wstring&)
{
    reportUnavailable(L"drawTexturedTriangle");
}

void ekHardwareRendererOGL::drawTexturedTriangles(const QBVector3T<float>*, const QBVector2T<float>*, int,
                                                  ekHardwareShader*)
{
    reportUnavailable(L"drawTexturedTriangles");
}

void ekHardwareRendererOGL::drawColorRampQuad(const QBVector3T<float>* const, const float* const,
                                              ekHardwareTexture*)
{
    reportUnavailable(L"drawColorRampQuad");
}

void ekHardwareRendererOGL::drawIcon(const QBVector3T<float>* const, const QBVector2T<float>* const,
                                     const QBVector4T<float>&, const std::wstring&)
{
    reportUnavailable(L"drawIcon");
}

void ekHardwareRendererOGL::drawString(int, int, const std::wstring&, const QBVector4T<float>&)
{
    reportUnavailable(L"drawString");
}

} // namespace Marvane::Tessaline::SDK::Engine
