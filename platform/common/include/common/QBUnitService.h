#pragma once

// The unit service of the common library: the process-wide length unit of the coordinates in
// use, and the lengths and names of the units.

#include <string>

enum class UnitType : int {
    Unknown = 0,
    Meter = 1,
    Millimeter = 2,
    Centimeter = 3,
    Kilometer = 4,
    Inch = 5,
    Foot = 6,
    USSurveyFoot = 7,
    Yard = 8,
    Mile = 9,
};

class QBUnitService {
public:
    static constexpr int kUnitTypeCount = 10;

    // Sets the process-wide unit type (safe from any thread). A value outside the enumeration
    // is refused: false, and the unit type stays as it was. Starts as Meter.
    static bool setUnitType(UnitType type);
    static UnitType getUnitType();

    // The length of one unit in metres; 0 for Unknown and for values outside the enumeration.
    static double getUnitInMeters(UnitType type);
    // A short identifier: "m", "mm", "cm", "km", "in", "ft", "ftUS", "yd", "mi"; empty for
    // Unknown and for values outside the enumeration.
    static std::wstring getUnitIdentifier(UnitType type);
};
