/*
 * Selects points by an octree structure held in an owned OctreeSelectFilter, after the base
 * class's own stages have had their say. Queries are not answered by moving the structure: each
 * box or point is carried into the structure's frame by the stored inverse offset. The structure
 * enters through setFilter() or a load record, and leaves for saving as compressed words in Base64
 * text, which decodeOctreeData() turns back with checks at each step.
 */
#include "filters/internal/FilterLog.h"
#include <tessaline/filters/OctreeSelect.h>
#include <tessaline/filters/OctreeSelectFilter.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBBox.h>
#include <common/QBOctreeStructureVec.h>
#include <spatialref/QBSpatialReference.h>
#include <utility/Compression.h>
#include <utility/QBStringUtils.h>

#include <array>
#include <cstring>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The copy owns a structure of its own, so two selections never delete or alter the same filter.
// Null stays null.
OctreeSelectFilter* copyOf(const OctreeSelectFilter* filter)
{
    return filter != nullptr ? new OctreeSelectFilter(*filter) : nullptr;
}

void logDecodeFailure(const std::wstring& text)
{
    logFilterError(L"OctreeSelect::decodeOctreeData(): " + text + L"; the selection has no structure");
}

} // namespace

OctreeSelect::OctreeSelect() = default;

OctreeSelect::OctreeSelect(QBEngineState* state) : ekPointSelect(state)
{
}

// The one number serves twice, as the filter's volume type and as the selection type. The filter
// has no structure yet and so answers outside until setFilter() or onLoad() supplies one.
OctreeSelect::OctreeSelect(QBEngineState* state, int type)
    : ekPointSelect(state),
      m_filter(new OctreeSelectFilter(static_cast<GeometryVolumeFilter::GeoVolumeType>(type)))
{
    setSelectionType(type);
}

OctreeSelect::OctreeSelect(const OctreeSelect& other)
    : ekPointSelect(other), m_filter(copyOf(other.m_filter)), m_offsetTransform(other.m_offsetTransform)
{
}

OctreeSelect::~OctreeSelect()
{
    delete m_filter;
}

// The base stages run first and can end the check before the octree is consulted. Otherwise
// withVolumeAnswer() merges both results.
EngineSpatialFilter::FilterResult OctreeSelect::checkScan(const QBBox& bounds,
                                                          const VoxelTreeRunTime* scan) const
{
    const FilterResult stages = scanStages(bounds, scan);
    if (stages == FILTER_OUTSIDE) {
        return FILTER_OUTSIDE;
    }
    // No filter at all sets no limit and counts as inside, while a filter without a structure
    // answers outside. The two cases must not be confused when m_filter is created or reset.
    const FilterResult volume =
        m_filter != nullptr ? m_filter->checkBox(bounds.getTransformed(m_offsetTransform)) : FILTER_INSIDE;
    return withVolumeAnswer(stages, volume);
}

EngineSpatialFilter::FilterResult OctreeSelect::checkVoxelContainer(const QBBox& bounds,
                                                                    const VoxelContainer* container) const
{
    const FilterResult stages = containerStages(bounds, container);
    if (stages == FILTER_OUTSIDE) {
        return FILTER_OUTSIDE;
    }
    const FilterResult volume =
        m_filter != nullptr ? m_filter->checkBox(bounds.getTransformed(m_offsetTransform)) : FILTER_INSIDE;
    return withVolumeAnswer(stages, volume);
}

// The stages can veto the point here, but their other answers are not merged in: past the veto,
// the structure alone decides.
EngineSpatialFilter::FilterResult OctreeSelect::checkPoint(const QBVector3T<double>& point,
                                                           const VoxelContainer* container) const
{
    if (pointStages(point, container) == FILTER_OUTSIDE) {
        return FILTER_OUTSIDE;
    }
    return m_filter != nullptr ? m_filter->checkPosition(m_offsetTransform * point) : FILTER_INSIDE;
}

EngineSpatialFilter* OctreeSelect::transformFilter(const QBTransform& transform) const
{
    auto* copy = new OctreeSelect(*this);
    copy->updateSelectionVolumesByOffset(transform);
    return copy;
}

OctreeSelect* OctreeSelect::clone() const
{
    return new OctreeSelect(*this);
}

void OctreeSelect::free()
{
    delete this;
}

