// Construction, copies, booleans, section and the addition of bodies.

#include "solid/QBSolidBodyImpl.h"

#include "solid/internal/ModelerErrorReport.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Tolerances.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Marvane::Orvalis::SolidModeling {

// The needs-update flag starts out set, so accelerated contains needs updateAccelerationStructure
// to run first, even on a body that was never changed.
QBSolidBody::Impl::Impl(QBSolidBody* owner) : m_owner(owner)
{
}

QBSolidBody::Impl::Impl(const Impl& other) : m_owner(other.m_owner)
{
    std::lock_guard<std::mutex> lock(other.m_mutex);
    m_mode.store(other.m_mode.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Reserving up front means that no emplace_back moves the bodies already copied.
    m_bodies.reserve(other.m_bodies.size());
    for (QBBody& body : other.m_bodies) {
        m_bodies.emplace_back();
        body.copyInto(m_bodies.back());
    }
    m_tree = other.m_tree;
    m_needsUpdate.store(other.m_needsUpdate.load(std::memory_order_acquire), std::memory_order_release);
    m_errorState.store(other.m_errorState.load(std::memory_order_acquire), std::memory_order_release);
    {
        // Accelerated contains records its errors without holding m_mutex, so the lock above does
        // not cover the message.
        std::lock_guard<std::mutex> messageLock(other.m_errorMutex);
        m_errorMessage = other.m_errorMessage;
    }
    fillCaches();
}

QBSolidBody::Impl::~Impl() = default;

// Called for what the accessors store, so their results are dropped. It walks the whole list, not
// only the first body, because the tests read every body.
void QBSolidBody::Impl::fillCaches()
{
    for (QBBody& body : m_bodies) {
        body.boundingBox(Polyvar::kBoxMargin);
        for (Polyvar::Face* f = body.faces; f != nullptr; f = f->next) {
            f->planeCoefficients();
            f->boxBounds();
        }
    }
}

bool QBSolidBody::Impl::hasFaces() const
{
    return std::any_of(m_bodies.begin(), m_bodies.end(),
                       [](const QBBody& body) { return body.faces != nullptr; });
}

// The list must not be empty, as front() on an empty vector is undefined; the callers check this
// first.
void QBSolidBody::Impl::copyFirstBodyInto(Polyvar::Body& target) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bodies.front().copyInto(target);
}

// Both lists must hold a body. The modeler boolean uses up its operand, so it gets a deep copy and
// the other body stays whole. Only the copying takes a mutex, one at a time, so combining a body
// with itself does not deadlock.
void QBSolidBody::Impl::combineFirstBodies(const Impl& other, Polyvar::BooleanOperation operation)
{
    QBBody& first = m_bodies.front();
    QBBody backup;
    first.copyInto(backup);
    QBBody operand;
    other.copyFirstBodyInto(operand);
    try {
        switch (operation) {
        case Polyvar::BooleanOperation::Union:
            first.unite(operand);
            break;
        case Polyvar::BooleanOperation::Subtract:
            first.subtract(operand);
            break;
        case Polyvar::BooleanOperation::Intersect:
            first.intersect(operand);
            break;
        }
    } catch (Polyvar::ErrorCode) {
        // A failed boolean leaves its operands empty; the body goes back to what it was.
        first = std::move(backup);
    }
    // Runs after success and after a restore alike, since either way the first body may have faces
    // without planes and boxes.
    fillCaches();
}

void QBSolidBody::Impl::unite(const Impl& other)
{
    // The flag is set before the early returns, so even a union that changes nothing makes the
    // tree stale.
    markChanged();
    if (other.m_bodies.empty()) {
        return;
    }
    // Nothing united with the other is the other, so a copy of its first body does without the
    // modeler.
    if (m_bodies.empty()) {
        m_bodies.emplace_back();
        other.copyFirstBodyInto(m_bodies.back());
        fillCaches();
        return;
    }
    combineFirstBodies(other, Polyvar::BooleanOperation::Union);
}

void QBSolidBody::Impl::subtract(const Impl& other)
{
    markChanged();
    // Nothing minus a body is still nothing, and a body minus nothing stays as it is.
    if (m_bodies.empty() || other.m_bodies.empty()) {
        return;
    }
    combineFirstBodies(other, Polyvar::BooleanOperation::Subtract);
}

void QBSolidBody::Impl::intersect(const Impl& other)
{
    markChanged();
    // Tested before this body's own list: an intersection with nothing is nothing, whatever this
    // body holds.
    if (other.m_bodies.empty()) {
        m_bodies.clear();
        return;
    }
    if (m_bodies.empty()) {
        return;
    }
    combineFirstBodies(other, Polyvar::BooleanOperation::Intersect);
}

