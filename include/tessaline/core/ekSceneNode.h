#pragma once

// The base of every object the engine places in the world: cameras, meshes, the limit box, the
// construction grid, lights, scans and the legacy octree. It gives them one placement model
// (scale, rotation in degrees counting whole turns, position, and an additional transform the
// project puts in front), one bounding box, the interaction flags and masks, colours, names, user
// data, a reference count and the name of a coordinate system, and it fixes the virtual
// operations through which the scene is drawn, copied, updated and ray-tested.
//
// The setters of scale, rotation and position only store values; a derived class's updateAll
// rebuilds its transform (buildTransform) and then its own geometry and bounds. The reference
// count, the registered flag and the user data are the host's bookkeeping: nothing here acts on
// them. Host thread only.

#include <tessaline/Export.h>
#include <tessaline/core/QBVisibleItem.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class ekCamera;
class ekFace;
class ekHardwareRenderer;

class TESSALINE_ENGINE_API ekSceneNode : public virtual Marvane::Orvalis::Project::QBVisibleItem {
public:
    // Scale components below this are stored as it, so no transform loses an axis.
    static constexpr double kMinScale = 0.0001;
    // How far intersectsRay grows the box for its containment test, so that hits on the sides
    // are not lost to rounding.
    static constexpr double kRayBoxTolerance = 0.01;

    // Visible, scale (1, 1, 1), identity transforms, class name "ekSceneNode" and a selection
    // colour whose red, green and blue are drawn from [0.2, 0.8), alpha 1.
    ekSceneNode();
    // A child-to-be: stores the parent, starts with scale (0, 0, 0), hidden, draw mode 0 and a
    // default (zero) selection colour; everything else as the default constructor sets it.
    explicit ekSceneNode(ekSceneNode* parent);
    // Copies as copyFrom does: every member except the children.
    ekSceneNode(const ekSceneNode& other);
    ekSceneNode& operator=(const ekSceneNode& other);
    ~ekSceneNode() override;

    // The node keeps the flag the project-level interface asks about.
    bool isVisible() const override;
    void setVisible(bool visible) override;

    // The node's own virtual operations, in this order.
    // Each component below kMinScale (negative ones too) is stored as kMinScale.
    virtual void setScale(const QBVector3T<double>& scale);
    // Stores the angles (degrees) counting whole turns per axis; see getRevolutionX.
    virtual void setRotation(const QBVector3T<double>& rotationDegrees);
    // Position := p; translation := additional transform * p.
    virtual void setPosition(const QBVector3T<double>& position);
    virtual void setSelected(bool selected);
    virtual bool isSelected() const;
    virtual int onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) = 0;
    virtual int onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) = 0;
    // A new node (owned by the caller) made by the derived class's constructor and copyFrom, or
    // null when the node cannot be copied.
    virtual ekSceneNode* onCopy() = 0;
    // Rebuilds the transform, then the derived class's geometry and bounds.
    virtual void updateAll() = 0;
    // The box test: false when hidden or when the box is empty; otherwise the first side of the
    // box in QBBox::getSide order (not the nearest) whose plane the ray meets within the box
    // grown by kRayBoxTolerance. `hit` holds the last meeting point computed.
    virtual bool intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                               QBVector3T<double>& hit);
    // Nothing to advance here.
    virtual void updateFrame();
    // 0 when hidden (or without a camera), else 1 when the camera's frustum lazily holds the
    // bounding box (ekFrustum::BoxInfrustumLazy) and 0 when not.
    virtual int isInCameraFrustum(const ekCamera* camera) const;
    // The base has no faces: 0 and null.
    virtual int getNumFaces();
    virtual ekFace* getFaceAt(int index);

    // Placement.
    const QBVector3T<double>& getScale() const { return m_scale; }
    // The stored angles: turns * 360 plus the angle wrapped into [0, 360).
    const QBVector3T<double>& getRotation() const { return m_rotation; }
    const QBVector3T<double>& getPosition() const { return m_position; }
    // The position carried through the additional transform.
    const QBVector3T<double>& getTranslation() const { return m_translation; }
    const QBTransform& getTransform() const { return m_transform; }
    // After buildTransform: the inverse of the transform as it stood before that call.
    const QBTransform& getInvTransform() const { return m_invTransform; }
    void setInvTransform(const QBTransform& inverse) { m_invTransform = inverse; }
    const QBTransform& getAdditionalTransform() const { return m_additionalTransform; }
    // Additional transform := t; translation := t * position. The transform is not rebuilt.
    void setAdditionalTransform(const QBTransform& transform);
    // Inverse transform := inverse of the current transform; transform := additional transform *
    // [R(rotation, scale), position]; translation := additional transform * position. A derived
    // class with geometry in world coordinates moves each point v to
    // getTransform() * (getInvTransform() * v) afterwards.
    void buildTransform();
    // The node's own transform without the additional one, relative to `origin`.
    QBTransform getRealTransform(const QBVector3T<double>& origin) const;
    // Position (0, 0, 0), scale (1, 1, 1), rotation (0, 0, 0), all three transforms identity; the
    // translation, the turn counts and the previous rotation stay.
    void resetTransforms();
    // Whole turns counted by setRotation about x, y and z.
    int getRevolutionX() const { return m_revolutions[0]; }
    int getRevolutionY() const { return m_revolutions[1]; }
    int getRevolutionZ() const { return m_revolutions[2]; }
    // The rotation before the last setRotation, wrapped into [0, 360).
    const QBVector3T<double>& getPreviousRotation() const { return m_previousRotation; }
    QBBox& getBoundingBox() { return m_boundingBox; }
    const QBBox& getBoundingBox() const { return m_boundingBox; }
    void setBounds(const QBBox& bounds) { m_boundingBox = bounds; }

    // Masks of the operations the host may apply (derived classes set them).
    void setTransformType(int mask) { m_transformType = mask; }
    void addTransformType(int mask) { m_transformType |= mask; }
    int isTransformAllowed(int mask) const { return m_transformType & mask; }
    int getTransformType() const { return m_transformType; }
    void setSelectionType(int mask) { m_selectionType = mask; }
    void addSelectionType(int mask) { m_selectionType |= mask; }
    int isSelectionAllowed(int mask) const { return m_selectionType & mask; }
    int getSelectionType() const { return m_selectionType; }

    // Flags and data.
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered) { m_hovered = hovered; }
    bool isProcessed() const { return m_processed; }
    void setProcessed(bool processed) { m_processed = processed; }
    bool getDirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    bool getRegistered() const { return m_registered; }
    void setRegistered(bool registered) { m_registered = registered; }
    bool isFrozen() const { return m_frozen; }
    void setFrozen(bool frozen) { m_frozen = frozen; }
    int getDrawMode() const { return m_drawMode; }
    void setDrawMode(int mode) { m_drawMode = mode; }
    float getDistanceFromCam() const { return m_distanceFromCam; }
    void setDistanceFromCam(float distance) { m_distanceFromCam = distance; }
    // The host's pointer and its size in bytes, carried only.
    void setUserData(void* data, int sizeBytes);
    void* getUserData() const { return m_userData; }
    int getNumBytes() const { return m_userDataSize; }
    const QBVector4T<float>& getSelectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QBVector4T<float>& color) { m_selectionColor = color; }
    const QBVector4T<float>& getNodeColor() const { return m_nodeColor; }
    void setNodeColor(const QBVector4T<float>& color) { m_nodeColor = color; }

    // Names, copied in and kept by the node.
    const std::wstring& getNodeName() const { return m_nodeName; }
    void setNodeName(const std::wstring& name) { m_nodeName = name; }
    const std::wstring& getGroupName() const { return m_groupName; }
    void setGroupName(const std::wstring& name) { m_groupName = name; }
    const std::wstring& getNodeClassName() const { return m_nodeClassName; }
    void setCoordinateSystem(const std::wstring& name) { m_coordinateSystem = name; }
    std::wstring getCoordinateSystem() const { return m_coordinateSystem; }
    void setCoordinateSystemChanged(bool changed) { m_coordinateSystemChanged = changed; }
    bool getCoordinateSystemChanged() const { return m_coordinateSystemChanged; }

    // Counted only, never acted on.
    int getRefCount() const { return m_refCount; }
    void setRefCount(int count) { m_refCount = count; }
    void incRefCount() { ++m_refCount; }
    void decRefCount() { --m_refCount; }

    // Tree. No operation of the library adds children, so the list stays empty (null, 0).
    ekSceneNode* getParent() const { return m_parent; }
    ekSceneNode* const* getChildren() const { return m_children.empty() ? nullptr : m_children.data(); }
    int getNumChildren() const { return static_cast<int>(m_children.size()); }

