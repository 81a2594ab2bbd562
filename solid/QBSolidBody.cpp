/*
 * Holds the body's data in an Impl that refers back to its owner, so each copy or move that ends
 * with an Impl calls setOwner on it. The factories fill a new body through that Impl and return
 * it. A moved-from body has none, and copying from it yields a fresh Impl.
 */
#include "solid/QBSolidBody.h"

#include "solid/QBSolidBodyImpl.h"

#include <utility>

namespace Marvane::Orvalis::SolidModeling {

QBSolidBody::QBSolidBody() : m_impl(std::make_unique<Impl>(this))
{
}

QBSolidBody::QBSolidBody(const QBSolidBody& other)
    : m_impl(other.m_impl != nullptr ? std::make_unique<Impl>(*other.m_impl) : std::make_unique<Impl>(this))
{
    m_impl->setOwner(this);
}

QBSolidBody::QBSolidBody(QBSolidBody&& other) noexcept : m_impl(std::move(other.m_impl))
{
    if (m_impl != nullptr) {
        m_impl->setOwner(this);
    }
}

QBSolidBody& QBSolidBody::operator=(const QBSolidBody& other)
{
    if (this == &other) {
        return *this;
    }
    // Completed before m_impl is replaced, so a copy that throws leaves this body as it was.
    std::unique_ptr<Impl> copy =
        other.m_impl != nullptr ? std::make_unique<Impl>(*other.m_impl) : std::make_unique<Impl>(this);
    copy->setOwner(this);
    m_impl = std::move(copy);
    return *this;
}

QBSolidBody& QBSolidBody::operator=(QBSolidBody&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    // Releases this body's former Impl and leaves the other body without one.
    m_impl = std::move(other.m_impl);
    if (m_impl != nullptr) {
        m_impl->setOwner(this);
    }
    return *this;
}

QBSolidBody::~QBSolidBody() = default;

QBSolidBody QBSolidBody::createFromTriangleVolumes(const std::vector<std::vector<QBPlane>>& volumes)
{
    QBSolidBody body;
    // The default constructor always makes an Impl, so no null check is needed here.
    body.m_impl->addTriangleVolumes(volumes);
    return body;
}

QBSolidBody QBSolidBody::createFromFrustum(const std::vector<QBPlane>& planes)
{
    QBSolidBody body;
    body.m_impl->addBox(planes);
    return body;
}

QBSolidBody QBSolidBody::createFromBox(const QBBox& box)
{
    QBSolidBody body;
    body.m_impl->addBox(box);
    return body;
}

std::vector<QBTriangle> QBSolidBody::getTriangles() const
{
    // A moved-from body answers with an empty list.
    return m_impl != nullptr ? m_impl->getTriangles() : std::vector<QBTriangle>();
}

} // namespace Marvane::Orvalis::SolidModeling
