#include <baseapi/QBIPointCloudData.h>

// Out of line, so the interface's virtual table and type information live in this library once
// and every library of the process agrees on them.
QBIPointCloudData::~QBIPointCloudData() = default;