protected:
    void setNodeClassName(const std::wstring& name) { m_nodeClassName = name; }
    // Position := p, the translation left for the next buildTransform: for nodes whose drawn
    // position follows their pose only at updateAll (lights).
    void storePosition(const QBVector3T<double>& position) { m_position = position; }
    // Stores a placement exactly as given, without the setters' wrapping and clamping: for a
    // placement a file holds (a negative scale mirrors, a rotation of 400 stays 400). The turn
    // counts follow the stored angles, so a later setRotation counts on from them. The caller
    // keeps the values usable (finite, no zero scale).
    void storePlacement(const QBVector3T<double>& position, const QBVector3T<double>& rotationDegrees,
                        const QBVector3T<double>& scale);
    // Every member of `other` except the children: placement and transforms, parent, masks,
    // flags (visibility too), user data, colours, names, distance, reference count, turn counts,
    // previous rotation and the coordinate-system flag and name. Derived onCopy operations use it.
    void copyFrom(const ekSceneNode& other);

private:
    bool m_coordinateSystemChanged = false;
    std::wstring m_coordinateSystem;
    QBVector3T<double> m_scale{1.0, 1.0, 1.0};
    QBVector3T<double> m_rotation;
    QBVector3T<double> m_position;
    QBVector3T<double> m_translation;
    QBVector4T<float> m_nodeColor;
    QBBox m_boundingBox;
    QBTransform m_transform;
    QBTransform m_invTransform;
    QBTransform m_additionalTransform;
    ekSceneNode* m_parent = nullptr;
    std::vector<ekSceneNode*> m_children;
    int m_transformType = 0;
    int m_selectionType = 0;
    bool m_selected = false;
    bool m_hovered = false;
    void* m_userData = nullptr;
    int m_userDataSize = 0;
    QBVector4T<float> m_selectionColor;
    bool m_processed = false;
    bool m_visible = true;
    bool m_dirty = false;
    bool m_registered = false;
    bool m_frozen = false;
    int m_drawMode = 0;
    std::wstring m_nodeName;
    std::wstring m_nodeClassName{L"ekSceneNode"};
    std::wstring m_groupName;
    float m_distanceFromCam = 0.0f;
    int m_refCount = 0;
    int m_revolutions[3] = {0, 0, 0};
    QBVector3T<double> m_previousRotation;
};

} // namespace Marvane::Tessaline::SDK::Engine
