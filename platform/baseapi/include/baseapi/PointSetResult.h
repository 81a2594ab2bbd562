#pragma once

// Points gathered for a host's feature extraction: world positions and, when asked for, one
// normal per position in the same order. Operations that fill it append.

#include <common/QBBuffer.h>
#include <common/QBVector3T.h>

struct PointSetResult {
    QBBuffer<QBVector3T<double>> positions;
    QBBuffer<QBVector3T<double>> normals;
};