// The point passes up to three gates in turn: conversion through the scan if there is one, the
// limit box, then the structure. Without a scan the point is used as given.
bool OctreeSelect::pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan)
{
    QBVector3T<double> point = p;
    if (scan != nullptr && !getTransformedPoint(p, scan, point)) {
        return false;
    }
    if (!pointInLimitBox(QBVector3T<float>(point))) {
        return false;
    }
    // Carried into the structure's frame as the point test carries it, so both agree after a move.
    return m_filter == nullptr || m_filter->checkPosition(m_offsetTransform * point) == FILTER_INSIDE;
}

// Tests the other selection's bounding box, not its shape, so true can also come from an empty
// corner of that box.
bool OctreeSelect::intersects(const ekPointSelect* other) const
{
    return other != nullptr && intersects(other->getBoundingBox());
}

// A partial overlap counts as meeting the box, and without a filter every box does.
bool OctreeSelect::intersects(const QBBox& box) const
{
    return m_filter == nullptr || m_filter->checkBox(box.getTransformed(m_offsetTransform)) != FILTER_OUTSIDE;
}

void OctreeSelect::onSave(CqmpImpFilter* element) const
{
    if (element != nullptr) {
        writeSelectionElement(element->addOctreeSelection());
    }
}

// The octree info gets its values just when a structure exists, but the common properties are
// written either way.
void OctreeSelect::writeSelectionElement(CqmpOctreeSelection* element) const
{
    if (element == nullptr) {
        return;
    }
    if (CqmpOctreeInfo* info = element->addOctreeInfo(); info != nullptr) {
        const QBOctreeStructureVec* structure = m_filter != nullptr ? m_filter->getStructure() : nullptr;
        if (structure != nullptr) {
            info->setMinX(structure->minPoint().x);
            info->setMinY(structure->minPoint().y);
            info->setMinZ(structure->minPoint().z);
            info->setSize(structure->size());
            info->setMaxDepth(static_cast<std::uint32_t>(structure->maxDepth()));
            // The attribute holds 32 bits; "Data" always holds every word.
            info->setElementNumber(static_cast<std::uint32_t>(structure->elementNumber()));
            std::wstring data;
            // encodeOctreeData() clears the text before it starts, so after a failure the empty
            // string is what gets stored below.
            if (!encodeOctreeData(*structure, data)) {
                logFilterError(L"OctreeSelect::onSave(): expected the structure's words compressed, got a "
                               L"compression failure; \"Data\" is left empty");
            }
            info->setData(data);
        }
    }
    populateCommonProperties(element->addCommonProperties());
}

// The structure is moved out of the record, not copied, so the same record cannot supply it a
// second time.
void OctreeSelect::onLoad(QBEngineState* state, OctreeSelectionNode* record)
{
    if (record == nullptr) {
        return;
    }
    ekPointSelect::onLoad(state, record);
    auto* filter = new OctreeSelectFilter(GeometryVolumeFilter::GEO_VOLUME_ADD);
    filter->setFilter(std::move(record->structure));
    delete m_filter;
    m_filter = filter;
}

std::wstring OctreeSelect::getSelectionName() const
{
    return ekPointSelect::getSelectionName(OctreeSelection);
}

// Needs a reference and updated limit planes first; if either fails, the filter stays untouched.
// On success the filter object is replaced, so a pointer to the old one must not be kept across
// this call.
bool OctreeSelect::updateVolumes(QBEngineState* state)
{
    QBSpatialReference* reference = coordinateSystemUpdateReference(state);
    if (reference == nullptr || !updateLimitBoxPlanes(reference)) {
        return false;
    }
    if (m_filter != nullptr) {
        OctreeSelectFilter* copy = copyOf(m_filter);
        delete m_filter;
        m_filter = copy;
    }
    return true;
}

bool OctreeSelect::updateSelectionVolumesByOffset(const QBTransform& offset)
{
    if (!updateLimitBoxPlanesAndClipByOffset(offset)) {
        return false;
    }
    // The inverse is stored because queries move instead of the structure: after an offset of +10
    // along x, a point at x = 12 is tested at x = 2. Each call replaces the earlier offset and
    // does not add to it, so +10 followed by +3 leaves a shift of 3.
    m_offsetTransform = offset.getInverse();
    return true;
}

// Takes ownership of the structure, creating an adding filter if there is none to hold it. The
// stored offset is kept.
void OctreeSelect::setFilter(std::unique_ptr<QBOctreeStructureVec> structure)
{
    if (m_filter == nullptr) {
        m_filter = new OctreeSelectFilter(GeometryVolumeFilter::GEO_VOLUME_ADD);
    }
    m_filter->setFilter(std::move(structure));
}

