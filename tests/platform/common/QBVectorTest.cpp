/*
 * Checks the vectors of two, three and four components and the process-wide length unit with small
 * values whose results can be worked out by hand. Many comparisons are exact, which works because
 * those inputs and results are held by float and double without rounding. The vector tests share
 * no state, but the unit test changes a setting that outlives it.
 */
#include <common/QBUnitService.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(QBVector3T, ArithmeticLengthsAndNormalisation)
{
    const QBVector3T<double> a(1, 2, 3);
    const QBVector3T<double> b(-2, 0.5, 4);
    EXPECT_EQ(a + b, QBVector3T<double>(-1, 2.5, 7));
    EXPECT_EQ(a - b, QBVector3T<double>(3, 1.5, -1));
    EXPECT_EQ(2.0 * a, QBVector3T<double>(2, 4, 6));
    EXPECT_EQ(a.dot(b), 11.0);
    EXPECT_EQ(cross(QBVector3T<double>(1, 0, 0), QBVector3T<double>(0, 1, 0)), QBVector3T<double>(0, 0, 1));
    // a x b is (6.5, -10, 4.5), and its dot product with a is 6.5 - 20 + 13.5 = 0 with no
    // rounding.
    EXPECT_EQ(a.cross(b).dot(a), 0.0);
    EXPECT_DOUBLE_EQ(QBVector3T<double>(3, 4, 12).length(), 13.0);
    EXPECT_DOUBLE_EQ(QBVector3T<double>(3, 4, 12).normalized().length(), 1.0);
    // A zero (or overflowing) vector normalises to zero, never to NaN.
    EXPECT_EQ(QBVector3T<double>().normalized(), QBVector3T<double>(0, 0, 0));
    EXPECT_EQ(QBVector3T<float>(0, 0, 0).normalized(), QBVector3T<float>(0, 0, 0));
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[2], 3.0);
    // An index past the end answers the last component, z, instead of reading beyond the vector.
    EXPECT_EQ(a[99], 3.0);
    EXPECT_EQ(QBVector3T<float>(a), QBVector3T<float>(1, 2, 3));
    EXPECT_EQ(QBVector3T<double>::lerp(a, b, 0.5), QBVector3T<double>(-0.5, 1.25, 3.5));
}

TEST(QBVector4T, TruncateAndScaling)
{
    QBVector4T<float> colour(0.5f, 0.25f, 1.0f, 0.8f);
    EXPECT_EQ(colour.truncate(), QBVector3T<float>(0.5f, 0.25f, 1.0f));
    colour *= 2.0f;
    EXPECT_EQ(colour, QBVector4T<float>(1.0f, 0.5f, 2.0f, 1.6f));

    // Bytes are rounded and kept in 0..255 instead of wrapping.
    QBVector4T<unsigned char> bytes(100, 200, 3, 0);
    bytes *= 1.5f;
    // 200 * 1.5 = 300 is held at 255, and 3 * 1.5 = 4.5 rounds up to 5.
    EXPECT_EQ(bytes, QBVector4T<unsigned char>(150, 255, 5, 0));
    bytes *= -1.0f;
    EXPECT_EQ(bytes, QBVector4T<unsigned char>(0, 0, 0, 0));
    EXPECT_EQ(QBVector4T<double>(QBVector3T<double>(1, 2, 3), 1.0).w, 1.0);
    EXPECT_EQ(QBVector4T<double>().truncate(), QBVector3T<double>(0, 0, 0));
}

TEST(QBVector2T, LerpAndLength)
{
    const QBVector2T<float> a(0, 0);
    const QBVector2T<float> b(3, 4);
    EXPECT_EQ(b.length(), 5.0f);
    EXPECT_EQ(QBVector2T<float>::lerp(a, b, 0.5f), QBVector2T<float>(1.5f, 2.0f));
    // The parameter is not clamped to 0..1: 2 extrapolates to twice b.
    EXPECT_EQ(QBVector2T<float>::lerp(a, b, 2.0f), QBVector2T<float>(6.0f, 8.0f));
}

TEST(QBUnitService, SetsTheProcessWideUnitAndRefusesUnknownValues)
{
    ASSERT_TRUE(QBUnitService::setUnitType(UnitType::Foot));
    EXPECT_EQ(QBUnitService::getUnitType(), UnitType::Foot);
    // A refused value must leave the earlier unit in force, which the check after these two
    // confirms.
    EXPECT_FALSE(QBUnitService::setUnitType(static_cast<UnitType>(42)));
    EXPECT_FALSE(QBUnitService::setUnitType(static_cast<UnitType>(-1)));
    EXPECT_EQ(QBUnitService::getUnitType(), UnitType::Foot);
    // Another thread sees the value.
    UnitType seen = UnitType::Unknown;
    // join() makes the write to seen visible here before it is read.
    std::thread([&seen] { seen = QBUnitService::getUnitType(); }).join();
    EXPECT_EQ(seen, UnitType::Foot);
    // Puts the unit on metres, so that later tests in this process do not inherit feet.
    ASSERT_TRUE(QBUnitService::setUnitType(UnitType::Meter));

    EXPECT_EQ(QBUnitService::getUnitInMeters(UnitType::Millimeter), 0.001);
    // The US survey foot is 1200 / 3937 m, slightly longer than the foot of 0.3048 m.
    EXPECT_NEAR(QBUnitService::getUnitInMeters(UnitType::USSurveyFoot), 0.3048006096, 1e-10);
    EXPECT_EQ(QBUnitService::getUnitInMeters(static_cast<UnitType>(42)), 0.0);
    EXPECT_EQ(QBUnitService::getUnitIdentifier(UnitType::Kilometer), L"km");
    EXPECT_EQ(QBUnitService::getUnitIdentifier(UnitType::Unknown), L"");
}

} // namespace
