// The renderer's immediate array primitives: lines, line strips, stippled lines, points,
// geometry with generic attributes, filled rectangles, triangles and quads. Each draws at once
// from the caller's client arrays with one glDrawArrays, binds no program, and disables the
// arrays it enabled; line primitives leave their line width set, drawPoints its point size.

#include "render/gl/ClientArrayDraw.h"
#include "render/gl/DrawArgumentChecks.h"
#include "render/gl/GL.h"
#include <tessaline/render/ekVertexAttribute.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

// Turns positions and colours in the caller's memory into fixed-function draws. Each method checks
// its arguments first, and a refused call returns before any drawing state has changed. The
// single-colour forms copy their colour once per vertex into a local array and hand over to the
// per-vertex forms, which end in one shared helper that enables the arrays, points them at the
// data, draws and disables them. Points and attribute geometry set up their own arrays, because
// they need a stride, optional colours or generic attributes, for which the helper has no
// parameters.
static_assert(sizeof(QBVector3T<float>) == 3 * sizeof(float), "positions are read as packed float triples");
// With stride 0 OpenGL steps by the packed element size, so padding in the class would shift each
// element after the first. Four floats make 16 bytes, which puts colour 2 at byte 32.
static_assert(sizeof(QBVector4T<float>) == 4 * sizeof(float), "colours are read as packed float quadruples");

namespace {

constexpr const wchar_t* kClass = L"ekHardwareRendererOGL";

// Positions and per-vertex colours from the caller's arrays, count vertices in `mode`.
void drawColoredArrays(GLenum mode, const QBVector3T<float>* points, const QBVector4T<float>* colors,
                       GLsizei count)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // OpenGL keeps only the addresses here and reads the memory during the draw, so both arrays
    // must stay alive and hold count elements until then. An address counts as client memory only
    // while no buffer is bound to GL_ARRAY_BUFFER.
    glVertexPointer(3, GL_FLOAT, 0, points);
    glColorPointer(4, GL_FLOAT, 0, colors);
    drawClientArrays(mode, 0, count);
    // An array left enabled would make a later draw read through these addresses, which may belong
    // to a single-colour form's local array that is gone by then.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

bool pointsAndColorsGiven(const wchar_t* method, const void* points, const void* colors)
{
    // The && stops at the first refusal: when the points are refused, the colours are not looked
    // at.
    return DrawArguments::arrayGiven(kClass, method, points, L"points") &&
           DrawArguments::arrayGiven(kClass, method, colors, L"colours");
}

// The component types glVertexAttribPointer takes as plain numbers.
bool isAttributeType(std::uint32_t type)
{
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_HALF_FLOAT:
    case GL_FLOAT:
    case GL_DOUBLE:
        return true;
    // Packed formats such as GL_INT_2_10_10_10_REV, which hold several components in one word, end
    // here and are refused.
    default:
        return false;
    }
}

// A record GL would refuse leaves its array enabled on whatever pointer it held before, and the
// draw would read from there: every record is checked before anything is enabled.
bool attributeUsable(const ekVertexAttribute& attribute, std::size_t position, GLint maxAttributes)
{
    const std::wstring which = L" in attribute record " + std::to_wstring(position);
    // Usable indices run from 0 to maxAttributes - 1: with a limit of 16, index 15 passes and 16
    // is refused. A limit of 0, the value drawPrimitive starts from, refuses every index.
    if (attribute.index >= static_cast<std::uint32_t>(maxAttributes)) {
        DrawArguments::logExpected(kClass, L"drawPrimitive",
                                   L"an attribute index below " + std::to_wstring(maxAttributes) + which,
                                   std::to_wstring(attribute.index));
        return false;
    }
    if (attribute.componentCount < 1 || attribute.componentCount > 4) {
        DrawArguments::logExpected(kClass, L"drawPrimitive", L"1 to 4 components" + which,
                                   std::to_wstring(attribute.componentCount));
        return false;
    }
    if (!isAttributeType(attribute.componentType)) {
        DrawArguments::logExpected(kClass, L"drawPrimitive", L"a numeric component type" + which,
                                   std::to_wstring(attribute.componentType));
        return false;
    }
    // A stride of 0 passes: OpenGL reads it as tightly packed elements.
    if (attribute.strideBytes < 0) {
        DrawArguments::logExpected(kClass, L"drawPrimitive", L"a stride of at least 0" + which,
                                   std::to_wstring(attribute.strideBytes));
        return false;
    }
    // The joined label is a temporary that lives until the end of this full expression, so its
    // c_str() is valid for the whole call.
    return DrawArguments::arrayGiven(kClass, L"drawPrimitive", attribute.data, (L"data" + which).c_str());
}

} // namespace

