/*
 * Draws circles, lines, polygons and gizmo solids through OpenGL's fixed-function pipeline. Shapes
 * other than the cylinder end in drawColoredArrays, which points GL at their positions and colours
 * and issues the batch through drawClientArrays; the cylinder goes through GLU. Solids are built
 * in a local frame and placed with the matrix stack, each push matched by a pop before return.
 * Polygons and solids set the blend factors, but only the cylinder and the sphere switch blending
 * on, and they leave it off afterwards.
 */
#include "render/gl/ClientArrayDraw.h"
#include "render/gl/DrawArgumentChecks.h"
#include "render/gl/GL.h"
#include <tessaline/render/EngineShapeRender.h>

#include <common/Math.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr const wchar_t* kClass = L"EngineShapeRender";
constexpr float kPi = EngineShapeRender::kPi;
constexpr float kDegreesPerRadian = 180.0f / kPi;
const QBVector4T<float> kGizmoYellow(1.0f, 1.0f, 0.0f, 0.5f);

// Sets the factors only: with gizmo yellow's alpha of 0.5, half the source is added to half of
// what is already there, provided GL_BLEND is enabled.
void setTranslucentBlending()
{
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Stride 0 tells GL that the entries are tightly packed, so the vector types must be exactly three
// and four floats. The pointers count as memory addresses only while no GL_ARRAY_BUFFER is bound.
// GL reads the arrays during the draw, so a caller's local arrays need to live only until this
// returns.
void drawColoredArrays(GLenum mode, const QBVector3T<float>* points, const QBVector4T<float>* colors,
                       GLsizei count)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, points);
    glColorPointer(4, GL_FLOAT, 0, colors);
    drawClientArrays(mode, 0, count);
    // Both arrays are switched off so that a later draw does not read through pointers to memory
    // that is gone.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// One quad in gizmo yellow, as a polygon of its four corners.
void drawYellowQuad(const QBVector3T<float> (&corners)[4])
{
    const QBVector4T<float> colors[4] = {kGizmoYellow, kGizmoYellow, kGizmoYellow, kGizmoYellow};
    drawColoredArrays(GL_POLYGON, corners, colors, 4);
}

// Turns the current matrix so that local z runs along `axis`: by acos(n.z) about
// (0, 0, 1) x n = (-n.y, n.x, 0), n the axis normalised; not at all when n is within about 8
// degrees of +z. Straight down -z the cross product vanishes, and any horizontal axis serves:
// half a turn about x. A zero (or not finite) axis has no direction and turns nothing.
void orientToAxis(const QBVector3T<float>& axis)
{
    const double length =
        std::sqrt(static_cast<double>(axis.x) * axis.x + static_cast<double>(axis.y) * axis.y +
                  static_cast<double>(axis.z) * axis.z);
    // Written as a negated comparison so that a NaN length is refused along with zero.
    if (!(length > 0.0) || !std::isfinite(length)) {
        return;
    }
    const QBVector3T<float> n(static_cast<float>(axis.x / length), static_cast<float>(axis.y / length),
                              static_cast<float>(axis.z / length));
    if (n.z >= 0.99f) {
        return;
    }
    // Rounding can leave n.z a hair below -1, where acos gives NaN, hence the clamp.
    const float degrees = std::acos(std::max(n.z, -1.0f)) * kDegreesPerRadian;
    const double crossLength = std::sqrt(static_cast<double>(n.y) * n.y + static_cast<double>(n.x) * n.x);
    if (crossLength > 0.0) {
        // For the axis (1, 0, 0), n.z is 0 and the turn is 90 degrees about (0, 1, 0), which
        // carries z onto x.
        glRotatef(degrees, static_cast<float>(-n.y / crossLength), static_cast<float>(n.x / crossLength),
                  0.0f);
    } else {
        glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
    }
}

} // namespace

void EngineShapeRender::drawCircle(float radius, const QBVector3T<float>& center,
                                   const QBVector3T<float>& axis, const QBVector4T<float>& color,
                                   int segments)
{
    if (!DrawArguments::segmentsToDraw(kClass, L"drawCircle", segments)) {
        return;
    }
    // One extra point closes the strip: 4 segments take 5 points, the last a copy of the first.
    const std::size_t count = static_cast<std::size_t>(segments) + 1;
    std::vector<QBVector3T<float>> positions;
    std::vector<QBVector4T<float>> colors;
    if (!DrawArguments::allocate(kClass, L"drawCircle", positions, count) ||
        !DrawArguments::allocate(kClass, L"drawCircle", colors, count)) {
        return;
    }
    Math::generateCircle(axis, radius, positions.data(), segments);
    // Copied before the centre is added, so the closing point is shifted once like the others and
    // lands exactly on the first.
    positions[count - 1] = positions[0];
    for (QBVector3T<float>& position : positions) {
        position += center;
    }
    std::fill(colors.begin(), colors.end(), color);
    // The line width is GL state that drawLines may have left at another value.
    glLineWidth(1.0f);
    drawColoredArrays(GL_LINE_STRIP, positions.data(), colors.data(), segments + 1);
}