// Hands out a copy; changes to it reach this selection only when it is passed back through
// setFilter().
std::unique_ptr<QBOctreeStructureVec> OctreeSelect::getFilter() const
{
    return m_filter != nullptr ? m_filter->getFilter() : nullptr;
}

// Given in the structure's own frame, without the stored offset.
QBVector3T<double> OctreeSelect::getMinPoint() const
{
    return m_filter != nullptr ? m_filter->getMinPoint() : QBVector3T<double>(0, 0, 0);
}

double OctreeSelect::getSize() const
{
    return m_filter != nullptr ? m_filter->getSize() : 0.0;
}

// The words are compressed as they lie in memory, 4 bytes each, so 3 words make 12 bytes of input.
// Base64 text is plain ASCII, which is why it can be widened one character at a time.
bool OctreeSelect::encodeOctreeData(const QBOctreeStructureVec& structure, std::wstring& data)
{
    data.clear();
    std::vector<unsigned char> compressed;
    const std::size_t bytes = static_cast<std::size_t>(structure.elementNumber()) * sizeof(std::uint32_t);
    if (!Compression::compress_buffer(structure.data(), bytes, compressed)) {
        return false;
    }
    const std::string text = QBStringUtils::encodeBase64(compressed);
    data.assign(text.begin(), text.end());
    return true;
}

std::unique_ptr<QBOctreeStructureVec> OctreeSelect::decodeOctreeData(const QBVector3T<double>& minPoint,
                                                                     double size, std::uint32_t maxDepth,
                                                                     std::uint32_t elementNumber,
                                                                     const std::wstring& data)
{
    // Multiplied in 64 bits because 1073741824 words make 4294967296 bytes, which would wrap to 0
    // in 32 bits and slip past the limit. The test comes before any buffer is sized by this
    // number.
    const std::uint64_t bytes = static_cast<std::uint64_t>(elementNumber) * sizeof(std::uint32_t);
    if (elementNumber == 0 || bytes > kMaxDataBytes) {
        logDecodeFailure(L"expected 1 to " + std::to_wstring(kMaxDataBytes / sizeof(std::uint32_t)) +
                         L" words, got " + std::to_wstring(elementNumber));
        return nullptr;
    }
    std::string text;
    text.reserve(data.size());
    for (const wchar_t c : data) {
        // wchar_t is signed on some platforms, hence the test below 0. Without the range test the
        // narrowing cast could turn a foreign character into a valid Base64 one.
        if (c < 0 || c > 127) {
            logDecodeFailure(L"expected Base64 text, got a character outside ASCII");
            return nullptr;
        }
        text.push_back(static_cast<char>(c));
    }
    std::vector<unsigned char> compressed;
    if (!QBStringUtils::decodeBase64(text, compressed)) {
        logDecodeFailure(L"expected Base64 text, got text that does not decode");
        return nullptr;
    }
    std::vector<unsigned char> raw;
    // The expected size is passed in because the copy below reads exactly that many bytes from
    // raw.
    if (!Compression::decompress_buffer(compressed.data(), compressed.size(), static_cast<std::size_t>(bytes),
                                        raw)) {
        logDecodeFailure(L"expected a compressed stream of " + std::to_wstring(bytes) +
                         L" bytes, got one that does not inflate to it");
        return nullptr;
    }
    std::vector<std::uint32_t> words(elementNumber);
    // Copied into real 32-bit words, since a byte buffer should not be read through a word
    // pointer.
    std::memcpy(words.data(), raw.data(), static_cast<std::size_t>(bytes));
    // The cap keeps the depth positive as an int: 4000000000 becomes 1073741824 instead of a
    // negative number. Whether the depth is acceptable is left to fromWords(), which returns null
    // for what it refuses.
    std::unique_ptr<QBOctreeStructureVec> structure = QBOctreeStructureVec::fromWords(
        minPoint, size, static_cast<int>(std::min<std::uint32_t>(maxDepth, 1u << 30)), words.data(),
        words.size());
    if (structure == nullptr) {
        logDecodeFailure(L"expected the words of a valid structure, got words or values it refuses");
    }
    return structure;
}

bool OctreeSelect::hasSolidBody() const
{
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
