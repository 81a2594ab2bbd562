/*
 * Draws a construction grid in the viewport and lets rays hit the plane it lies in. The drawing
 * uses the node's transform, the hit test a separate plane; updateAll rebuilds the transform and
 * derives the plane from it, so it has to run after a move or turn for hits to follow. A hidden
 * grid is neither drawn nor hit, and reset leaves it hidden.
 */
#include <tessaline/core/ekConstructionGrid.h>
#include <tessaline/render/ekHardwareRenderer.h>

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

const QBPlane kGroundPlane(QBVector3T<double>(0.0, 0.0, 1.0), 0.0);

bool positiveNumber(float value)
{
    // NaN fails the comparison, +infinity the finite test.
    return value > 0.0f && std::isfinite(value);
}

} // namespace

ekConstructionGrid::ekConstructionGrid() : m_plane(kGroundPlane)
{
    setNodeClassName(L"ekConstructionGrid");
    setNodeName(L"Construction Grid");
    setSelectionType(2);
    reset();
}

ekConstructionGrid::~ekConstructionGrid() = default;

void ekConstructionGrid::reset()
{
    m_gridWidth = 10.0f;
    m_gridSize = 1.0f;
    m_planeThickness = 0.005f;
    m_clipObjects = true;
    m_plane = kGroundPlane;
    setNodeColor(QBVector4T<float>(0.5f, 1.0f, 0.5f, 1.0f));
    setVisible(false);
}

int ekConstructionGrid::onDrawViewport(const ekCamera*, ekHardwareRenderer* renderer, int)
{
    if (isVisible() && renderer != nullptr && positiveNumber(m_gridWidth) && positiveNumber(m_gridSize)) {
        renderer->drawGrid(m_gridWidth, m_gridSize, getTransform(), getNodeColor());
    }
    return 1;
}

int ekConstructionGrid::onDrawRender(const ekCamera*, ekHardwareRenderer*, int)
{
    return 0;
}

ekSceneNode* ekConstructionGrid::onCopy()
{
    auto* copy = new ekConstructionGrid();
    copy->copyFrom(*this);
    return copy;
}

void ekConstructionGrid::copyFrom(const ekConstructionGrid& source)
{
    // The name comes with the node state: a copied grid keeps it.
    ekSceneNode::copyFrom(source);
    m_gridWidth = source.m_gridWidth;
    m_gridSize = source.m_gridSize;
    m_planeThickness = source.m_planeThickness;
    m_clipObjects = source.m_clipObjects;
    m_plane = source.m_plane;
}

void ekConstructionGrid::updateAll()
{
    buildTransform();
    // The normal is only rotated, since a translation would change its direction; the position
    // enters as a point on the plane. An unrotated grid at z = 2 gives the plane z = 2.
    m_plane = QBPlane(getTransform().rotateOnly(QBVector3T<double>(0.0, 0.0, 1.0)), getTranslation());
}

bool ekConstructionGrid::intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                                       QBVector3T<double>& hit)
{
    if (!isVisible()) {
        return false;
    }
    // The plane has no edges, so a ray can also hit beyond the drawn width.
    return m_plane.intersect(origin, direction, hit);
}

} // namespace Marvane::Tessaline::SDK::Engine