void EngineShapeRender::drawLines(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count,
                                  int width)
{
    if (!DrawArguments::countToDraw(kClass, L"drawLines", count) ||
        !DrawArguments::arrayGiven(kClass, L"drawLines", points, L"points") ||
        !DrawArguments::arrayGiven(kClass, L"drawLines", colors, L"colours")) {
        return;
    }
    glLineWidth(static_cast<float>(width));
    drawColoredArrays(GL_LINE_STRIP, points, colors, count);
}

void EngineShapeRender::drawCylinder(float radius, float height, const QBVector3T<float>& position,
                                     float azimuth, float tilt)
{
    // The attribute stack is meant to bring the current colour back, but Mesa does not always
    // restore it from there: it is set again from this copy.
    GLfloat savedColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glGetFloatv(GL_CURRENT_COLOR, savedColor);

    glPushMatrix();
    glPushAttrib(GL_CURRENT_BIT);
    // Vertices meet these matrices in reverse: the cylinder is first centred on the origin, then
    // tilted about its middle, then moved to its position.
    glTranslatef(position.x, position.y, position.z);
    // The turn axis lies a quarter turn past the azimuth, so the top leans towards the azimuth: 0
    // with a tilt of pi / 2 turns about (0, 1, 0) and lays the cylinder along +x.
    const float tiltDirection = kPi * 0.5f + azimuth;
    glRotatef(tilt * kDegreesPerRadian, std::cos(tiltDirection), std::sin(tiltDirection), 0.0f);
    // GLU builds the cylinder from z = 0 up: move it down by half so it is centred on `position`.
    glTranslatef(0.0f, 0.0f, height * -0.5f);
    GLUquadric* quadric = gluNewQuadric();
    if (quadric != nullptr) {
        gluQuadricNormals(quadric, GLU_SMOOTH);
        setTranslucentBlending();
        glEnable(GL_BLEND);
        glColor4f(kGizmoYellow.x, kGizmoYellow.y, kGizmoYellow.z, kGizmoYellow.w);
        gluCylinder(quadric, radius, radius, height, 50, 50);
        gluDeleteQuadric(quadric);
    } else {
        DrawArguments::logExpected(kClass, L"drawCylinder", L"a GLU quadric", L"none");
    }
    glPopAttrib();
    glColor4fv(savedColor);
    glPopMatrix();
    glDisable(GL_BLEND);
}

void EngineShapeRender::drawPolygon(const QBVector3T<float>* points, const QBVector4T<float>* colors,
                                    int count)
{
    if (!DrawArguments::countToDraw(kClass, L"drawPolygon", count) ||
        !DrawArguments::arrayGiven(kClass, L"drawPolygon", points, L"points") ||
        !DrawArguments::arrayGiven(kClass, L"drawPolygon", colors, L"colours")) {
        return;
    }
    setTranslucentBlending();
    drawColoredArrays(GL_POLYGON, points, colors, count);
}

void EngineShapeRender::drawPolygon(const QBVector3T<float>* points, const QBVector4T<float>& color,
                                    int count)
{
    std::vector<QBVector4T<float>> colors;
    // A negative count has to be refused before the cast, which would turn it into a huge size. A
    // null points array is caught by the overload called at the end.
    if (!DrawArguments::countToDraw(kClass, L"drawPolygon", count) ||
        !DrawArguments::allocate(kClass, L"drawPolygon", colors, static_cast<std::size_t>(count))) {
        return;
    }
    std::fill(colors.begin(), colors.end(), color);
    drawPolygon(points, colors.data(), count);
}

void EngineShapeRender::drawTorus(const QBVector3T<float>& center, const QBVector3T<float>& axis,
                                  float majorRadius, float minorRadius)
{
    constexpr int kBands = 15;
    constexpr int kSteps = 30;
    // Each of the 31 steps adds a pair of vertices, 62 in all; step 30 repeats step 0 to close the
    // ring.
    constexpr int kStripVertices = 2 * (kSteps + 1);
    constexpr float kTwoPi = 2.0f * kPi;

    setTranslucentBlending();
    glPushMatrix();
    glTranslatef(center.x, center.y, center.z);
    orientToAxis(axis);
    QBVector3T<float> positions[kStripVertices];
    QBVector4T<float> colors[kStripVertices];
    std::fill(std::begin(colors), std::end(colors), kGizmoYellow);
    // Band j runs around the ring between the tube angles of j and j + 1, each taken half a step
    // on, so the seams fall between the bands' edges.
    for (int j = 0; j < kBands; ++j) {
        int next = 0;
        for (int i = 0; i <= kSteps; ++i) {
            for (int k = 1; k >= 0; --k) {
                // The remainder gives step 30 an angle of exactly 0, so the ends meet without a
                // rounding gap.
                const float u = static_cast<float>(i % kSteps) * kTwoPi / static_cast<float>(kSteps);
                // Tube angles are 24 degrees apart. In band 0, k = 1 gives 36 degrees and k = 0
                // gives 12; in band 14, k = 1 wraps round to 12 and closes the tube.
                const float v =
                    (static_cast<float>((j + k) % kBands) + 0.5f) * kTwoPi / static_cast<float>(kBands);
                const float ring = majorRadius + minorRadius * std::cos(v);
                positions[next++] =
                    QBVector3T<float>(std::cos(u) * ring, std::sin(u) * ring, minorRadius * std::sin(v));
            }
        }
        drawColoredArrays(GL_QUAD_STRIP, positions, colors, kStripVertices);
    }
    glPopMatrix();
}

