// The attribute request byte: each setter owns its bit, the getters read exactly their own.

#include <tessaline/query/RequireType.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using Marvane::Tessaline::SDK::Engine::RequireType;

// One row ties a bit to its setter and getter through member pointers, so the loops below can run
// the same checks on each attribute.
struct Flag {
    const char* name;
    std::uint8_t mask;
    void (RequireType::*set)(bool);
    bool (RequireType::*get)() const;
};

// The masks are distinct powers of two from 1 to 64 and add up to 127, the full byte the tests
// expect. A row added here changes that sum and the literals 127 below.
const Flag kFlags[] = {
    {"normal", 1, &RequireType::setIfReqNormal, &RequireType::getIfReqNormal},
    {"lidar classification", 2, &RequireType::setIfReqLidarClassification,
     &RequireType::getIfReqLidarClassification},
    {"primitive classification", 4, &RequireType::setIfReqPrimitiveClassification,
     &RequireType::getIfReqPrimitiveClassification},
    {"colour", 8, &RequireType::setIfReqColor, &RequireType::getIfReqColor},
    {"intensity", 16, &RequireType::setIfReqIntensity, &RequireType::getIfReqIntensity},
    {"time stamp", 32, &RequireType::setIfReqTimeStamp, &RequireType::getIfReqTimeStamp},
    {"segment", 64, &RequireType::setIfReqSegment, &RequireType::getIfReqSegment},
};

TEST(RequireType, StartsEmptyAndEverySetterTogetherGives127)
{
    RequireType required;
    EXPECT_EQ(required.getMask(), 0);
    EXPECT_FALSE(required.hasAnyAttribute());
    for (const Flag& flag : kFlags) {
        (required.*flag.set)(true);
    }
    EXPECT_EQ(required.getMask(), 127);
    EXPECT_TRUE(required.hasAnyAttribute());
}

TEST(RequireType, EachSetterChangesOnlyItsOwnBit)
{
    for (const Flag& flag : kFlags) {
        SCOPED_TRACE(flag.name);
        RequireType required;
        (required.*flag.set)(true);
        EXPECT_EQ(required.getMask(), flag.mask);
        for (const Flag& other : kFlags) {
            // Rows are matched by mask, so exactly one of the getters must answer true and the
            // others false.
            EXPECT_EQ((required.*other.get)(), other.mask == flag.mask) << other.name;
        }
        // Clearing it from a full byte leaves the other six.
        RequireType full(RequireType::kAllAttributes);
        (full.*flag.set)(false);
        // For colour this is 127 & ~8 = 119. The complement is taken as an int, and the 127 trims
        // its high bits.
        EXPECT_EQ(full.getMask(), 127 & ~flag.mask);
        EXPECT_FALSE((full.*flag.get)());
    }
}

TEST(RequireType, CopiesTheByteAndLeavesBitSevenAlone)
{
    RequireType withSpareBit(0x80 | RequireType::kColor);
    EXPECT_TRUE(withSpareBit.getIfReqColor());
    EXPECT_FALSE(withSpareBit.getIfReqSegment());
    withSpareBit.setIfReqColor(false);
    // Bit seven survives the setter, yet hasAnyAttribute() ignores it: a non-zero mask does not by
    // itself mean that an attribute is requested.
    EXPECT_EQ(withSpareBit.getMask(), 0x80);
    EXPECT_FALSE(withSpareBit.hasAnyAttribute());

    RequireType copy;
    // 25 = 1 + 8 + 16: normal, colour and intensity.
    copy = RequireType(25);
    EXPECT_TRUE(copy.getIfReqNormal());
    EXPECT_TRUE(copy.getIfReqColor());
    EXPECT_TRUE(copy.getIfReqIntensity());
    EXPECT_EQ(copy, RequireType(25));
}

} // namespace