void ekHardwareRendererOGL::drawLine(const QBVector3T<float>* const points,
                                     const QBVector4T<float>* const colors, int width)
{
    if (!pointsAndColorsGiven(L"drawLine", points, colors)) {
        return;
    }
    // OpenGL refuses a width of 0 or less with GL_INVALID_VALUE and keeps the width set before.
    glLineWidth(static_cast<float>(width));
    drawColoredArrays(GL_LINES, points, colors, 2);
}

void ekHardwareRendererOGL::drawLine(const QBVector3T<float>* const points, const QBVector4T<float>& color,
                                     int width)
{
    const QBVector4T<float> colors[2] = {color, color};
    // Through the virtual table, so a renderer that overrides the per-vertex form changes both.
    drawLine(points, colors, width);
}

void ekHardwareRendererOGL::drawLines(const QBVector3T<float>* points, const QBVector4T<float>* colors,
                                      int count, int width)
{
    if (!DrawArguments::countToDraw(kClass, L"drawLines", count) ||
        !pointsAndColorsGiven(L"drawLines", points, colors)) {
        return;
    }
    glLineWidth(static_cast<float>(width));
    // A strip joins each point to the one before it, so count points give count - 1 segments: 5
    // points draw 4, and a single point draws nothing.
    drawColoredArrays(GL_LINE_STRIP, points, colors, count);
}

void ekHardwareRendererOGL::drawStippledLine(const QBVector3T<float>* const points,
                                             const QBVector4T<float>* const colors, int factor, int pattern,
                                             int width)
{
    // drawLine checks the same pointers again. Checking here first passes this method's name to
    // the check and returns before stippling is enabled.
    if (!pointsAndColorsGiven(L"drawStippledLine", points, colors)) {
        return;
    }
    glEnable(GL_LINE_STIPPLE);
    // The cast keeps the low 16 bits of the pattern, so 0x1F0F0 becomes 0xF0F0. OpenGL uses bit 0
    // first, repeats each bit factor times and clamps factor to 1 to 256.
    glLineStipple(factor, static_cast<GLushort>(pattern));
    drawLine(points, colors, width);
    glDisable(GL_LINE_STIPPLE);
}

