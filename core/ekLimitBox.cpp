/*
 * Maintains a box of six quads, tests points against it, and moves it to and from project-file
 * records. The constructor builds the mesh through fromBounds, so the box has geometry from the
 * start. Methods that address faces and vertices by index first check hasBoxFaces, and on failure
 * return a neutral result or log and stop. Point tests read the face planes rather than the
 * vertices. Once the coordinate system has changed, a separately held backup copy is saved in
 * place of the live box.
 */
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SceneLoadRecords.h>

#include <common/Math.h>
#include <common/QBPlane.h>
#include <utility/QBLog.h>

#include <cmath>
#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr int kBoxFaces = 6;
constexpr int kBoxCorners = 4;

// The logged count can itself be six, when the check failed on a null face or on one without four
// vertices.
void logMissingFaces(const wchar_t* method, int faceCount)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> ekLimitBox::") + method +
                                        L"(): expected the six quads of a limit box, got " +
                                        std::to_wstring(faceCount) + L" faces",
                                    true);
}

} // namespace

QBBox ekLimitBox::getDefaultBounds()
{
    return QBBox(QBVector3T<double>(-5.0, -5.0, 0.0), QBVector3T<double>(5.0, 5.0, 5.0));
}

ekLimitBox::ekLimitBox(const QBBox& box)
{
    setTransformType(7);
    setSelectionType(2);
    setNodeClassName(L"Default");
    setNodeColor(QBVector4T<float>(0.0f, 0.4f, 0.8f, 0.15f));
    setVisible(false);
    fromBounds(box);
}

ekLimitBox::~ekLimitBox()
{
    clear();
    // The backup is owned by this box; deleting it is harmless when none was made, since deleting
    // null does nothing.
    delete m_backupLimitBox;
}

int ekLimitBox::onDrawViewport(const ekCamera*, ekHardwareRenderer*, int)
{
    return 0;
}

ekSceneNode* ekLimitBox::onCopy()
{
    return nullptr;
}

void ekLimitBox::fromBounds(const QBBox& box)
{
    clear();
    // Clears any earlier rotation or scale, which would otherwise carry over to the box built from
    // the new bounds.
    resetTransforms();
    QBVector3T<double> minimum = box.getMin();
    QBVector3T<double> maximum = box.getMax();
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis is checked separately. A flat or inverted one is replaced by a small extent
        // about its centre: with minimum and maximum both 3, it becomes 3 minus and plus half of
        // kDegenerateExtent. Wider axes are kept as given.
        if (minimum[axis] + kMinExtent >= maximum[axis]) {
            const double centre = (minimum[axis] + maximum[axis]) / 2.0;
            minimum[axis] = centre - kDegenerateExtent / 2.0;
            maximum[axis] = centre + kDegenerateExtent / 2.0;
        }
    }
    const QBVector3T<double> size = maximum - minimum;
    createBox(1, 1, 1, static_cast<float>(size.x), static_cast<float>(size.y), static_cast<float>(size.z));
    // createBox receives sizes only, so the location is applied here as the midpoint. The default
    // bounds give a 10 by 10 by 5 box positioned at (0, 0, 2.5).
    setPosition((minimum + maximum) * 0.5);
    setNodeName(L"Default");
    updateAll();
}

void ekLimitBox::fromVectors(const QBVector3T<double>& position, const QBVector3T<double>& rotation,
                             const QBVector3T<double>& scale)
{
    const auto within = [](const QBVector3T<double>& a, const QBVector3T<double>& b) {
        return Math::equals(a.x, b.x, kPoseTolerance) && Math::equals(a.y, b.y, kPoseTolerance) &&
               Math::equals(a.z, b.z, kPoseTolerance);
    };
    // Returns early only if all nine components match within kPoseTolerance, which spares
    // updateAll for an unchanged pose. Smaller moves are therefore dropped, and the stored pose
    // stays as it was.
    if (within(getTranslation(), position) && within(getRotation(), rotation) && within(getScale(), scale)) {
        return;
    }
    setPosition(position);
    setScale(scale);
    setRotation(rotation);
    updateAll();
}

void ekLimitBox::reset()
{
    setVisible(false);
    setNodeColor(QBVector4T<float>(1.0f, 1.0f, 0.0f, 0.0f));
    // Rebuilding leaves visibility and colour alone, so the two values set above survive this
    // call.
    fromBounds(getDefaultBounds());
}

float ekLimitBox::getHeight() const
{
    // Read every frame by the point drawing: no log line here.
    if (!hasBoxFaces()) {
        return 0.0f;
    }
    const auto& faces = getFaceList();
    // Measures between one corner of face 0 and one of face 1, so the result depends on the face
    // and vertex order that createBox produces; changing that order changes what is measured.
    const QBVector3T<double> bottom(faces[0]->getVertexAt(3)->position);
    const QBVector3T<double> top(faces[1]->getVertexAt(0)->position);
    return static_cast<float>(std::sqrt((top - bottom).squaredLength()));
}

