/*
 * Turns a flat box record into a QBBox2D and copies it to and from a 24-byte layout of six
 * four-byte fields.
 */
#include <common/LegacyBox2f.h>
#include <common/QBBox2D.h>

#include "internal/LittleEndian.h"

QBBox2D LegacyBox2f::toQBBox2D() const
{
    // The flag wins over the corners, which are not looked at when it is set.
    if ((flags & kEmptyFlag) != 0) {
        return QBBox2D();
    }
    const QBBox2D box({minX, minY}, {maxX, maxY});
    // Corners that make an empty box also give the default QBBox2D, so both empty cases return the
    // same value.
    return box.isEmpty() ? QBBox2D() : box;
}

void LegacyBox2f::serialize(unsigned char* out) const
{
    if (out == nullptr) {
        return;
    }
    CommonInternal::putF32(out, minX);
    CommonInternal::putF32(out + 4, minY);
    CommonInternal::putF32(out + 8, maxX);
    CommonInternal::putF32(out + 12, maxY);
    CommonInternal::putU32(out + 16, flags);
    // Written back as read, so a round trip keeps it.
    CommonInternal::putU32(out + 20, reserved);
}

LegacyBox2f LegacyBox2f::deserialize(const unsigned char* in)
{
    LegacyBox2f box;
    if (in == nullptr) {
        return box;
    }
    box.minX = CommonInternal::getF32(in);
    box.minY = CommonInternal::getF32(in + 4);
    box.maxX = CommonInternal::getF32(in + 8);
    box.maxY = CommonInternal::getF32(in + 12);
    box.flags = CommonInternal::getU32(in + 16);
    box.reserved = CommonInternal::getU32(in + 20);
    return box;
}
