/*
 * Stands in for a real renderer by turning draw and state calls into entries of one vector,
 * m_calls, which the accessors hand to the test. Calls with geometry mostly pass through
 * recordPoints, which copies the caller's arrays, so the entries stay valid after those arrays are
 * gone. Calls kept by name alone pass through record. Entries pile up in call order until
 * clearCalls, so a test that checks several steps with one renderer clears between them or looks
 * at the tail of the list.
 */
#pragma once

// A renderer that draws nothing and records the calls it receives, in order, so tests can compare
// what a scene node asked to draw. The calls scene nodes make to draw geometry and set depth
// (setDepthRange, drawLine, drawLines, drawPoints, drawFilledRect, drawFilledTriangle, drawQuads,
// drawTriangles, drawPolygon, drawGrid, drawIcon) record their points, colour, width, range, grid
// extent and transform, texture name and coordinates; every other call records its name only.
// Factories answer null, queries false or zero; programs registered with addShader are found
// by getShader as on any renderer.
//
// Header-only: the support library does not link the engine, and the renderer base lives there;
// the test executables that include this link it.

#include <tessaline/core/ekFace.h>
#include <tessaline/render/ekHardwareRenderer.h>

#include <common/QBTransform.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <string>
#include <vector>

namespace tessaline::test {

// Appends to m_calls without a lock, so drawing and reading must not overlap on different threads.
class RecordingRenderer : public Marvane::Tessaline::SDK::Engine::ekHardwareRenderer {
public:
    // One record shape serves all calls. A field that a call doesn't use keeps its default, so a
    // width of 0 can mean either that the call passed 0 or that it has no width; the name tells
    // which fields count.
    struct Call {
        std::string name;
        // Copied from the caller's array in its order; empty when the call passed a null array or
        // has no points.
        std::vector<QBVector3T<float>> points;
        // One colour for the whole call, or one per point (`colors`), as the call took them.
        QBVector4T<float> color;
        // Either empty or as long as points, because recordPoints pushes a point and its colour in
        // the same pass of one loop.
        std::vector<QBVector4T<float>> colors;
        // The line width, or the point size for drawPoints. Filled shapes, polygons and icons
        // record 0.
        int width = 0;
        // setDepthRange.
        float nearValue = 0.0f;
        float farValue = 0.0f;
        // drawGrid: half extent, spacing and transform.
        float halfSize = 0.0f;
        float spacing = 0.0f;
        QBTransform transform;
        // drawIcon: texture name and the four texture coordinates.
        std::wstring textureName;
        std::vector<QBVector2T<float>> texCoords;
    };

    // A virtual call made in a constructor resolves to this class's own version, so this runs the
    // empty setRenderConstants below.
    RecordingRenderer() : ekHardwareRenderer(L"Recording") { setRenderConstants(); }

