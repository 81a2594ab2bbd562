#pragma once

// The solid bodies of the filter layer: closed volumes built from selection, clip and filter
// geometry, combined by booleans and cut by planes, against which points, boxes and other bodies
// are tested. Not part of the exported headers; the classes carry default visibility so that the
// references exported getters hand out name the library's own types.

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBPlane.h>
#include <common/QBTriangle.h>

#include <memory>
#include <vector>

namespace Marvane::Orvalis::SolidModeling {

// A handle that owns one implementation (QBSolidBody::Impl, solid/QBSolidBodyImpl.h), through
// which the filter layer runs every operation. The implementation is null only in a handle that
// was moved from; such a handle may only be destroyed or assigned to.
class TESSALINE_ENGINE_API QBSolidBody {
public:
    class Impl;

    // A body without bodies: contains nothing, meets nothing.
    QBSolidBody();
    // A deep copy of the other's implementation (taken under the other's mutex).
    QBSolidBody(const QBSolidBody& other);
    // Takes the other's implementation; the other is left without one.
    QBSolidBody(QBSolidBody&& other) noexcept;
    // Assigning a body to itself does nothing; otherwise a copy of the other's implementation
    // replaces this one's.
    QBSolidBody& operator=(const QBSolidBody& other);
    // Assigning a body to itself does nothing; otherwise this handle takes the other's
    // implementation and destroys the one it held.
    QBSolidBody& operator=(QBSolidBody&& other) noexcept;
    ~QBSolidBody();

    // A new body with the triangle volumes added (QBSolidBody::Impl::addTriangleVolumes).
    static QBSolidBody createFromTriangleVolumes(const std::vector<std::vector<QBPlane>>& volumes);
    // A new body with the frustum of six planes added (QBSolidBody::Impl::addBox).
    static QBSolidBody createFromFrustum(const std::vector<QBPlane>& planes);
    // A new body with the box added (QBSolidBody::Impl::addBox); an empty box gives no body.
    static QBSolidBody createFromBox(const QBBox& box);

    // The triangulated surface of every body (QBSolidBody::Impl::getTriangles).
    std::vector<QBTriangle> getTriangles() const;

    // The implementation whose operations the filter layer calls. A const handle still allows the
    // tests (contains, intersects, intersectsBox), which lock what they change.
    Impl& getImpl() { return *m_impl; }
    const Impl& getImpl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace Marvane::Orvalis::SolidModeling