void QBSolidBody::Impl::section(const QBPlane& plane)
{
    markChanged();
    if (m_bodies.empty()) {
        return;
    }
    // The modeler takes a unit normal. The plane is scaled by its largest normal component first,
    // so that the length neither overflows nor underflows for normals of any magnitude.
    const QBVector3T<double>& n = plane.getNormal();
    // For normal (3, 0, 4) and distance 10, largest is 4, the scaled normal (0.75, 0, 1) and its
    // length 1.25, which gives the coefficients 0.6, 0, 0.8 and 2.
    const double largest = std::max({std::abs(n.x), std::abs(n.y), std::abs(n.z)});
    // Written as a negated comparison so that a NaN is turned away along with zero.
    if (!(largest > 0.0) || !std::isfinite(largest) || !std::isfinite(plane.getDistance())) {
        return;
    }
    const QBVector3T<double> scaled = n / largest;
    const double length = scaled.length();
    const double coefficients[4] = {scaled.x / length, scaled.y / length, scaled.z / length,
                                    plane.getDistance() / largest / length};
    // Catches what the first check lets through: a NaN in y or z, which std::max can pass over but
    // which makes the length NaN, and a quotient that overflows, such as distance 1e300 over a
    // largest component of 1e-300.
    if (!std::isfinite(coefficients[3])) {
        return;
    }
    QBBody& first = m_bodies.front();
    QBBody backup;
    first.copyInto(backup);
    try {
        first.section(coefficients);
    } catch (Polyvar::ErrorCode) {
        first = std::move(backup);
    }
    fillCaches();
}

// The caller's body is used up on every path: cleared when invalid, moved in as the first body, or
// given to the union directly, without the operand copy that combineFirstBodies makes.
void QBSolidBody::Impl::addNewBody(Polyvar::Body& body)
{
    markChanged();
    if (!body.checkNewBody()) {
        body.clear(true);
        return;
    }
    if (m_bodies.empty()) {
        m_bodies.emplace_back(std::move(body));
        fillCaches();
        return;
    }
    // Uniting into the first body keeps the list at one body, which matters because the booleans
    // and section work on the first body alone.
    QBBody& first = m_bodies.front();
    QBBody backup;
    first.copyInto(backup);
    try {
        first.unite(body);
    } catch (Polyvar::ErrorCode code) {
        printModelerException("Marvane::Orvalis::SolidModeling::QBSolidBody::Impl::addNewBody:", 627, code);
        printToStandardError("Exception while performing a union operation");
        first = std::move(backup);
        // The failed union emptied the new body; it is dropped rather than kept as a further,
        // faceless body of the list.
        body.clear(true);
    }
    fillCaches();
}

// No validity check is made here. The tests and getTriangles walk the appended body too, while
// booleans and section pass it by.
void QBSolidBody::Impl::appendBodyForTesting(Polyvar::Body& body)
{
    markChanged();
    m_bodies.emplace_back(std::move(body));
    fillCaches();
}

void QBSolidBody::Impl::updateAccelerationStructure()
{
    if (!m_needsUpdate.load(std::memory_order_acquire)) {
        return;
    }
    if (m_owner != nullptr) {
        // Built in a local, so that an exception on the way leaves the old tree in place and the
        // flag still set.
        QBBoundingVolumeTree fresh;
        buildBoundingVolumeTree(fresh, m_owner->getTriangles());
        makeRayDirections(fresh);
        m_tree = std::move(fresh);
    }
    // Publishes the tree to the threads that test in accelerated mode.
    m_needsUpdate.store(false, std::memory_order_release);
}

void QBSolidBody::Impl::setContainmentMode(std::uint32_t mode)
{
    // Setting the same mode again returns here, so it does not make a current tree stale.
    if (mode == m_mode.load(std::memory_order_relaxed)) {
        return;
    }
    m_mode.store(mode, std::memory_order_relaxed);
    if (mode == kAcceleratedContainment) {
        markChanged();
    }
}

// Const because contains is const; the error fields it writes are mutable.
void QBSolidBody::Impl::recordError(std::uint32_t state, const char* message) const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    if (m_errorMessage != message) {
        m_errorMessage = message;
    }
    // Stored after the text, so a thread that sees the new state finds its message already
    // written.
    m_errorState.store(state, std::memory_order_release);
}

// Returns a copy made under the lock; a reference would let recordError change the text while the
// caller reads it.
std::string QBSolidBody::Impl::getErrorMessage() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_errorMessage;
}

} // namespace Marvane::Orvalis::SolidModeling