    // Refers to the live list: a later draw call can move the entries, so don't keep a reference
    // to one of them across further drawing.
    const std::vector<Call>& calls() const { return m_calls; }
    // Invalidates references into calls(); the vectors returned by names and callsNamed are copies
    // and survive.
    void clearCalls() { m_calls.clear(); }
    // The names of the recorded calls, in order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const Call& call : m_calls) {
            result.push_back(call.name);
        }
        return result;
    }
    // The recorded calls of one name, in order.
    std::vector<Call> callsNamed(const std::string& name) const
    {
        std::vector<Call> result;
        for (const Call& call : m_calls) {
            // Overloads share a name, so asking for "drawLine" yields both the one-colour and the
            // per-point form. A non-empty colors marks the per-point form.
            if (call.name == name) {
                result.push_back(call);
            }
        }
        return result;
    }

    // Geometry and depth: recorded in full.
    void setDepthRange(float nearValue, float farValue) override
    {
        // Filled by hand rather than by recordPoints, since the call has two depth values and no
        // points.
        Call call = named("setDepthRange");
        call.nearValue = nearValue;
        call.farValue = farValue;
        m_calls.push_back(call);
    }
    // Reads exactly two points, and two colours unless colors is null, so the caller's arrays must
    // be at least that long.
    void drawLine(const QBVector3T<float>* const points, const QBVector4T<float>* const colors,
                  int width) override
    {
        recordPoints("drawLine", points, 2, colors, width);
    }
    void drawLine(const QBVector3T<float>* const points, const QBVector4T<float>& color, int width) override
    {
        recordPoints("drawLine", points, 2, color, width);
    }
    // The recorder reads count as a number of points, not of segments: a count of 4 copies
    // points[0] to points[3].
    void drawLines(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count,
                   int width) override
    {
        recordPoints("drawLines", points, count, colors, width);
    }
    // The unnamed int between count and size is dropped, so a test can't check it; size lands in
    // the width field.
    void drawPoints(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count, int,
                    int size) override
    {
        recordPoints("drawPoints", points, count, colors, size);
    }
    // Takes four corners in the order given, without sorting or closing the outline, so a test
    // sees a change of winding as a changed order of points.
    void drawFilledRect(const QBVector3T<float>* const corners,
                        const QBVector4T<float>* const colors) override
    {
        recordPoints("drawFilledRect", corners, 4, colors, 0);
    }
    void drawFilledRect(const QBVector3T<float>* const corners, const QBVector4T<float>& color) override
    {
        recordPoints("drawFilledRect", corners, 4, color, 0);
    }
    void drawFilledTriangle(const QBVector3T<float>* const corners,
                            const QBVector4T<float>* const colors) override
    {
        recordPoints("drawFilledTriangle", corners, 3, colors, 0);
    }
    void drawFilledTriangle(const QBVector3T<float>* const corners, const QBVector4T<float>& color) override
    {
        recordPoints("drawFilledTriangle", corners, 3, color, 0);
    }
    // Keeps each vertex's position alone: the shader is dropped and colors stays empty. The entry
    // has the same name as that of the points-and-colours form below. A null array still leaves an
    // entry, without points.
    void drawTriangles(const Marvane::Tessaline::SDK::Engine::ekRenderVert* vertices, int count,
                       Marvane::Tessaline::SDK::Engine::ekHardwareShader*) override
    {
        Call call = named("drawTriangles");
        for (int i = 0; vertices != nullptr && i < count; ++i) {
            call.points.push_back(vertices[i].position);
        }
        m_calls.push_back(call);
    }
    void drawTriangles(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count) override
    {
        recordPoints("drawTriangles", points, count, colors, 0);
    }
    // As in drawLines, count means points, so one quad of four corners needs a count of 4 to be
    // recorded whole.
    void drawQuads(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count) override
    {
        recordPoints("drawQuads", points, count, colors, 0);
    }
    void drawPolygon(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count) override
    {
        recordPoints("drawPolygon", points, count, colors, 0);
    }

    // Everything else: the name only.
    Marvane::Tessaline::SDK::Engine::ekHardwareTexture*
    createTexture(Marvane::Tessaline::SDK::Engine::ekImage*,
                  const Marvane::Tessaline::SDK::Engine::ekSamplerState&, bool) override
    {
        // The request stays visible in the list although no texture results, so code under test
        // has to cope with the null.
        record("createTexture");
        return nullptr;
    }
    Marvane::Tessaline::SDK::Engine::ekRenderTarget* createRenderTarget(const std::wstring&, int, int,
                                                                        bool) override
    {
        record("createRenderTarget");
        return nullptr;
    }
    Marvane::Tessaline::SDK::Engine::ekHardwareShader* createShader(const std::wstring&, bool) override
    {
        record("createShader");
        return nullptr;
    }
    // Leaves no entry, unlike the other public overrides, and doesn't follow setRenderingSplats:
    // after setRenderingSplats(true) it still answers false.
    bool isRenderingSplats() const override { return false; }
    void setRenderingSplats(bool) override { record("setRenderingSplats"); }
    void clear(bool, bool, bool, const QBVector4T<float>&, float, unsigned int) override { record("clear"); }
    void setColorMask(int) override { record("setColorMask"); }
    void setDepthMask(bool) override { record("setDepthMask"); }
    void setViewportParameters(int, int, int, int) override { record("setViewportParameters"); }
    void getViewportParameters(int& x, int& y, int& width, int& height) override
    {
        record("getViewportParameters");
        // Sets all four outputs so the caller doesn't read uninitialised values. Code that divides
        // by the width or height must handle zero.
        x = y = width = height = 0;
    }
    void setScissorRect(int, int, int, int) override { record("setScissorRect"); }
    void beginFrame() override { record("beginFrame"); }
    void endFrame() override { record("endFrame"); }
    void drawPrimitive(int, const QBVector3T<float>*,
                       std::vector<Marvane::Tessaline::SDK::Engine::ekVertexAttribute>&, int) override
    {
        record("drawPrimitive");
    }
    void drawPrimitive(int, int, int) override { record("drawPrimitive"); }
    bool initialize() override
    {
        record("initialize");
        // A caller that checks the result sees a failed start, yet the recorder needs no
        // initialisation and records from construction on.
        return false;
    }
    void beginPointCloudDrawing() override { record("beginPointCloudDrawing"); }
    void endPointCloudDrawing() override { record("endPointCloudDrawing"); }
    void drawPointCloud(int) override { record("drawPointCloud"); }
    void clearAll() override { record("clearAll"); }
    void eraseAll() override { record("eraseAll"); }
    void clearShaders() override { record("clearShaders"); }
    void clearTextures() override { record("clearTextures"); }
    void reloadShaders() override { record("reloadShaders"); }
    void beginOverlayDrawing() override { record("beginOverlayDrawing"); }
    void reloadTextures() override { record("reloadTextures"); }
    void endOverlayDrawing() override { record("endOverlayDrawing"); }
    void onDeviceLost() override { record("onDeviceLost"); }
    void onDeviceReset() override { record("onDeviceReset"); }
    bool testDevice(long&) override
    {
        record("testDevice");
        // Answers true, an exception among the queries here, and leaves the referenced long as the
        // caller set it.
        return true;
    }
    void setMatrix(const QBProjection&, int) override { record("setMatrix"); }
    void drawGrid(float halfSize, float spacing, const QBTransform& transform,
                  const QBVector4T<float>& color) override
    {
        // The grid is described by its parameters, so points and colors stay empty and the single
        // colour goes to color.
        Call call = named("drawGrid");
        call.halfSize = halfSize;
        call.spacing = spacing;
        call.transform = transform;
        call.color = color;
        m_calls.push_back(call);
    }
    void drawStippledLine(const QBVector3T<float>* const, const QBVector4T<float>* const, int, int,
                          int) override
    {
        record("drawStippledLine");
    }
    // Both drawCircle overloads, double and float, record the same bare name, so a test can count
    // circles but not tell the two forms apart.
    void drawCircle(QBVector3T<double>, QBVector3T<double>, double, const QBVector4T<float>&, int,
                    int) override
    {
        record("drawCircle");
    }
    void drawCircle(QBVector3T<float>, QBVector3T<float>, float, const QBVector4T<float>&, int, int) override
    {
        record("drawCircle");
    }
    void drawFilledCircle(QBVector3T<float>, QBVector3T<float>, float, const QBVector4T<float>&, int) override
    {
        record("drawFilledCircle");
    }
    void drawArc(const QBVector2T<float>&, float, float, float, const double (*const)[4],
                 const QBVector4T<float>&, int) override
    {
        record("drawArc");
    }
    void drawDebugBounds(const QBBox&, const QBVector4T<float>&) override { record("drawDebugBounds"); }
    void drawDebugRenderTarget(Marvane::Tessaline::SDK::Engine::ekCamera*,
                               Marvane::Tessaline::SDK::Engine::ekRenderTarget*) override
    {
        record("drawDebugRenderTarget");
    }
    void setDepthState(const Marvane::Tessaline::SDK::Engine::ekDepthState&) override
    {
        record("setDepthState");
    }
    void setBlendState(const Marvane::Tessaline::SDK::Engine::ekBlendState&) override
    {
        record("setBlendState");
    }
    void setRasterizerState(const Marvane::Tessaline::SDK::Engine::ekRasterizerState&) override
    {
        record("setRasterizerState");
    }
    void setSamplerState(const Marvane::Tessaline::SDK::Engine::ekSamplerState&) override
    {
        record("setSamplerState");
    }
    void setDefaultStates() override { record("setDefaultStates"); }
    void drawOrigin(Marvane::Tessaline::SDK::Engine::ekCamera*) override { record("drawOrigin"); }
    void refreshTextRenderer() override { record("refreshTextRenderer"); }
    void drawBevelledRect(int, int, int, int, int, const QBVector4T<float>&, const QBVector4T<float>&,
                          int) override
    {
        record("drawBevelledRect");
    }
    void drawTexturedQuad(const QBVector3T<float>* const, const QBVector2T<float>* const,
                          Marvane::Tessaline::SDK::Engine::ekHardwareTexture*, const std::wstring&) override
    {
        record("drawTexturedQuad");
    }
    void drawTexturedTriangle(const QBVector3T<float>* const, const QBVector2T<float>* const,
                              Marvane::Tessaline::SDK::Engine::ekHardwareTexture*,
                              const std::wstring&) override
    {
        record("drawTexturedTriangle");
    }
    void drawTexturedTriangles(const QBVector3T<float>*, const QBVector2T<float>*, int,
                               Marvane::Tessaline::SDK::Engine::ekHardwareShader*) override
    {
        record("drawTexturedTriangles");
    }
    void drawColorRampQuad(const QBVector3T<float>* const, const float* const,
                           Marvane::Tessaline::SDK::Engine::ekHardwareTexture*) override
    {
        record("drawColorRampQuad");
    }
    void drawIcon(const QBVector3T<float>* const corners, const QBVector2T<float>* const texCoords,
                  const QBVector4T<float>& color, const std::wstring& texture) override
    {
        // Pushes the entry first, so that back() on the next line is this icon's entry.
        recordPoints("drawIcon", corners, 4, color, 0);
        // The reference holds until the next push to m_calls; the loop below appends to the
        // entry's own vector, which doesn't move the entry.
        Call& call = m_calls.back();
        call.textureName = texture;
        // The null test sits in the loop condition, so an icon without coordinates is recorded
        // with an empty texCoords.
        for (int i = 0; texCoords != nullptr && i < 4; ++i) {
            call.texCoords.push_back(texCoords[i]);
        }
    }
    void drawCircle2D(int, int, float, const QBVector4T<float>&, const QBVector4T<float>&, int, int) override
    {
        record("drawCircle2D");
    }
    void drawString(int, int, const std::wstring&, const QBVector4T<float>&) override
    {
        record("drawString");
    }
    void drawCylinder(float, float, const QBVector3T<float>&, float, float) override
    {
        record("drawCylinder");
    }
    void drawTorus(const QBVector3T<float>&, const QBVector3T<float>&, float, float) override
    {
        record("drawTorus");
    }
    void drawCone(const QBVector3T<float>&, const QBVector3T<float>&, float, float, float) override
    {
        record("drawCone");
    }
    void drawSphere(const QBVector3T<float>&, float, const QBVector4T<float>&, int, int) override
    {
        record("drawSphere");
    }

