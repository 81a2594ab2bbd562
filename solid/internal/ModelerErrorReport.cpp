/*
 * Each report is built as one string and handed to StandardError in a single call.
 */
#include "solid/internal/ModelerErrorReport.h"

#include <utility/StandardError.h>

#include <string>

namespace Marvane::Orvalis::SolidModeling {

void printModelerException(const char* qualifiedName, int number, Polyvar::ErrorCode code)
{
    std::string line = "Polyvar Exception in ";
    line += qualifiedName;
    // The number follows directly because qualifiedName brings its own colon: "Body::" and 7 print
    // as "Body::7".
    line += std::to_string(number);
    line += " : ";
    line += std::to_string(static_cast<int>(code));
    line += " : ";
    line += Polyvar::errorCodeName(code);
    line += '\n';
    StandardError::writeUtf8(line);
}

void printToStandardError(const char* text)
{
    StandardError::writeUtf8(text);
}

} // namespace Marvane::Orvalis::SolidModeling
