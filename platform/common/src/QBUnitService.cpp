/*
 * Keeps one unit type for the whole process and looks up a type's length in metres and its
 * identifier in a constant table. isKnown guards the setter and both lookups, so an enumeration
 * value can index the table directly.
 */
#include <common/QBUnitService.h>

#include <array>
#include <atomic>

namespace {

struct UnitInfo {
    double meters;
    const wchar_t* identifier;
};

// Indexed by the enumeration's value.
constexpr std::array<UnitInfo, QBUnitService::kUnitTypeCount> kUnits = {{
    {0.0, L""},
    {1.0, L"m"},
    {0.001, L"mm"},
    {0.01, L"cm"},
    {1000.0, L"km"},
    {0.0254, L"in"},
    {0.3048, L"ft"},
    {1200.0 / 3937.0, L"ftUS"},
    {0.9144, L"yd"},
    {1609.344, L"mi"},
}};
// Compares only the count, so a new unit's row must also stand at its enumerator's position.
static_assert(kUnits.size() == static_cast<std::size_t>(UnitType::Mile) + 1, "one row per unit type");

// The process-wide unit type; atomic so any thread may set or read it.
std::atomic<int> g_unitType{static_cast<int>(UnitType::Meter)};

bool isKnown(UnitType type)
{
    // A cast can give the enumeration a value outside its enumerators, hence both bounds.
    const int value = static_cast<int>(type);
    return value >= 0 && value < QBUnitService::kUnitTypeCount;
}

} // namespace

bool QBUnitService::setUnitType(UnitType type)
{
    if (!isKnown(type)) {
        return false;
    }
    g_unitType.store(static_cast<int>(type));
    return true;
}

UnitType QBUnitService::getUnitType()
{
    return static_cast<UnitType>(g_unitType.load());
}

double QBUnitService::getUnitInMeters(UnitType type)
{
    // Check for 0.0 before dividing by the result.
    return isKnown(type) ? kUnits[static_cast<std::size_t>(type)].meters : 0.0;
}

std::wstring QBUnitService::getUnitIdentifier(UnitType type)
{
    return isKnown(type) ? kUnits[static_cast<std::size_t>(type)].identifier : L"";
}
