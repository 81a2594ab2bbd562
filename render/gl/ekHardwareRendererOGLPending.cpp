// The operations of the OpenGL renderer whose bodies are not built yet: the immediate drawing
// primitives, overlay drawing, text, shapes and the textured and debug drawing. Each one logs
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

void ekHardwareRendererOGL::drawPrimitive(int, const QBVector3T<float>*, std::vector<ekVertexAttribute>&, int)
{
    reportUnavailable(L"drawPrimitive");
}

void ekHardwareRendererOGL::beginOverlayDrawing()
{
    reportUnavailable(L"beginOverlayDrawing");
}

void ekHardwareRendererOGL::endOverlayDrawing()
{
    reportUnavailable(L"endOverlayDrawing");
}

void ekHardwareRendererOGL::drawGrid(float, float, const QBTransform&, const QBVector4T<float>&)
{
    reportUnavailable(L"drawGrid");
}

void ekHardwareRendererOGL::drawLine(const QBVector3T<float>* const, const QBVector4T<float>* const, int)
{
    reportUnavailable(L"drawLine");
}

void ekHardwareRendererOGL::drawLine(const QBVector3T<float>* const, const QBVector4T<float>&, int)
{
    reportUnavailable(L"drawLine");
}

void ekHardwareRendererOGL::drawLines(const QBVector3T<float>*, const QBVector4T<float>*, int, int)
{
    reportUnavailable(L"drawLines");
}

void ekHardwareRendererOGL::drawPoints(const QBVector3T<float>*, const QBVector4T<float>*, int, int, int)
{
    reportUnavailable(L"drawPoints");
}

void ekHardwareRendererOGL::drawStippledLine(const QBVector3T<float>* const, const QBVector4T<float>* const,
                                             int, int, int)
{
    reportUnavailable(L"drawStippledLine");
}

void ekHardwareRendererOGL::drawCircle(QBVector3T<double>, QBVector3T<double>, double,
                                       const QBVector4T<float>&, int, int)
{
    reportUnavailable(L"drawCircle");
}

void ekHardwareRendererOGL::drawCircle(QBVector3T<float>, QBVector3T<float>, float, const QBVector4T<float>&,
                                       int, int)
{
    reportUnavailable(L"drawCircle");
}

void ekHardwareRendererOGL::drawFilledCircle(QBVector3T<float>, QBVector3T<float>, float,
                                             const QBVector4T<float>&, int)
{
    reportUnavailable(L"drawFilledCircle");
}

void ekHardwareRendererOGL::drawArc(const QBVector2T<float>&, float, float, float, const double (*const)[4],
                                    const QBVector4T<float>&, int)
{
    reportUnavailable(L"drawArc");
}

void ekHardwareRendererOGL::drawFilledRect(const QBVector3T<float>* const, const QBVector4T<float>* const)
{
    reportUnavailable(L"drawFilledRect");
}

void ekHardwareRendererOGL::drawFilledRect(const QBVector3T<float>* const, const QBVector4T<float>&)
{
    reportUnavailable(L"drawFilledRect");
}

void ekHardwareRendererOGL::drawFilledTriangle(const QBVector3T<float>* const, const QBVector4T<float>* const)
{
    reportUnavailable(L"drawFilledTriangle");
}

void ekHardwareRendererOGL::drawFilledTriangle(const QBVector3T<float>* const, const QBVector4T<float>&)
{
    reportUnavailable(L"drawFilledTriangle");
}

void ekHardwareRendererOGL::drawTriangles(const QBVector3T<float>*, const QBVector4T<float>*, int)
{
    reportUnavailable(L"drawTriangles");
}

void ekHardwareRendererOGL::drawQuads(const QBVector3T<float>*, const QBVector4T<float>*, int)
{
    reportUnavailable(L"drawQuads");
}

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

void ekHardwareRendererOGL::drawBevelledRect(int, int, int, int, int, const QBVector4T<float>&,
                                             const QBVector4T<float>&, int)
{
    reportUnavailable(L"drawBevelledRect");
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

void ekHardwareRendererOGL::drawCylinder(float, float, const QBVector3T<float>&, float, float)
{
    reportUnavailable(L"drawCylinder");
}

void ekHardwareRendererOGL::drawPolygon(const QBVector3T<float>*, const QBVector4T<float>*, int)
{
    reportUnavailable(L"drawPolygon");
}

void ekHardwareRendererOGL::drawTorus(const QBVector3T<float>&, const QBVector3T<float>&, float, float)
{
    reportUnavailable(L"drawTorus");
}

void ekHardwareRendererOGL::drawCone(const QBVector3T<float>&, const QBVector3T<float>&, float, float, float)
{
    reportUnavailable(L"drawCone");
}

void ekHardwareRendererOGL::drawSphere(const QBVector3T<float>&, float, const QBVector4T<float>&, int, int)
{
    reportUnavailable(L"drawSphere");
}

} // namespace Marvane::Tessaline::SDK::Engine
