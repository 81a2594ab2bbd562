/*
 * Checks that errorCodeName turns codes 0 to 160 into enumerator spellings and other codes,
 * negative ones included, into decimal text. The first two tests compare fixed codes with expected
 * strings and pin some enumerator values. The last runs two threads that format different
 * out-of-table codes, so text shared between them would show up as mismatches.
 */
#include "solid/modeler/ErrorCode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Polyvar;

TEST(ErrorCodeName, NamesInsideTheTableAndDecimalTextOutsideIt)
{
    struct Case {
        std::int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, "eOk"},
        {1, "eFail"},
        {12, "eBadTransform"},
        {24, "eVertexPointerIsNull"},
        {41, "eBoxSizesMustNotBeZero"},
        {45, "eViewPointCoincidesWithTargetPoint"},
        {139, "ePartnerEdgesOfNonManifoldEdgeCannotBeOrdered"},
        {140, "eNonManifoldEdgesMustHaveEvenNumberOfPartners"},
        {160, "eEndProfileMustHaveOnlySingleLoop"},
        {161, "161"},
        {1002, "1002"},
        {1999, "1999"},
        // Negative codes compare as large unsigned numbers, so they are outside the table too.
        {-1997, "-1997"},
        {-1, "-1"},
        {INT32_MIN, "-2147483648"},
    };
    for (const Case& c : cases) {
        // STREQ compares characters, not pointers, so it holds for table names and formatted text
        // alike. The rows 160 and 161 mark the table's upper edge.
        EXPECT_STREQ(errorCodeName(static_cast<ErrorCode>(c.code)), c.text) << c.code;
    }
}

TEST(ErrorCodeName, EnumeratorsCarryTheirNumbers)
{
    EXPECT_EQ(eNullNormalVector, 8);
    EXPECT_EQ(eBadPlane, 9);
    EXPECT_EQ(eInputBodiesMustNotBeNegated, 14);
    EXPECT_EQ(eCallbackObjectPointerIsNull, 47);
    EXPECT_EQ(eBodyCannotBeClosed, 133);
    EXPECT_EQ(InternalError::kValidationFailed, -1997);
    EXPECT_EQ(InternalError::kUnexpectedException, 1999);
    // Every named code's name is the enumerator's own spelling: a few far apart in the list.
    EXPECT_STREQ(errorCodeName(e3dPolylineOrMeshNotAllowed), "e3dPolylineOrMeshNotAllowed");
    EXPECT_STREQ(errorCodeName(eArcByRadiusNotAllowedForPathPolygons_UseArc3d),
                 "eArcByRadiusNotAllowedForPathPolygons_UseArc3d");
    EXPECT_STREQ(errorCodeName(eStartProfileMustHaveOnlySingleLoop), "eStartProfileMustHaveOnlySingleLoop");
}

TEST(ErrorCodeName, ConcurrencyTwoThreadsFormatOutOfTableCodesAtOnce)
{
    // Each thread formats its own codes many times and must always read back its own text.
    auto worker = [](std::int32_t base, int& mismatches) {
        for (int i = 0; i < 20000; ++i) {
            // The bases give codes 1000 to 1096 and -500000 to -499904, all outside the table, so
            // each call has to format. The text is compared before this thread's next call.
            const std::int32_t code = base + (i % 97);
            const std::string expected = std::to_string(code);
            const char* text = errorCodeName(static_cast<ErrorCode>(code));
            if (expected != text) {
                ++mismatches;
            }
        }
    };
    int first = 0;
    int second = 0;
    // Each thread writes only its own counter, and the counters are read after both joins, so they
    // need no lock.
    std::thread a(worker, 1000, std::ref(first));
    std::thread b(worker, -500000, std::ref(second));
    a.join();
    b.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

} // namespace