private:
    // Must stay free of work that needs a graphics device, since the constructor runs it.
    void setRenderConstants() override {}
    void createDefaultStates() override {}

    // Returns a loose Call that isn't in the list yet: the caller fills it and then pushes it, so
    // a finished entry appears in one step.
    static Call named(const char* name)
    {
        Call call;
        call.name = name;
        return call;
    }
    // For calls whose arguments aren't kept; the other fields of the entry keep their defaults.
    void record(const char* name) { m_calls.push_back(named(name)); }
    // The one-colour form, chosen by the type of the colour argument. With null points or a count
    // of 0 or less the loop doesn't run, but the call is still recorded, so a test can see that an
    // empty draw was made.
    void recordPoints(const char* name, const QBVector3T<float>* points, int count,
                      const QBVector4T<float>& color, int width)
    {
        Call call = named(name);
        for (int i = 0; points != nullptr && i < count; ++i) {
            call.points.push_back(points[i]);
        }
        call.color = color;
        call.width = width;
        m_calls.push_back(call);
    }
    // The per-point form. It leaves color as a default Call has it, so a test should read colors
    // instead. The caller guarantees that a non-null colors has at least count elements.
    void recordPoints(const char* name, const QBVector3T<float>* points, int count,
                      const QBVector4T<float>* colors, int width)
    {
        Call call = named(name);
        for (int i = 0; points != nullptr && i < count; ++i) {
            call.points.push_back(points[i]);
            // Tested per point so that null colours still let the points through.
            if (colors != nullptr) {
                call.colors.push_back(colors[i]);
            }
        }
        call.width = width;
        m_calls.push_back(call);
    }

    // In call order; record, recordPoints and the overrides that fill a Call themselves append at
    // the end, which drawIcon relies on.
    std::vector<Call> m_calls;
};

} // namespace tessaline::test
