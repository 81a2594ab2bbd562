/*
 * Copies, compares and stores one octree node as a 72-byte little-endian record. The copy
 * operations, the comparison, serialize and deserialize each list the fields by hand, so a new
 * field has to be added to all of them, and the two serializers must agree on every offset.
 */
#include "scan/internal/LittleEndian.h"
#include <tessaline/scan/UmbrellaOctreeData.h>

#include <cstring>

namespace Marvane::Tessaline::SDK::Engine {

UmbrellaOctreeData::UmbrellaOctreeData(const UmbrellaOctreeData& other)
    : leadingBytes(other.leadingBytes), word(other.word), childMask(other.childMask), box(other.box),
      containerIndex(other.containerIndex), firstChildIndex(other.firstChildIndex)
{
    // An array member cannot be initialised from another array in the list above, so its bytes are
    // copied here.
    std::memcpy(spareBytes, other.spareBytes, sizeof(spareBytes));
}

UmbrellaOctreeData& UmbrellaOctreeData::operator=(const UmbrellaOctreeData& other)
{
    leadingBytes = other.leadingBytes;
    word = other.word;
    childMask = other.childMask;
    box = other.box;
    std::memcpy(spareBytes, other.spareBytes, sizeof(spareBytes));
    containerIndex = other.containerIndex;
    firstChildIndex = other.firstChildIndex;
    return *this;
}

// Compares field by field, so padding between members has no influence; the spare bytes do count.
bool UmbrellaOctreeData::operator==(const UmbrellaOctreeData& other) const
{
    return leadingBytes.x == other.leadingBytes.x && leadingBytes.y == other.leadingBytes.y &&
           leadingBytes.z == other.leadingBytes.z && leadingBytes.w == other.leadingBytes.w &&
           word == other.word && childMask == other.childMask && box == other.box &&
           std::memcmp(spareBytes, other.spareBytes, sizeof(spareBytes)) == 0 &&
           containerIndex == other.containerIndex && firstChildIndex == other.firstChildIndex;
}

// The caller provides 72 writable bytes.
void UmbrellaOctreeData::serialize(unsigned char* out) const
{
    out[0] = leadingBytes.x;
    out[1] = leadingBytes.y;
    out[2] = leadingBytes.z;
    out[3] = leadingBytes.w;
    ScanBytes::putU16(out + 4, word);
    ScanBytes::putU16(out + 6, childMask);
    // The box fills bytes 8 to 55, which puts the spare bytes at 56 and leaves them four before
    // containerIndex.
    box.serialize(out + 8);
    std::memcpy(out + 56, spareBytes, sizeof(spareBytes));
    ScanBytes::putU32(out + 60, containerIndex);
    ScanBytes::putU32(out + 64, firstChildIndex);
    // The last four bytes belong to no field; writing zero gives them a defined value, and
    // deserialize does not read them.
    ScanBytes::putU32(out + 68, 0);
}

UmbrellaOctreeData UmbrellaOctreeData::deserialize(const unsigned char* in)
{
    UmbrellaOctreeData node;
    node.leadingBytes = QBVector4T<std::uint8_t>(in[0], in[1], in[2], in[3]);
    node.word = ScanBytes::getU16(in + 4);
    node.childMask = ScanBytes::getU16(in + 6);
    node.box = QBBox::deserialize(in + 8);
    std::memcpy(node.spareBytes, in + 56, sizeof(node.spareBytes));
    node.containerIndex = ScanBytes::getU32(in + 60);
    node.firstChildIndex = ScanBytes::getU32(in + 64);
    return node;
}

} // namespace Marvane::Tessaline::SDK::Engine
