/*
 * Keeps the tree's slices and render blocks and finds nodes by slice number and index. Node
 * lookups go through loadSlice(), which brings the slice into memory and counts it, and then
 * through nodeInSlice(), which checks the index. A slice loaded this way stays resident until it
 * is unloaded, so long walks watch the resident count, unload from time to time and keep their
 * nodes as copies. World boxes are derived data, refreshed by updateAll() after the transform or
 * the blocks change.
 */
#include <tessaline/scan/ekSvoTree.h>

#include <common/Math.h>
#include <common/QBUUID.h>
#include <common/QBVector4T.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <mutex>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

// Guards slice loads of every tree (both loadSlice forms, so two threads never load one slice or
// raise one count at once). A leaf: nothing else is locked while it is held. Made on first use.
QBMutex& sliceLoadMutex()
{
    static QBMutex mutex;
    return mutex;
}

void logInvalidSlice()
{
    QBLog::getLogFile()->addMessage(L"Error --> ekSvoTree::loadSlice() Invalid Slice", true);
}

} // namespace

ekSvoTree::ekSvoTree() : m_id(QBUUID::CreateLegacyString())
{
    setNodeClassName(L"ekVoxelTree");
    setSelectionType(2);
    const auto channel = [] { return static_cast<float>(Math::random(0.5, 1.0)); };
    // Drawn in separate statements, since the order in which arguments of one call are evaluated
    // is not fixed. Each channel starts at 0.5, which keeps the colour from being dark.
    const float red = channel();
    const float green = channel();
    const float blue = channel();
    setNodeColor(QBVector4T<float>(red, green, blue, 1.0f));
}

ekSvoTree::~ekSvoTree() = default;

int ekSvoTree::onDrawViewport(const ekCamera*, ekHardwareRenderer*, int)
{
    return 0;
}

int ekSvoTree::onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode)
{
    return onDrawViewport(camera, renderer, mode);
}

ekSceneNode* ekSvoTree::onCopy()
{
    return nullptr;
}

void ekSvoTree::updateAll()
{
    // Comes first, so that the transform read below is the current one.
    buildTransform();
    const QBTransform& toWorld = getTransform();
    const QBVector3T<double>& translation = toWorld.getTranslation();
    m_worldTranslation = QBVector3T<float>(translation);
    // The x size stands for all three axes, as the tree's box is taken to be a cube.
    m_rootEdge = static_cast<float>(getBoundingBox().getSize().x);
    m_transformedBoundingBox = getBoundingBox().getTransformed(toWorld);
    for (const std::unique_ptr<ekSVORenderLeafNode>& block : m_renderBlocks) {
        block->worldBox = block->localBox.getTransformed(toWorld);
        block->worldCentre = QBVector3T<float>(block->worldBox.getCenter());
    }
}

// Looks up the record without loading it. The tree keeps ownership, and an index out of range
// gives null.
ekRunTimeSlice* ekSvoTree::getSlice(int index)
{
    if (index < 0 || index >= static_cast<int>(m_slices.size())) {
        return nullptr;
    }
    return m_slices[static_cast<std::size_t>(index)].get();
}

ekRunTimeSlice* ekSvoTree::loadSlice(int index)
{
    return loadSlice(nullptr, index);
}

ekRunTimeSlice* ekSvoTree::loadSlice(QBMemoryMapFile* file, int index)
{
    const std::lock_guard<QBMutex> lock(sliceLoadMutex());
    ekRunTimeSlice* slice = getSlice(index);
    if (slice == nullptr) {
        logInvalidSlice();
        return nullptr;
    }
    // Has to be read before load() changes it, and under the lock, so that only the call that
    // makes the slice resident raises the count. Loading slice 3 twice in a row adds one, not two.
    const bool wasResident = slice->getLoaded();
    if (!(file != nullptr ? slice->load(file) : slice->load())) {
        logInvalidSlice();
        return nullptr;
    }
    if (!wasResident) {
        const int resident = ++m_residentSliceCount;
        if (resident > m_peakResidentSliceCount) {
            m_peakResidentSliceCount = resident;
        }
    }
    return slice;
}

