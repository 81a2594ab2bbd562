#pragma once

// The lines the solid-body layer prints on standard error when it catches a modeler error.

#include "solid/modeler/ErrorCode.h"

namespace Marvane::Orvalis::SolidModeling {

// "Polyvar Exception in " + qualifiedName (which ends in a colon) + number + " : " + the code in
// decimal + " : " + the code's name + "\n". Both helpers write to the standard error descriptor
// through the utility library, in one piece (lines of threads reporting at once do not interleave)
// and whatever the orientation another part of the process gave the C stream.
void printModelerException(const char* qualifiedName, int number, Polyvar::ErrorCode code);

// Writes the text as it is (no line end is added).
void printToStandardError(const char* text);

} // namespace Marvane::Orvalis::SolidModeling
