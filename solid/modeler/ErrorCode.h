/*
 * Defines the values the modeler throws on failure: bare 32-bit integers that carry no message or
 * context. One macro list is expanded twice, here into enumerators and in ErrorCode.cpp into a
 * table of names indexed by code, where static assertions hold the table's length and order to the
 * count declared here. A second group of constants reaches the same type through casts, with
 * values kept outside the named range, so a single handler type catches both groups. errorCodeName
 * turns either kind into text, a name for a value inside the table and decimal digits for the
 * rest.
 */
#pragma once

// The modeler reports every failure by throwing one of these codes by value (callers catch
// Polyvar::ErrorCode). Codes 0 to 160 are named; the names carry the modeler's whole vocabulary,
// including features this system does not contain. Codes outside that range are internal.

#include <cstdint>

namespace Polyvar {

// One list of the named codes, expanded into the enumeration and into the name table, so the two
// cannot drift apart.
#define POLYVAR_ERROR_CODES(X)                                                                               \
    X(eOk, 0)                                                                                                \
    X(eFail, 1)                                                                                              \
    X(eViewPointLiesInsideScene, 2)                                                                          \
    X(eBadBodyGeometry, 3)                                                                                   \
    X(eBadSurfaceType, 4)                                                                                    \
    X(eBadCurveType, 5)                                                                                      \
    X(eBadInput, 6)                                                                                          \
    X(eNullVector, 7)                                                                                        \
    X(eNullNormalVector, 8)                                                                                  \
    X(eBadPlane, 9)                                                                                          \
    X(eBadLine, 10)                                                                                          \
    X(eBadAxis, 11)                                                                                          \
    X(eBadTransform, 12)                                                                                     \
    X(ePointLiesInPlane, 13)                                                                                 \
    X(eInputBodiesMustNotBeNegated, 14)                                                                      \
    X(eRadiusMustBePositive, 15)                                                                             \
    X(eRadiusMustBeNonNegative, 16)                                                                          \
    X(eRadiusMustNotBeZero, 17)                                                                              \
    X(eApproximationMustBeAtLeastFour, 18)                                                                   \
    X(eScaleFactorMustBePositive, 19)                                                                        \
    X(eAngleMustNotBeZero, 20)                                                                               \
    X(eBodyPointerIsNull, 21)                                                                                \
    X(eFacePointerIsNull, 22)                                                                                \
    X(eEdgePointerIsNull, 23)                                                                                \
    X(eVertexPointerIsNull, 24)                                                                              \
    X(ePolygonPointerIsNull, 25)                                                                             \
    X(eProfilePolygonPointerIsNull, 26)                                                                      \
    X(ePathPolygonPointerIsNull, 27)                                                                         \
    X(eBodyIsNegative, 28)                                                                                   \
    X(eIntervalIsNull, 29)                                                                                   \
    X(eFileNameIsNull, 30)                                                                                   \
    X(eBadFile, 31)                                                                                          \
    X(eIncorrectFile, 32)                                                                                    \
    X(eFilePointerIsNull, 33)                                                                                \
    X(eFileOpenError, 34)                                                                                    \
    X(eFileReadError, 35)                                                                                    \
    X(eFileWriteError, 36)                                                                                   \
    X(eSaveError, 37)                                                                                        \
    X(eRestoreError, 38)                                                                                     \
    X(eBadDataRestored, 39)                                                                                  \
    X(eFileIsNewerThanCurrentVersionOfModeler, 40)                                                           \
    X(eBoxSizesMustNotBeZero, 41)                                                                            \
    X(eMajorRadiusMustBeGreaterThanMinorRadius, 42)                                                          \
    X(eInnerRadiusMustBeSmallerThanOuterRadius, 43)                                                          \
    X(eInnerRadiusCanBeZeroOnlyIfOuterRadiusIsZero, 44)                                                      \
    X(eViewPointCoincidesWithTargetPoint, 45)                                                                \
    X(eEpsilonMustBePositive, 46)                                                                            \
    X(eCallbackObjectPointerIsNull, 47)                                                                      \
    X(ePickingNotPossible, 48)                                                                               \
    X(eAtLeast4NonCoplanarPointsRequired, 49)                                                                \
    X(ePointsDoNotDefineConvexPolyhedron, 50)                                                                \
    X(eApexMustNotLieInPolygon, 51)                                                                          \
    X(eExtrusionVectorMustNotBeParallelToPolygon, 52)                                                        \
    X(eAxisOfRevolutionMustLieInPolygonPlane, 53)                                                            \
    X(eAxisOfRevolutionIntersectsPolygon, 54)                                                                \
    X(eBadNormal, 55)                                                                                        \
    X(eBadPolygon, 56)                                                                                       \
    X(ePolygonIsSelfIntersectingOrTouching, 57)                                                              \
    X(eBadRelativePolygonPosition, 58)                                                                       \
    X(eCannotCreateFillet, 59)                                                                               \
    X(eBadArcCenter, 60)                                                                                     \
    X(eRadiusTooSmall, 61)                                                                                   \
    X(eFilletRadiusMustBePositive, 62)                                                                       \
    X(eCannotFilletVerticesBelongingToArcs, 63)                                                              \
    X(eFirstAndLastVertexInEndpointRevolutionMustNotBeFilleted, 64)                                          \
    X(eArcBetweenLastAndFirstVertexNotAllowedForEndpointRevolution, 65)                                      \
    X(eEntitiesSectionNotFoundInZolFile, 66)                                                                 \
    X(ePolylineEntityNotFoundInZolFile, 67)                                                                  \
    X(ePolylineMustBeClosed, 68)                                                                             \
    X(e3dPolylineOrMeshNotAllowed, 69)                                                                       \
    X(eBadZolFile, 70)                                                                                       \
    X(ePointsAreColinearOrCoincident, 71)                                                                    \
    X(eSourceArgumentsAreColinearOrCoincident, 72)                                                           \
    X(eDestinationArgumentsAreColinearOrCoincident, 73)                                                      \
    X(ePointsAreCoplanar, 74)                                                                                \
    X(eChamferingDistanceMustBePositive, 75)                                                                 \
    X(eOnlyManifoldEdgesCanBeFilletedAndChamfered, 76)                                                       \
    X(eOnlyStraightAndCircularEdgesCanBeFilletedAndChamfered, 77)                                            \
    X(ePlanarEdgesCannotBeFilletedAndChamfered, 78)                                                          \
    X(eAtLeastOneEdgeExpected, 79)                                                                           \
    X(eFilletRadiusTooLarge, 80)                                                                             \
    X(eChamferDistanceTooLarge, 81)                                                                          \
    X(eCannotFilletEdge, 82)                                                                                 \
    X(eCannotMitreEdgesOfDifferentConvexity, 83)                                                             \
    X(eTooComplexMixedConvexityCap, 84)                                                                      \
    X(eNotYetImplemented, 85)                                                                                \
    X(eCircleIsNotValid, 86)                                                                                 \
    X(eBaseNormalPerpendicularToAxisVector, 87)                                                              \
    X(eEndCentersMustHaveEqualDistance, 88)                                                                  \
    X(eFaceMustNotBelongToABody, 89)                                                                         \
    X(eFaceHasNoEdges, 90)                                                                                   \
    X(eOneSidedFaceExpected, 91)                                                                             \
    X(eProfileFacesMustHaveTheSameNumberOfEdges, 92)                                                         \
    X(eAtLeastTwoProfilesExpected, 93)                                                                       \
    X(eBodyProfileMustContainExactlyOneFace, 94)                                                             \
    X(eProfileFaceHasNoEdges, 95)                                                                            \
    X(eBadMorphingMap, 96)                                                                                   \
    X(eEdgesOfFirstProfileCannotBeMarkedApproximating, 97)                                                   \
    X(eBaseSizesMustBePositive, 98)                                                                          \
    X(eTopCircleMustLieAboveBaseRectangle, 99)                                                               \
    X(eFilletByRadiusOrArcByBulgeTypeExpected, 100)                                                          \
    X(eArcByRadiusTypeExpected, 101)                                                                         \
    X(eArc3dTypeExpected, 102)                                                                               \
    X(eCannotCreateTouchingCircle, 103)                                                                      \
    X(eNonPlanarPolygon, 104)                                                                                \
    X(eNonPlanarProfileFace, 105)                                                                            \
    X(eFaceMustHaveAtLeastThreeEdges, 106)                                                                   \
    X(ePolygonPointsCoincide, 107)                                                                           \
    X(eBadPath, 108)                                                                                         \
    X(eBadProfileAndPathOrientation, 109)                                                                    \
    X(eFirstPathPointMustLieInStartProfilePlane, 110)                                                        \
    X(eLastPathPointMustLieInEndProfilePlane, 111)                                                           \
    X(eWidthTooSmall, 112)                                                                                   \
    X(eHeightTooSmall, 113)                                                                                  \
    X(eEndProfileNotAllowedWhenPathIsClosed, 114)                                                            \
    X(eScaleFactorNotAllowedWhenPathIsClosed, 115)                                                           \
    X(eTwistAngleNotAllowedWhenPathIsClosed, 116)                                                            \
    X(eMorphingMustBeIdentityWhenPathIsClosed, 117)                                                          \
    X(eExtrusionBodyLooksSelfIntersecting, 118)                                                              \
    X(eMorphingMapRequiresEndProfile, 119)                                                                   \
    X(eNegativeIndexInMorphingMap, 120)                                                                      \
    X(eFixedPointMustLieInPolygonPlane, 121)                                                                 \
    X(eTriStripsMayBeGeneratedOnlyWhenCachingTriangles, 122)                                                 \
    X(eStartProfileNormalHasOppositeDirectionThanFirstPathSegment, 123)                                      \
    X(eEndProfileNormalHasOppositeDirectionThanLastPathSegment, 124)                                         \
    X(eStartProfileIsParallelWithFirstPathSegment, 125)                                                      \
    X(eEndProfileIsParallelWithLastPathSegment, 126)                                                         \
    X(eProfilePolygonMustContainAtLeastOnePoint, 127)                                                        \
    X(eArcByRadiusNotAllowedForPathPolygons_UseArc3d, 128)                                                   \
    X(eArcByBulgeNotAllowedForPathPolygons_UseArc3d, 129)                                                    \
    X(eNumberOfLinearSegmentsMustBeAtLeastOne, 130)                                                          \
    X(eZeroBulgeNotAllowed, 131)                                                                             \
    X(eFixedPointMustLieInStartProfilePlane, 132)                                                            \
    X(eBodyCannotBeClosed, 133)                                                                              \
    X(ePolygonNormalNotPerpendicularToPolygonPlane, 134)                                                     \
    X(eSizeMustBePositive, 135)                                                                              \
    X(ePointerIsNull, 136)                                                                                   \
    X(eToleranceMustBePositive, 137)                                                                         \
    X(eValueMustBePositive, 138)                                                                             \
    X(ePartnerEdgesOfNonManifoldEdgeCannotBeOrdered, 139)                                                    \
    X(eNonManifoldEdgesMustHaveEvenNumberOfPartners, 140)                                                    \
    X(eFaceMustHaveManifoldEdgesOnly, 141)                                                                   \
    X(eStitchingFacesDidNotProduceAValidBody, 142)                                                           \
    X(eFaceCanNotBeMoved, 143)                                                                               \
    X(eManifoldEdgeExpected, 144)                                                                            \
    X(eEdgeSharedByTwoDifferentFacesExpected, 145)                                                           \
    X(eCoplanarFacesExpected, 146)                                                                           \
    X(eInvalidVector, 147)                                                                                   \
    X(eAngleMustBePositive, 148)                                                                             \
    X(eMinNumberOfFacesInSurfaceMustBeAtLeastTwo, 149)                                                       \
    X(eUnspecifiedCurveTypeExpected, 150)                                                                    \
    X(eInvalidTerrainBody, 151)                                                                              \
    X(eHeightMustBePositive, 152)                                                                            \
    X(eCannotCreateLoopOfEdges, 153)                                                                         \
    X(eTerrainSurfaceContainsHole, 154)                                                                      \
    X(eBadIndexInMorphingMap, 155)                                                                           \
    X(eStartProfileIsWrong, 156)                                                                             \
    X(eEndProfileIsWrong, 157)                                                                               \
    X(eExtrusionPathIsWrong, 158)                                                                            \
    X(eStartProfileMustHaveOnlySingleLoop, 159)                                                              \
    X(eEndProfileMustHaveOnlySingleLoop, 160)

// The fixed underlying type makes every 32-bit signed value a valid ErrorCode, even one with no
// enumerator. The constants in InternalError depend on that: 1001 and -1997 lie outside the range
// 0 to 160, and a constant expression could not cast them to an enumeration without a fixed type
// whose enumerators stop at 160. The enumeration is also unscoped, so its names sit directly in
// Polyvar, which is why the edge code can write "throw eVertexPointerIsNull" without a qualifier.
// A new name must therefore not clash with other names in that namespace.
enum ErrorCode : std::int32_t {
// Turns one list entry into one enumerator: X(eBadInput, 6) becomes "eBadInput = 6,". The comma
// after the last entry is legal in an enumeration, so the list needs no special final item. The
// value is written out rather than left to counting, so moving an entry does not silently renumber
// the ones after it. The helper is undefined right after use because a macro ignores namespaces
// and would otherwise reach all code that includes this header.
#define POLYVAR_ERROR_CODE_ENUMERATOR(name, value) name = value,
    // To add a named code, append it with value 161, continue the previous last line with a
    // backslash, and raise kNamedErrorCodeCount to 162. The enumeration alone would accept gaps,
    // duplicates and any order; the checks in ErrorCode.cpp do not. With the count left at 161,
    // the table of 162 entries fails the size check. With two entries swapped the size still
    // matches, but the order check fails, since entry i must hold code i for errorCodeName to
    // index the table directly.
    POLYVAR_ERROR_CODES(POLYVAR_ERROR_CODE_ENUMERATOR)
#undef POLYVAR_ERROR_CODE_ENUMERATOR
};

// Number of named codes; every code below it has a name.
inline constexpr std::uint32_t kNamedErrorCodeCount = 161;

// Internal codes: consistency failures of the boolean engine and of interference (1001 to 1099,
// 1325, 1326), any other exception inside the boolean core (1999), and the failure value of body
// validation (-1997), which never leaves the check.
namespace InternalError {
// Being constants of type ErrorCode rather than a separate enumeration, these are caught by the
// same handler as the named codes; a thrown constant loses its const, so the exception type is
// plain ErrorCode. The value is distinct from eNullNormalVector (8), which Edge::orderPartners
// throws when an in-face normal has zero length, so a handler can tell the two apart. Text for
// this code is "1001": errorCodeName finds it at or above 161 and prints the number.
inline constexpr ErrorCode kNullDirectionAtVertex = static_cast<ErrorCode>(1001);
inline constexpr ErrorCode kCoverageOutOfRange = static_cast<ErrorCode>(1002);
inline constexpr ErrorCode kCoverageNotClosed = static_cast<ErrorCode>(1003);
inline constexpr ErrorCode kTooManySplitFanEdges = static_cast<ErrorCode>(1004);
// Values in this namespace are compared with nothing at compile time; the assertions in
// ErrorCode.cpp cover only the named table. A new internal code must be checked by hand against
// the numbers already taken here, including those inside the two ranges below that have no
// constant of their own.
inline constexpr ErrorCode kRingAlreadyCut = static_cast<ErrorCode>(1005);
inline constexpr ErrorCode kTooManyCrossingEdges = static_cast<ErrorCode>(1006);
inline constexpr ErrorCode kTooManyFanEdges = static_cast<ErrorCode>(1007);
inline constexpr ErrorCode kTooManyOnwardEdgesBefore = static_cast<ErrorCode>(1008);
// Sibling conditions need separate numbers because the identifiers of internal codes never reach
// the output. errorCodeName yields "1008" for the previous constant and "1009" for this one, and
// those digits are all that a report built on it can use to tell them apart.
inline constexpr ErrorCode kTooManyOnwardEdgesAfter = static_cast<ErrorCode>(1009);
inline constexpr ErrorCode kWindingTooLarge = static_cast<ErrorCode>(1010);
inline constexpr ErrorCode kFanAndCrossingMixed = static_cast<ErrorCode>(1011);
inline constexpr ErrorCode kOppositeWithoutSuccessor = static_cast<ErrorCode>(1012);
inline constexpr ErrorCode kNoCornerForNewEdge = static_cast<ErrorCode>(1013);
inline constexpr ErrorCode kNoClassifiableFace = static_cast<ErrorCode>(1014);
// In the section marks of EntityFlags.h a vertex on the plane is not unmarked: it has both
// kVertexAbove and kVertexBelow set, 0x400000 | 0x800000 = 0xC00000. Code that decides whether
// something lies on the plane has to compare both bits, since testing either one alone also
// accepts vertices strictly on that side.
inline constexpr ErrorCode kSectionFaceOnPlane = static_cast<ErrorCode>(1015);
// The four edge classes are separate bits, together 0xF000 in kEdgeClassMask, so the flag word
// itself does not stop an edge from holding two at once. The rule of one class per edge has to be
// kept by whoever sets them: clear the mask before writing a new class, because or-ing kEdgeIn
// (0x8000) onto kEdgeOut (0x4000) leaves 0xC000, which is neither class.
inline constexpr ErrorCode kPieceWithTwoClasses = static_cast<ErrorCode>(1016);
inline constexpr ErrorCode kPropagationReachedCutEdge = static_cast<ErrorCode>(1017);
inline constexpr ErrorCode kPropagationReachedOtherClass = static_cast<ErrorCode>(1018);
// The cut mark, kEdgeCut, is stored on each edge and not on the ring, so partners carry their own
// copies and can disagree. Edge::splitAt and Edge::splitRingAt copy the flags of every ring member
// to its new piece, which keeps the mark on both halves when a cut edge is split.
inline constexpr ErrorCode kCutPartnerWithoutCutMark = static_cast<ErrorCode>(1019);
// Which operand a face comes from is held in one bit, kFaceOfA. Two faces belong to different
// operands exactly when that bit differs between them, which holds only while the mark set for the
// current operation is intact.
inline constexpr ErrorCode kNoPartnerFaceOfOtherOperand = static_cast<ErrorCode>(1020);
inline constexpr ErrorCode kTooManyLoops = static_cast<ErrorCode>(1021);
// 1022 to 1026: gathering the loops of a cut face exceeds 20000 edges (one code per site).
inline constexpr ErrorCode kGatheringTooLargeFirst = static_cast<ErrorCode>(1022);
// The range includes both ends and spans five codes, 1022, 1023, 1024, 1025 and 1026, of which
// only the first and last have constants. A handler that wants the whole group must test code >=
// kGatheringTooLargeFirst && code <= kGatheringTooLargeLast; comparing with the two constants
// alone misses the three between them.
inline constexpr ErrorCode kGatheringTooLargeLast = static_cast<ErrorCode>(1026);
inline constexpr ErrorCode kTooManyEdgesAtHoleVertex = static_cast<ErrorCode>(1027);
inline constexpr ErrorCode kTooManyEdgesAtBridgeTarget = static_cast<ErrorCode>(1028);
inline constexpr ErrorCode kBridgeRayHitsNothing = static_cast<ErrorCode>(1029);
// 1030 to 1032: adding bridge edges exceeds 20000 edges (one code per site).
inline constexpr ErrorCode kBridgingTooLargeFirst = static_cast<ErrorCode>(1030);
// Also an inclusive range, here three codes wide, with 1031 reachable only by a cast or by
// arithmetic from the first. Because 1027 to 1029 lie between the two ranges, they cannot be
// merged into one test from 1022 to 1032 without taking in those other failures.
inline constexpr ErrorCode kBridgingTooLargeLast = static_cast<ErrorCode>(1032);
inline constexpr ErrorCode kResultFacesWithoutVertices = static_cast<ErrorCode>(1033);
inline constexpr ErrorCode kNoNeighbourFaceAroundEdge = static_cast<ErrorCode>(1034);
// The numbering is not contiguous from here on: 1035 to 1037 have no constant, and further gaps
// follow. Internal codes must therefore not be used as table indices or looped over as the named
// ones can be.
inline constexpr ErrorCode kDistanceTableFull = static_cast<ErrorCode>(1038);
// Both split operations give a new piece the face of the edge it was cut from, and splitRingAt
// links it directly after that edge. This keeps all edges of a loop naming the same face; code
// that relinks loops across faces has to update the face pointers as well.
inline constexpr ErrorCode kEdgeOfOtherFace = static_cast<ErrorCode>(1072);
// An edge with no neighbour is not marked by a null pointer in the ring code: Edge::orderPartners
// recognises it by partner == this, a ring of one. Loops such as ringMembers rely on this, since
// they follow partner until they come back to the start and would dereference a null link.
inline constexpr ErrorCode kEdgeWithoutPartner = static_cast<ErrorCode>(1073);
// Not a limit of Edge::orderPartners, which collects the ring in a growing vector and accepts any
// even number of members. An odd count there throws the named code
// eNonManifoldEdgesMustHaveEvenNumberOfPartners (140) instead.
inline constexpr ErrorCode kTooManyPartnersAroundEdge = static_cast<ErrorCode>(1092);
inline constexpr ErrorCode kPieceTooLong = static_cast<ErrorCode>(1093);
inline constexpr ErrorCode kNullDirectionAcrossCutEdge = static_cast<ErrorCode>(1099);
// The mark for counted edges, kEdgeCounted (0x10000), lies just above the 0xff80 block of working
// marks and is added to kEdgeBooleanMarks separately, giving 0x1ffc0 in all. A shortened mask of
// 0xffc0 would leave it set, and an edge would look counted before a count began.
inline constexpr ErrorCode kPieceEdgeCountedTwice = static_cast<ErrorCode>(1325);
inline constexpr ErrorCode kPieceEdgeCountMismatch = static_cast<ErrorCode>(1326);
// The exception carries only this number, so the type and text of whatever was caught first are
// gone once it has been replaced by this code. Anything worth reporting about the original has to
// be recorded before the replacement.
inline constexpr ErrorCode kUnexpectedException = static_cast<ErrorCode>(1999);
// Negative, which the signed underlying type allows. Converted to unsigned for the table test,
// -1997 becomes 4294965299, far above 161, so errorCodeName does not index the table with it and
// prints "-1997" from the signed value.
inline constexpr ErrorCode kValidationFailed = static_cast<ErrorCode>(-1997);
} // namespace InternalError

// The code's name for codes 0 to 160 (compared as an unsigned number, so negative codes are
// outside the table); otherwise the code's signed decimal text, written into a buffer of the
// calling thread that the thread's next such call overwrites. Never null.
const char* errorCodeName(ErrorCode code);

} // namespace Polyvar