void EngineShapeRender::drawCone(const QBVector3T<float>& apex, const QBVector3T<float>& axis,
                                 float nearRadius, float farRadius, float halfAngle)
{
    // The factors 0.04 and 0.02 below are 2 / kSectors and 1 / kBands written out, so a change to
    // either count needs its factor changed too.
    constexpr int kBands = 50;
    constexpr int kSectors = 50;

    // The cut radii sit at local z = -radius / tan: without a finite, non-zero tangent the cone
    // has no finite geometry.
    const float slope = std::tan(halfAngle);
    if (slope == 0.0f || !std::isfinite(slope)) {
        return;
    }
    setTranslucentBlending();
    glPushMatrix();
    glTranslatef(apex.x, apex.y, apex.z);
    orientToAxis(axis);
    // The bands start at the far radius and work towards the near one. With far 10, near 5 and
    // slope 1, z starts at -10 from the apex, each band rises and narrows by 0.1, and the fiftieth
    // ends at z = -5 with radius 5.
    glTranslatef(0.0f, 0.0f, -farRadius / slope);
    const float angleStep = kPi * 0.04f;
    const float radiusStep = (farRadius - nearRadius) / static_cast<float>(kBands);
    const float heightStep = (farRadius - nearRadius) / slope * 0.02f;
    for (int i = 0; i < kBands; ++i) {
        const float z0 = static_cast<float>(i) * heightStep;
        const float z1 = z0 + heightStep;
        const float r0 = farRadius - static_cast<float>(i) * radiusStep;
        const float r1 = r0 - radiusStep;
        for (int j = 0; j < kSectors; ++j) {
            const float a0 = static_cast<float>(j) * angleStep;
            const float a1 = a0 + angleStep;
            const QBVector3T<float> corners[4] = {
                {r1 * std::cos(a0), r1 * std::sin(a0), z1},
                {r0 * std::cos(a0), r0 * std::sin(a0), z0},
                {r0 * std::cos(a1), r0 * std::sin(a1), z0},
                {r1 * std::cos(a1), r1 * std::sin(a1), z1},
            };
            drawYellowQuad(corners);
        }
    }
    glPopMatrix();
}

void EngineShapeRender::drawSphere(const QBVector3T<float>& center, float radius,
                                   const QBVector4T<float>& color, int stacks, int slices)
{
    setTranslucentBlending();
    glEnable(GL_BLEND);
    glPushMatrix();
    glTranslatef(center.x, center.y, center.z);
    // The corners below lie on a unit sphere; this scale alone gives them the radius.
    glScalef(radius, radius, radius);
    // This test comes after the matrix push and the blend enable, so its early return has to undo
    // both. It also keeps the steps below from dividing by zero.
    if (stacks < 1 || slices < 1) {
        glPopMatrix();
        glDisable(GL_BLEND);
        return;
    }
    const float latitudeStep = kPi / static_cast<float>(stacks);
    const float longitudeStep = 2.0f * kPi / static_cast<float>(slices);
    const QBVector4T<float> colors[4] = {color, color, color, color};
    // Latitude runs from pole to pole: 2 stacks give edges at -90, 0 and 90 degrees. In a stack
    // that touches a pole, two corners of each quad all but coincide, leaving a triangle.
    float phi0 = -kPi / 2.0f;
    for (int stack = 0; stack < stacks; ++stack) {
        const float phi1 = phi0 + latitudeStep;
        float lambda0 = 0.0f;
        for (int slice = 0; slice < slices; ++slice) {
            const float lambda1 = lambda0 + longitudeStep;
            const QBVector3T<float> corners[4] = {
                {std::cos(phi0) * std::cos(lambda0), std::cos(phi0) * std::sin(lambda0), std::sin(phi0)},
                {std::cos(phi0) * std::cos(lambda1), std::cos(phi0) * std::sin(lambda1), std::sin(phi0)},
                {std::cos(phi1) * std::cos(lambda1), std::cos(phi1) * std::sin(lambda1), std::sin(phi1)},
                {std::cos(phi1) * std::cos(lambda0), std::cos(phi1) * std::sin(lambda0), std::sin(phi1)},
            };
            drawColoredArrays(GL_POLYGON, corners, colors, 4);
            // Carrying the angle over gives the next quad exactly the same edge, so no crack opens
            // between neighbours.
            lambda0 = lambda1;
        }
        phi0 = phi1;
    }
    glPopMatrix();
    glDisable(GL_BLEND);
}

} // namespace Marvane::Tessaline::SDK::Engine