void ekSvoTree::unLoadSlice(int index)
{
    // An unknown index or a slice that is not resident returns early, so repeated calls do not
    // lower the count twice.
    ekRunTimeSlice* slice = getSlice(index);
    if (slice == nullptr || !slice->getLoaded()) {
        return;
    }
    slice->unload();
    // A slice the host loaded on the record itself was never counted.
    if (m_residentSliceCount > 0) {
        --m_residentSliceCount;
    }
}

void ekSvoTree::unLoadAllSlices()
{
    for (int i = 0; i < static_cast<int>(m_slices.size()); ++i) {
        unLoadSlice(i);
    }
}

void ekSvoTree::deleteSlices()
{
    // Destroys the records themselves, not just their contents. The peak is reset as well, while
    // unLoadAllSlices() leaves it standing.
    m_slices.clear();
    m_sliceCount = 0;
    m_residentSliceCount = 0;
    m_peakResidentSliceCount = 0;
}

// Finds a child's place within its slice. Without the packed flag each octant has its own slot:
// offset 40 and octant 5 give 45. With it, child bits 10110010 hold octants 1, 4, 5 and 7; two of
// them lie below 5, so the child is at 42. The octant must be an existing one, which
// getChildNode() checks first.
int ekSvoTree::childIndex(std::uint8_t childBits, std::uint16_t offset, int octant) const
{
    if ((m_flags & kPackedChildrenFlag) == 0) {
        return offset + octant;
    }
    // Existing children packed in octant order: the child's place is the count of those before it.
    const auto below = static_cast<std::uint32_t>(childBits) & ((1u << octant) - 1u);
    return offset + Math::bitCount(below);
}

const ekSVOStorageNode* ekSvoTree::nodeInSlice(ekRunTimeSlice* slice, int index)
{
    if (slice == nullptr) {
        // loadSlice logged it.
        return nullptr;
    }
    // The index comes from offsets stored in the file and can pass the end of the slice, for
    // example 65535 + 7, so it is checked against the real node count.
    if (index < 0 || index >= slice->getNodeCount()) {
        logInvalidSlice();
        return nullptr;
    }
    return slice->getNodeAtAsPointer(index);
}

const ekSVOStorageNode* ekSvoTree::getChildNode(const ekSVOStorageNode& node, int octant)
{
    return getChildNode(ekSVOChildInfo(node), octant);
}

// Null means either that the octant has no child, which is not logged, or that the child cannot be
// read, which is. Callers that need to tell the two apart ask hasChild() first.
const ekSVOStorageNode* ekSvoTree::getChildNode(const ekSVOChildInfo& node, int octant)
{
    if (!node.hasChild(octant)) {
        return nullptr;
    }
    ekRunTimeSlice* slice = loadSlice(node.getSliceId());
    if (slice == nullptr) {
        return nullptr;
    }
    return nodeInSlice(slice, childIndex(node.getChildBits(), node.getOffsetInSlice(), octant));
}

const ekSVOStorageNode* ekSvoTree::getRootNode()
{
    // The root is the first node of slice 0, and every walk starts there.
    return nodeInSlice(loadSlice(0), 0);
}

ekSVORenderLeafNode* ekSvoTree::getRenderLeafNodeAt(int index)
{
    if (index < 0 || index >= static_cast<int>(m_renderBlocks.size())) {
        return nullptr;
    }
    return m_renderBlocks[static_cast<std::size_t>(index)].get();
}

void ekSvoTree::reportClampedDrawCoordinates(const wchar_t* where)
{
    // Reported once per tree, as one cut can clamp the records of a great many blocks.
    if (m_reportedClampedCoordinates) {
        return;
    }
    m_reportedClampedCoordinates = true;
    QBLog::getLogFile()->addMessage(std::wstring(L"Warning --> ") + where +
                                        L"(): draw-record coordinates outside 0 .. 4095 mm were clamped "
                                        L"(a render block larger than 4.096 m)",
                                    true);
}

char* ekSvoTree::getPreviewImage(int& size)
{
    // Without an image, size is left as the caller set it, so the pointer has to be tested first.
    // The buffer stays owned by the tree.
    if (m_preview == nullptr) {
        return nullptr;
    }
    size = static_cast<int>(m_previewSize);
    return m_preview.get();
}

} // namespace Marvane::Tessaline::SDK::Engine
