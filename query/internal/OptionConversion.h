#pragma once

// The query factory's conversion of a host record into the detail option a query runs on: the
// scans, density type and controller, the record's spatial-filter wrapper (as an engine filter),
// its attribute filter, wanted attributes, maximum, source and serial flag; the segment option's
// own segment filter (none for a plain record). The detail option refers to the record's objects,
// so the record must outlive it. Answers 100; only memory running out for the scan list answers
// 101, with a log line, and leaves `out` as it was.

#include <tessaline/QBCode.h>

namespace Marvane::Tessaline::SDK::Engine {

class DataFactoryOption;
class DataFactorySegmentOption;
struct DataFactoryDetailOption;

QBCode optionToDetailOption(const DataFactoryOption& option, DataFactoryDetailOption& out, bool approximate);
QBCode optionToDetailOption(const DataFactorySegmentOption& option, DataFactoryDetailOption& out,
                            bool approximate);

} // namespace Marvane::Tessaline::SDK::Engine
