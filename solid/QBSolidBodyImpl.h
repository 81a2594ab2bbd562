#pragma once

#include "solid/QBBody.h"
#include "solid/QBBoundingVolumeTree.h"
#include "solid/QBSolidBody.h"

#include <common/QBBox.h>
#include <common/QBPlane.h>
#include <common/QBTriangle.h>
#include <common/QBVector3T.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Marvane::Orvalis::SolidModeling {

// What a solid body is: a list of modeler bodies whose union is the volume, the containment test
// in use, and the last error that test recorded.
//
// Threads: the owner (the filter object holding the body) builds and combines it on one thread;
// afterwards any number of threads may call contains, intersects and intersectsBox at once. The
// modeler writes caches and working fields of bodies it only reads, so exact containment,
// interference and copying hold the mutex; every operation that changes the bodies fills their
// face planes and boxes once on the owner's thread, so readers find them made.
class QBSolidBody::Impl {
public:
    // Containment tests (setContainmentMode).
    static constexpr std::uint32_t kExactContainment = 0;       // the modeler's classification
    static constexpr std::uint32_t kAcceleratedContainment = 1; // ray parity through the volume tree
    // Error state recorded by contains in accelerated mode before the tree was updated.
    static constexpr std::uint32_t kErrorStaleAccelerationStructure = 2;

    explicit Impl(QBSolidBody* owner);
    // Copies every field but the mutexes while holding the other's mutex; the owner is copied too
    // and re-aimed by the handle that takes the copy.
    Impl(const Impl& other);
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    // --- Booleans and section (first bodies only; the other body is never changed) ---
    // This := this union other. A modeler error leaves the first body as it was, silently.
    void unite(const Impl& other);
    // This := this minus other.
    void subtract(const Impl& other);
    // This := this intersection other; an other without bodies empties this.
    void intersect(const Impl& other);
    // Keeps the part of the first body on the side the plane's normal points away from. The
    // plane is normalised first; a zero or non-finite plane leaves the body as it is.
    void section(const QBPlane& plane);

    // --- Adding volume ---
    // Adds a valid closed body to the volume (moved in as the first body, or united into it);
    // consumes `body`. An invalid body is dropped without a message; a failed union prints the
    // modeler-exception line and "Exception while performing a union operation".
    void addNewBody(Polyvar::Body& body);
    // Triangle volumes (two cap planes and three sides each) as the union of the prisms over the
    // outlines their caps make; volumes that are not five planes meeting in six corners are
    // skipped. A modeler error prints the modeler-exception line and adds nothing.
    void addTriangleVolumes(const std::vector<std::vector<QBPlane>>& volumes);
    // The frustum of six planes: sides 0 and 1 opposite, 2 and 3 opposite, 4 near, 5 far. Planes
    // that do not meet in four side lines and eight corners add nothing.
    void addBox(const std::vector<QBPlane>& planes);
    // The axis-aligned box; an empty or non-finite box does nothing at all.
    void addBox(const QBBox& box);

    // --- Tests (any thread, once the body is built) ---
    // Whether the point lies inside the volume (a point on the surface does not). False without
    // bodies, for a non-finite point, for an unknown mode, and in accelerated mode before the
    // acceleration structure was updated (which also records error state 2). Exact mode holds the
    // mutex; accelerated mode only reads the tree, without a lock.
    bool contains(const QBVector3T<double>& point) const;
    // Where the other body lies: 0 outside (or either has no face), 1 inside, 2 partly (also when
    // the interference test fails).
    int intersects(const Impl& other) const;
    // Where the box lies, numbered as intersects.
    int intersectsBox(const QBBox& box) const;
    // The triangles of every body's faces, triangulated in deep copies; the bodies do not change.
    // An owner's operation: copying writes the bodies' working fields without the mutex, so it never
    // runs while other threads test the body.
    std::vector<QBTriangle> getTriangles() const;

    // Rebuilds the tree from the owner's triangles when it is stale, and marks it current. Runs on
    // the owner's thread while no other thread tests the body.
    void updateAccelerationStructure();
    // Chooses the containment test; switching to accelerated mode marks the structure stale.
    void setContainmentMode(std::uint32_t mode);

    // --- State ---
    std::uint32_t getContainmentMode() const { return m_mode.load(std::memory_order_relaxed); }
    // Whether the acceleration structure does not match the bodies.
    bool getNeedsUpdate() const { return m_needsUpdate.load(std::memory_order_acquire); }
    // The handle that owns this implementation.
    QBSolidBody* getOwner() const { return m_owner; }
    void setOwner(QBSolidBody* owner) { m_owner = owner; }
    // The last recorded error (0 none) and its text; a later success does not clear them.
    std::uint32_t getErrorState() const { return m_errorState.load(std::memory_order_acquire); }
    std::string getErrorMessage() const;
    // The tree of the accelerated test.
    const QBBoundingVolumeTree& getAccelerationStructure() const { return m_tree; }
    // The bodies whose union is the volume.
    const std::vector<QBBody>& getBodies() const { return m_bodies; }
    // Whether some body has a face (a body list without one holds no volume).
    bool hasFaces() const;

    // Test hook: appends the body to the list as a further body, without a union (the list holds
    // one body otherwise).
    void appendBodyForTesting(Polyvar::Body& body);

private:
    // Sets the needs-update flag: the bodies are about to change.
    void markChanged() { m_needsUpdate.store(true, std::memory_order_release); }
    // Fills every face's plane and box and each body's box, so that readers never write them.
    void fillCaches();
    // A deep copy of the first body, taken under this body's mutex (copying writes the source's
    // working fields, which another thread's test may be using).
    void copyFirstBodyInto(Polyvar::Body& target) const;
    // Runs the modeler boolean on the first bodies, restoring this one from a backup on failure.
    void combineFirstBodies(const Impl& other, Polyvar::BooleanOperation operation);
    void recordError(std::uint32_t state, const char* message) const;

    std::atomic<std::uint32_t> m_mode{kExactContainment};
    // The modeler reads these bodies through non-const operations (caches, working fields); the
    // tests that do so hold m_mutex.
    mutable std::vector<QBBody> m_bodies;
    // Written only by updateAccelerationStructure (owner's thread), read by accelerated contains.
    QBBoundingVolumeTree m_tree;
    std::atomic<bool> m_needsUpdate{true};
    QBSolidBody* m_owner; // not owned
    mutable std::atomic<std::uint32_t> m_errorState{0};
    mutable std::string m_errorMessage; // guarded by m_errorMutex
    // Guards m_errorMessage only; a leaf lock (nothing is taken under it). Worker threads testing
    // in accelerated mode write the error at once.
    mutable std::mutex m_errorMutex;
    // Guards the bodies' caches and working fields while contains (exact mode), intersects and
    // copying read them (copying also reads the tree). intersects holds this body's and the other body's at
    // once, taken together by std::scoped_lock; m_errorMutex may be taken under it.
    mutable std::mutex m_mutex;
};

} // namespace Marvane::Orvalis::SolidModeling