// With ignoreIfHidden set, a hidden box limits nothing and every point passes. Otherwise a point
// must not lie on the positive side of any of the six planes; one exactly on a face gives distance
// 0 and counts as inside.
bool ekLimitBox::pointInBox(const QBVector3T<double>& p, bool ignoreIfHidden) const
{
    if (!isVisible() && ignoreIfHidden) {
        return true;
    }
    // Asked per point: no log line here.
    if (!hasBoxFaces()) {
        return false;
    }
    for (const ekFace* face : getFaceList()) {
        if (face->getPlane().distanceToPlane(p, true) > 0.0) {
            return false;
        }
    }
    return true;
}

// Overwrites the corners of the existing mesh instead of building a new one, so the six quads must
// already be there. If they aren't, the box keeps its visibility, name and geometry.
void ekLimitBox::onLoad(const LimitBoxNode& node)
{
    if (!hasBoxFaces()) {
        logMissingFaces(L"onLoad", static_cast<int>(getFaceList().size()));
        return;
    }
    const auto& faces = getFaceList();
    for (int i = 0; i < kBoxFaces; ++i) {
        for (int j = 0; j < kBoxCorners; ++j) {
            faces[static_cast<std::size_t>(i)]->getVertexAt(j)->position =
                node.faces[static_cast<std::size_t>(i)].vertices[static_cast<std::size_t>(j)];
        }
    }
    setVisible(node.visible);
    setNodeName(node.nodeName);
    m_firstTime = node.firstTime;
    updateAll();
}

void ekLimitBox::onSave(CqmpLimitBoxes* element) const
{
    if (element == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> ekLimitBox::onSave(): expected a LimitBoxes element, got null", true);
        return;
    }
    // After a change of coordinate system the live box is in the new system; the file keeps the
    // box as it was before, held by the backup. Without a backup there is nothing to write.
    const ekLimitBox* source = getCoordinateSystemChanged() ? m_backupLimitBox : this;
    if (source == nullptr) {
        return;
    }
    if (!source->hasBoxFaces()) {
        logMissingFaces(L"onSave", static_cast<int>(source->getFaceList().size()));
        return;
    }
    try {
        // The element is added before its faces are filled in, so if memory runs out midway, what
        // was already added stays in the parent.
        CqmpLimitBox* box = element->addLimitBox();
        box->setVisible(source->isVisible() ? 1 : 0);
        box->setNodeName(source->getNodeName());
        box->setFirstTime(source->m_firstTime ? 1 : 0);
        for (ekFace* face : source->getFaceList()) {
            CqmpFace* faceElement = box->addFace();
            for (int j = 0; j < kBoxCorners; ++j) {
                const QBVector3T<float>& corner = face->getVertexAt(j)->position;
                CqmpVertex* vertex = faceElement->addVertex();
                vertex->setX(static_cast<double>(corner.x));
                vertex->setY(static_cast<double>(corner.y));
                vertex->setZ(static_cast<double>(corner.z));
            }
        }
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(
            L"Error --> ekLimitBox::onSave(): out of memory; the limit box was saved incompletely", true);
    }
}

// Copies into existing geometry, so both boxes need six quads. The checks come before the first
// assignment, which means a rejected source leaves this box unchanged. m_backupLimitBox isn't
// assigned here, as each box deletes its own.
void ekLimitBox::copyFrom(ekLimitBox* source)
{
    if (source == nullptr) {
        QBLog::getLogFile()->addMessage(L"Error --> ekLimitBox::copyFrom(): expected a limit box, got null",
                                        true);
        return;
    }
    if (source == this) {
        return;
    }
    if (!hasBoxFaces() || !source->hasBoxFaces()) {
        // Reports the count of the box that failed: the source if this one is intact, otherwise
        // this one, even when both are bad.
        logMissingFaces(L"copyFrom", static_cast<int>((hasBoxFaces() ? source : this)->getFaceList().size()));
        return;
    }
    // The node fields include the visibility, the name and the coordinate-system flag.
    ekSceneNode::copyFrom(*source);
    m_firstTime = source->m_firstTime;
    m_showBackFacingPolygons = source->m_showBackFacingPolygons;
    m_originalBoundingBox = source->m_originalBoundingBox;
    const auto& faces = getFaceList();
    const auto& sourceFaces = source->getFaceList();
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (int j = 0; j < kBoxCorners; ++j) {
            faces[i]->getVertexAt(j)->copyVertInfo(sourceFaces[i]->getVertexAt(j));
        }
        // The plane must follow the copied vertices, because pointInBox tests against it.
        faces[i]->calculatePlane();
    }
}

void ekLimitBox::backupLimitBox()
{
    delete m_backupLimitBox;
    // Nulled before the allocation below, so that if it throws, the destructor doesn't delete the
    // old backup a second time.
    m_backupLimitBox = nullptr;
    // Starts from the default bounds only to obtain six quads for copyFrom to fill; their
    // positions are then overwritten.
    auto* backup = new ekLimitBox(getDefaultBounds());
    backup->copyFrom(this);
    m_backupLimitBox = backup;
}

// Guards the fixed indexing elsewhere: exactly six faces, none null, each with exactly four
// vertices. It checks structure only, not whether the corners form a proper box.
bool ekLimitBox::hasBoxFaces() const
{
    const auto& faces = getFaceList();
    if (faces.size() != static_cast<std::size_t>(kBoxFaces)) {
        return false;
    }
    for (const ekFace* face : faces) {
        if (face == nullptr || face->getNumVerts() != kBoxCorners) {
            return false;
        }
    }
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
