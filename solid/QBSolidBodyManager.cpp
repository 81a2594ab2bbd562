/*
 * Maps keys to solid bodies through two parallel vectors, where several keys may refer to the same
 * body. Every combination goes through update, which first splits the wanted keys from the others
 * that share their bodies, then applies the boolean once to each body it returns. Bodies are only
 * appended until clear, so stored indices stay valid while references into the list may not.
 * Combining makes the acceleration structures stale, so updateAccelerationStructures has to run
 * before accelerated tests can answer again.
 */
#include "solid/QBSolidBodyManager.h"

#include "solid/QBSolidBodyImpl.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace Marvane::Orvalis::SolidModeling {

const QBSolidBody& emptySolidBody()
{
    // A function-local static is built on the first call, so start-up code in other places may
    // call this in any order.
    static const QBSolidBody empty;
    return empty;
}

namespace {

// Makes the empty body while the library starts, before any thread can ask for it.
[[maybe_unused]] const QBSolidBody& emptyBodyAtStartUp = emptySolidBody();

// A linear search that answers keys.size() for a missing key; update relies on that value being
// the position the key gets when it is appended.
std::size_t findKey(const std::vector<QBString>& keys, const QBString& key)
{
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            return i;
        }
    }
    return keys.size();
}

} // namespace

// The three lists go together, since the indices mean nothing without the bodies. References
// getBody gave out to held bodies end here.
void QBSolidBodyManager::clear()
{
    m_keys.clear();
    m_bodyIndices.clear();
    m_bodies.clear();
}

// The mode is set here for copies too, because a copied body brings its source's mode, which may
// differ from m_mode. The returned reference lasts only until the next body is appended.
QBSolidBody& QBSolidBodyManager::makeBody(QBSolidBody body)
{
    body.getImpl().setContainmentMode(m_mode);
    m_bodies.push_back(std::move(body));
    return m_bodies.back();
}

// Say a, b and c share body 0 and the wanted keys are b and d. The new key d gets body 1, the
// result is 0 and 1, and a and c move together to body 2, a copy of body 0.
std::vector<std::uint64_t> QBSolidBodyManager::update(const std::vector<QBString>& keys)
{
    std::vector<QBString> wanted(keys);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    std::vector<std::size_t> wantedPositions;
    wantedPositions.reserve(wanted.size());
    bool madeBody = false;
    for (const QBString& key : wanted) {
        std::size_t position = findKey(m_keys, key);
        if (position == m_keys.size()) {
            // The body is made at the first new key, so a call with known keys only adds none
            // here.
            if (!madeBody) {
                makeBody(QBSolidBody::createFromBox(m_startingBox));
                madeBody = true;
            }
            m_keys.push_back(key);
            m_bodyIndices.push_back(m_bodies.size() - 1);
        }
        wantedPositions.push_back(position);
    }

    std::vector<std::uint64_t> result;
    result.reserve(wantedPositions.size());
    for (std::size_t position : wantedPositions) {
        result.push_back(m_bodyIndices[position]);
    }
    // Wanted keys that share a body must yield its index once, or the caller would combine that
    // body twice. The binary search below also needs the order.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());

    // Unwanted keys that share a wanted key's body, in key order.
    std::vector<std::size_t> sharing;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (std::find(wantedPositions.begin(), wantedPositions.end(), i) == wantedPositions.end() &&
            std::binary_search(result.begin(), result.end(), m_bodyIndices[i])) {
            sharing.push_back(i);
        }
    }
    // Marks the keys already moved, so each shared body is copied once for its whole group and not
    // once per key.
    std::vector<bool> moved(sharing.size(), false);
    for (std::size_t s = 0; s < sharing.size(); ++s) {
        if (moved[s]) {
            continue;
        }
        // Read before the inner loop overwrites this key's index, because the rest of the group is
        // found by comparing with it.
        const std::uint64_t old = m_bodyIndices[sharing[s]];
        // The keys that leave keep the volume they had: a copy of the shared body.
        QBSolidBody copy(m_bodies[old]);
        makeBody(std::move(copy));
        const std::uint64_t fresh = m_bodies.size() - 1;
        for (std::size_t t = s; t < sharing.size(); ++t) {
            if (!moved[t] && m_bodyIndices[sharing[t]] == old) {
                m_bodyIndices[sharing[t]] = fresh;
                moved[t] = true;
            }
        }
    }
    return result;
}

// The reference may dangle once update appends a body, so it should not be kept across a
// combination.
const QBSolidBody& QBSolidBodyManager::getBody(const QBString& key) const
{
    const std::size_t position = findKey(m_keys, key);
    if (position == m_keys.size() || m_bodyIndices[position] >= m_bodies.size()) {
        return emptySolidBody();
    }
    return m_bodies[m_bodyIndices[position]];
}

void QBSolidBodyManager::combineWithBody(const std::vector<QBString>& keys, const QBSolidBody& body,
                                         const int& operation)
{
    // A body of this manager would move while update appends bodies: combine with a copy.
    for (const QBSolidBody& own : m_bodies) {
        // Compared by address. The copy is not in the list, so the recursion goes one level deep.
        if (&own == &body) {
            const QBSolidBody copy(body);
            combineWithBody(keys, copy, operation);
            return;
        }
    }
    const int code = operation;
    // update runs once, before the first boolean, and does so for an unknown code too, so new keys
    // are still added.
    for (std::uint64_t index : update(keys)) {
        QBSolidBody::Impl& target = m_bodies[index].getImpl();
        switch (code) {
        case kIntersect:
            target.intersect(body.getImpl());
            break;
        case kUnite:
            target.unite(body.getImpl());
            break;
        case kSubtract:
            target.subtract(body.getImpl());
            break;
        default:
            break;
        }
    }
}

void QBSolidBodyManager::combineWithManager(const QBSolidBodyManager& other, const int& operation)
{
    // Combining changes the lists that the loop below walks, so a manager combined with itself
    // reads from a copy.
    if (&other == this) {
        const QBSolidBodyManager copy(other);
        combineWithManager(copy, operation);
        return;
    }
    const int code = operation;
    // Each key refers to one body, so it is combined once. If the other holds a and b on body 0
    // and c on body 1, a and b are combined with body 0 here, then c with body 1.
    for (std::uint64_t b = 0; b < other.m_bodies.size(); ++b) {
        std::vector<QBString> keys;
        for (std::size_t i = 0; i < other.m_keys.size(); ++i) {
            if (other.m_bodyIndices[i] == b) {
                keys.push_back(other.m_keys[i]);
            }
        }
        combineWithBody(keys, other.m_bodies[b], code);
    }
}

void QBSolidBodyManager::applyContainmentMode(std::uint32_t mode)
{
    m_mode = mode;
    for (QBSolidBody& body : m_bodies) {
        body.getImpl().setContainmentMode(mode);
    }
    // Runs after the modes are set, as switching to accelerated mode is what marks a body's tree
    // stale.
    updateAccelerationStructures();
}

void QBSolidBodyManager::updateAccelerationStructures()
{
    for (QBSolidBody& body : m_bodies) {
        QBSolidBody::Impl& impl = body.getImpl();
        // Bodies in exact mode are skipped, since their containment test does not read the tree.
        if (impl.getContainmentMode() == QBSolidBody::Impl::kAcceleratedContainment &&
            impl.getNeedsUpdate()) {
            impl.updateAccelerationStructure();
        }
    }
}

} // namespace Marvane::Orvalis::SolidModeling
