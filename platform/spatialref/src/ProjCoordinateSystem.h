#pragma once

// Coordinate systems from their names, and what kind they are.

#include <proj.h>

#include <string>

namespace spatialref {

// The coordinate system `name` gives, made in `ctx` (the caller destroys it). Null when the name
// is blank, holds a NUL character (PROJ would read only the text before it), is not one PROJ
// accepts, or names something other than a coordinate system (a bare "+proj=utm" is a
// conversion; "+type=crs" makes it a system).
PJ* createCoordinateSystem(PJ_CONTEXT* ctx, const std::wstring& name);

// Whether the horizontal part of `crs` (the first part of a compound system, the source of a
// bound one) is geographic and whether it is projected.
void classifyCoordinateSystem(PJ_CONTEXT* ctx, const PJ* crs, bool& isGeographic, bool& isProjected);

} // namespace spatialref
