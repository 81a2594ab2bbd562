#pragma once

// One solid body per key (the filter layer keys them by scan file name); keys that have always
// been combined together share one body.

#include "solid/QBSolidBody.h"
#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBString.h>

#include <cstdint>
#include <vector>

namespace Marvane::Orvalis::SolidModeling {

// The process-wide solid body without bodies that answers for keys a manager does not hold. Made
// at library start-up, never changed, shared by all threads.
TESSALINE_ENGINE_API const QBSolidBody& emptySolidBody();

// No lock of its own: the owners clear and rebuild a manager under their own mutex, and worker
// threads only call getBody and the bodies' tests afterwards.
class TESSALINE_ENGINE_API QBSolidBodyManager {
public:
    // Operation codes of combineWithBody and combineWithManager (not the modeler's numbering);
    // any other code leaves the bodies as they are.
    static constexpr int kIntersect = 0;
    static constexpr int kUnite = 1;
    static constexpr int kSubtract = 2;

    // No keys, an empty starting box (new bodies start with no bodies) and exact containment.
    QBSolidBodyManager() = default;
    QBSolidBodyManager(const QBBox& startingBox, std::uint32_t mode)
        : m_startingBox(startingBox), m_mode(mode)
    {
    }

    // Forgets every key and destroys the bodies; the starting box and the mode stay.
    void clear();

    // Gives every wanted key a body of its own that no unwanted key shares, and answers the
    // wanted keys' body indices, ascending and without repeats. Keys new in this call share one
    // new body made from the starting box; unwanted keys that shared a body with a wanted key move
    // to a copy of it, so whatever is combined next changes only the wanted keys' volume.
    std::vector<std::uint64_t> update(const std::vector<QBString>& keys);

    // The key's body, or the empty body for a key this manager does not hold.
    const QBSolidBody& getBody(const QBString& key) const;

    // update(keys), then each of those bodies is combined with `body`: 0 intersect, 1 unite,
    // 2 subtract.
    void combineWithBody(const std::vector<QBString>& keys, const QBSolidBody& body, const int& operation);
    // Each body of the other manager combined, as combineWithBody, into the bodies of the other's
    // keys that refer to it.
    void combineWithManager(const QBSolidBodyManager& other, const int& operation);

    const std::vector<QBString>& getKeys() const { return m_keys; }
    const std::vector<std::uint64_t>& getBodyIndices() const { return m_bodyIndices; }
    const std::vector<QBSolidBody>& getBodies() const { return m_bodies; }
    const QBBox& getStartingBox() const { return m_startingBox; }
    void setStartingBox(const QBBox& box) { m_startingBox = box; }
    std::uint32_t getContainmentMode() const { return m_mode; }
    // The mode given to every body made from now on.
    void setContainmentMode(std::uint32_t mode) { m_mode = mode; }

    // The mode for the bodies made from now on and for every body held; then, as
    // updateAccelerationStructures. The owner's operation: no thread tests the bodies meanwhile.
    void applyContainmentMode(std::uint32_t mode);
    // Brings the acceleration structure of every body in accelerated containment up to date.
    void updateAccelerationStructures();

private:
    QBSolidBody& makeBody(QBSolidBody body);

    std::vector<QBString> m_keys;
    // for each key, the index of its body in m_bodies
    std::vector<std::uint64_t> m_bodyIndices;
    std::vector<QBSolidBody> m_bodies;
    QBBox m_startingBox;
    std::uint32_t m_mode = 0;
};

} // namespace Marvane::Orvalis::SolidModeling