void ekHardwareRendererOGL::drawPoints(const QBVector3T<float>* points, const QBVector4T<float>* colors,
                                       int count, int stride, int size)
{
    if (!DrawArguments::countToDraw(kClass, L"drawPoints", count) ||
        !DrawArguments::arrayGiven(kClass, L"drawPoints", points, L"points")) {
        return;
    }
    // A refused pointer call would leave the array on the pointer it held before.
    if (stride < 0) {
        DrawArguments::logExpected(kClass, L"drawPoints", L"a stride of at least 0", std::to_wstring(stride));
        return;
    }
    glPointSize(static_cast<float>(size));
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, points);
    // Without colours the current colour applies.
    if (colors != nullptr) {
        glEnableClientState(GL_COLOR_ARRAY);
        // One stride serves both arrays. With 0 each is packed by its own size, 12 bytes per
        // position and 16 per colour; interleaved records of a position and a colour would pass
        // 28, with colors pointing 12 bytes after points.
        glColorPointer(4, GL_FLOAT, stride, colors);
    }
    drawClientArrays(GL_POINTS, 0, count);
    if (colors != nullptr) {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

void ekHardwareRendererOGL::drawPrimitive(int type, const QBVector3T<float>* vertices,
                                          std::vector<ekVertexAttribute>& attributes, int count)
{
    if (!DrawArguments::countToDraw(kClass, L"drawPrimitive", count) ||
        !DrawArguments::arrayGiven(kClass, L"drawPrimitive", vertices, L"points")) {
        return;
    }
    GLint maxAttributes = 0;
    // The limit is needed only to check records, so plain geometry skips the query.
    if (!attributes.empty()) {
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttributes);
    }
    // One unusable record cancels the whole draw. This pass is separate from the enabling loop
    // below so that a refusal at a late record leaves no earlier array enabled.
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (!attributeUsable(attributes[i], i, maxAttributes)) {
            return;
        }
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    for (const ekVertexAttribute& attribute : attributes) {
        glEnableVertexAttribArray(attribute.index);
    }
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    for (const ekVertexAttribute& attribute : attributes) {
        // Integer components reach the program as floats: an unsigned byte of 255 arrives as 1.0
        // when normalized is set and as 255.0 when it is not. A program input declared as an
        // integer would need glVertexAttribIPointer instead.
        glVertexAttribPointer(attribute.index, attribute.componentCount, attribute.componentType,
                              attribute.normalized ? GL_TRUE : GL_FALSE, attribute.strideBytes,
                              attribute.data);
    }
    // The type goes to OpenGL as the primitive mode without a check here; a value that is no mode
    // raises GL_INVALID_ENUM and draws nothing.
    drawClientArrays(static_cast<GLenum>(type), 0, count);
    glDisableClientState(GL_VERTEX_ARRAY);
    for (const ekVertexAttribute& attribute : attributes) {
        glDisableVertexAttribArray(attribute.index);
    }
}

void ekHardwareRendererOGL::drawFilledRect(const QBVector3T<float>* const corners,
                                           const QBVector4T<float>* const colors)
{
    if (!pointsAndColorsGiven(L"drawFilledRect", corners, colors)) {
        return;
    }
    // The corners must follow the outline, since the quad's edges run 0-1, 1-2, 2-3 and 3-0. Two
    // swapped neighbours would give a crossed shape.
    drawColoredArrays(GL_QUADS, corners, colors, 4);
}

void ekHardwareRendererOGL::drawFilledRect(const QBVector3T<float>* const corners,
                                           const QBVector4T<float>& color)
{
    // The local array outlives the draw, because the per-vertex form has finished reading it when
    // it returns.
    const QBVector4T<float> colors[4] = {color, color, color, color};
    drawFilledRect(corners, colors);
}

void ekHardwareRendererOGL::drawFilledTriangle(const QBVector3T<float>* const corners,
                                               const QBVector4T<float>* const colors)
{
    if (!pointsAndColorsGiven(L"drawFilledTriangle", corners, colors)) {
        return;
    }
    drawColoredArrays(GL_TRIANGLES, corners, colors, 3);
}

void ekHardwareRendererOGL::drawFilledTriangle(const QBVector3T<float>* const corners,
                                               const QBVector4T<float>& color)
{
    const QBVector4T<float> colors[3] = {color, color, color};
    drawFilledTriangle(corners, colors);
}

void ekHardwareRendererOGL::drawTriangles(const QBVector3T<float>* points, const QBVector4T<float>* colors,
                                          int count)
{
    if (!DrawArguments::countToDraw(kClass, L"drawTriangles", count) ||
        !pointsAndColorsGiven(L"drawTriangles", points, colors)) {
        return;
    }
    // Every three vertices make a separate triangle and OpenGL ignores an incomplete last one: a
    // count of 7 draws two triangles and drops the seventh vertex.
    drawColoredArrays(GL_TRIANGLES, points, colors, count);
}

void ekHardwareRendererOGL::drawQuads(const QBVector3T<float>* points, const QBVector4T<float>* colors,
                                      int count)
{
    if (!DrawArguments::countToDraw(kClass, L"drawQuads", count) ||
        !pointsAndColorsGiven(L"drawQuads", points, colors)) {
        return;
    }
    // The count is in vertices, not quads: 8 draws two quads, and 10 draws the same two because
    // the last 2 vertices do not complete another.
    drawColoredArrays(GL_QUADS, points, colors, count);
}

} // namespace Marvane::Tessaline::SDK::Engine
