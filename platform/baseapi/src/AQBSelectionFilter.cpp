#include <baseapi/AQBSelectionFilter.h>

// Out of line, so the class's virtual table lives in this library.
AQBSelectionFilter::~AQBSelectionFilter() = default;
