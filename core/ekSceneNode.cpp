/*
 * Holds the placement, flags and names shared by scene nodes and turns the placement into
 * transforms. The setters store position, rotation and scale, and buildTransform must run before
 * m_transform reflects them. It also keeps the inverse of the previous transform, which ekMesh
 * uses to carry its corners to the new pose. Ray and frustum tests work on the bounding box as it
 * stands, so the box has to be brought up to date first.
 */
#include "core/internal/AngleWrap.h"
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/core/ekSceneNode.h>

#include <common/Math.h>
#include <common/QBPlane.h>
#include <common/QBRotationMatrix.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Marvane::Tessaline::SDK::Engine {

ekSceneNode::ekSceneNode()
    : m_selectionColor(static_cast<float>(Math::random(0.2, 0.8)), static_cast<float>(Math::random(0.2, 0.8)),
                       static_cast<float>(Math::random(0.2, 0.8)), 1.0f)
{
}

// A node made this way starts hidden and with zero scale, so the ray and frustum tests reject it
// until setVisible(true) is called.
ekSceneNode::ekSceneNode(ekSceneNode* parent)
    : m_scale(0.0, 0.0, 0.0), m_parent(parent), m_visible(false), m_drawMode(0)
{
}

// The base class part is copied separately because copyFrom handles only the members of this
// class.
ekSceneNode::ekSceneNode(const ekSceneNode& other) : QBVisibleItem(other)
{
    copyFrom(other);
}

ekSceneNode& ekSceneNode::operator=(const ekSceneNode& other)
{
    if (this != &other) {
        QBVisibleItem::operator=(other);
        copyFrom(other);
    }
    return *this;
}

ekSceneNode::~ekSceneNode() = default;

bool ekSceneNode::isVisible() const
{
    return m_visible;
}

void ekSceneNode::setVisible(bool visible)
{
    m_visible = visible;
}

// Each axis is raised to kMinScale on its own. A zero axis would flatten the node and leave a
// matrix without an inverse, which buildTransform needs. storePlacement does not apply this limit.
void ekSceneNode::setScale(const QBVector3T<double>& scale)
{
    const auto atLeastMin = [](double s) { return s < kMinScale ? kMinScale : s; };
    m_scale = QBVector3T<double>(atLeastMin(scale.x), atLeastMin(scale.y), atLeastMin(scale.z));
}

// Whole turns in the argument are dropped by the wrap; turns are counted by comparing the previous
// and next wrapped angles. With one turn counted and a next angle of 10, the stored rotation is
// 370.
void ekSceneNode::setRotation(const QBVector3T<double>& rotationDegrees)
{
    for (int axis = 0; axis < 3; ++axis) {
        const double previous = internal::wrapDegrees(m_rotation[axis]);
        const double next = internal::wrapDegrees(rotationDegrees[axis]);
        m_revolutions[axis] += internal::turnStep(previous, next);
        m_previousRotation[axis] = previous;
        m_rotation[axis] = m_revolutions[axis] * 360.0 + next;
    }
}

// Keeps the translation in step at once: position (1, 2, 3) under an additional shift of (10, 0,
// 0) gives (11, 2, 3). The full transform waits for buildTransform.
void ekSceneNode::setPosition(const QBVector3T<double>& position)
{
    m_position = position;
    m_translation = m_additionalTransform * position;
}

// Stores the values exactly as given, where setRotation would drop whole turns. An angle of 370 is
// kept, with one revolution and a wrapped angle of 10 recorded, so a later setRotation counts on
// from there.
void ekSceneNode::storePlacement(const QBVector3T<double>& position,
                                 const QBVector3T<double>& rotationDegrees, const QBVector3T<double>& scale)
{
    setPosition(position);
    m_scale = scale;
    for (int axis = 0; axis < 3; ++axis) {
        const double angle = rotationDegrees[axis];
        const double wrapped = internal::wrapDegrees(angle);
        // angle = turns x 360 + wrapped; a count beyond int (an angle of some 10^11 degrees) is
        // held at int's end.
        const double turns = std::round((angle - wrapped) / 360.0);
        const double limit = static_cast<double>(std::numeric_limits<int>::max());
        // Converting a non-finite or too large double to int is undefined, so a non-finite count
        // becomes 0 and the rest is clamped first.
        m_revolutions[axis] = static_cast<int>(std::clamp(std::isfinite(turns) ? turns : 0.0, -limit, limit));
        m_previousRotation[axis] = wrapped;
        m_rotation[axis] = angle;
    }
}

void ekSceneNode::setSelected(bool selected)
{
    m_selected = selected;
}

bool ekSceneNode::isSelected() const
{
    return m_selected;
}

bool ekSceneNode::intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                                QBVector3T<double>& hit)
{
    if (!m_visible) {
        return false;
    }
    // The hit lies on a side of the real box, where rounding can put it just outside. Checking it
    // against a slightly larger copy accepts it, while m_boundingBox itself stays unchanged.
    QBBox grown = m_boundingBox;
    grown.expand(kRayBoxTolerance);
    if (grown.isEmpty()) {
        return false;
    }
    // The sides are taken in their fixed order and the first that passes wins, even when a later
    // side lies nearer the origin: callers rely on the order, not on the depth.
    for (int side = 0; side < 6; ++side) {
        if (m_boundingBox.getSide(side).intersect(origin, direction, hit) && grown.pointInBox(hit)) {
            return true;
        }
    }
    return false;
}

void ekSceneNode::updateFrame()
{
}

// A hidden node answers 0 before the camera is looked at, so a null camera is logged only for
// visible nodes.
int ekSceneNode::isInCameraFrustum(const ekCamera* camera) const
{
    if (!m_visible) {
        return 0;
    }
    if (camera == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> ekSceneNode::isInCameraFrustum(): expected a camera, got null", true);
        return 0;
    }
    return camera->getFrustum().BoxInfrustumLazy(m_boundingBox) ? 1 : 0;
}

int ekSceneNode::getNumFaces()
{
    return 0;
}

ekFace* ekSceneNode::getFaceAt(int)
{
    return nullptr;
}

// The translation follows immediately, but m_transform changes only with the next buildTransform.
void ekSceneNode::setAdditionalTransform(const QBTransform& transform)
{
    m_additionalTransform = transform;
    m_translation = transform * m_position;
}

// Geometry has to be moved after each call: a second call replaces the stored inverse, and the
// pose the geometry is still in would be lost. The additional transform is the outermost, applied
// after scale, rotation and position.
void ekSceneNode::buildTransform()
{
    // The inverse is taken before the rebuild, so a derived class can carry world-space geometry
    // from the old placement to the new one (transform * (inverse transform * v)).
    m_invTransform = m_transform.getInverse();
    const QBRotationMatrix rotationScale(m_rotation, m_scale);
    m_transform = m_additionalTransform * QBTransform(rotationScale, m_position);
    m_translation = m_additionalTransform * m_position;
}

// Gives the placement relative to the origin passed in, without the additional transform: position
// (1000, 0, 0) seen from (990, 0, 0) becomes (10, 0, 0).
QBTransform ekSceneNode::getRealTransform(const QBVector3T<double>& origin) const
{
    return QBTransform(QBRotationMatrix(m_rotation, m_scale), m_position - origin);
}

void ekSceneNode::resetTransforms()
{
    m_position = QBVector3T<double>();
    m_scale = QBVector3T<double>(1.0, 1.0, 1.0);
    m_rotation = QBVector3T<double>();
    m_transform = QBTransform();
    m_invTransform = QBTransform();
    m_additionalTransform = QBTransform();
}

// Keeps the pointer, not the data, so the block must outlive its use through the node.
void ekSceneNode::setUserData(void* data, int sizeBytes)
{
    m_userData = data;
    m_userDataSize = sizeBytes;
}

// Pointers such as the parent and the user data are copied as pointers, so both nodes refer to the
// same objects afterwards.
void ekSceneNode::copyFrom(const ekSceneNode& other)
{
    if (this == &other) {
        return;
    }
    m_coordinateSystemChanged = other.m_coordinateSystemChanged;
    m_coordinateSystem = other.m_coordinateSystem;
    m_scale = other.m_scale;
    m_rotation = other.m_rotation;
    m_position = other.m_position;
    m_translation = other.m_translation;
    m_nodeColor = other.m_nodeColor;
    m_boundingBox = other.m_boundingBox;
    m_transform = other.m_transform;
    m_invTransform = other.m_invTransform;
    m_additionalTransform = other.m_additionalTransform;
    m_parent = other.m_parent;
    m_transformType = other.m_transformType;
    m_selectionType = other.m_selectionType;
    m_selected = other.m_selected;
    m_hovered = other.m_hovered;
    m_userData = other.m_userData;
    m_userDataSize = other.m_userDataSize;
    m_selectionColor = other.m_selectionColor;
    m_processed = other.m_processed;
    m_visible = other.m_visible;
    m_dirty = other.m_dirty;
    m_registered = other.m_registered;
    m_frozen = other.m_frozen;
    m_drawMode = other.m_drawMode;
    m_nodeName = other.m_nodeName;
    m_nodeClassName = other.m_nodeClassName;
    m_groupName = other.m_groupName;
    m_distanceFromCam = other.m_distanceFromCam;
    m_refCount = other.m_refCount;
    // The revolution counts must travel with the rotation, because setRotation adds them to the
    // next wrapped angle.
    for (int axis = 0; axis < 3; ++axis) {
        m_revolutions[axis] = other.m_revolutions[axis];
    }
    m_previousRotation = other.m_previousRotation;
}

} // namespace Marvane::Tessaline::SDK::Engine
