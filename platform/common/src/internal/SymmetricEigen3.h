#pragma once

// Eigen decomposition of a symmetric 3 x 3 matrix, for the principal axes of point sets (plane
// fits and oriented boxes).

#include <common/QBVector3T.h>

#include <array>
#include <cstddef>

namespace CommonInternal {

struct Eigen3 {
    // Eigenvalues from largest to smallest; vectors[i] is the unit eigenvector of values[i].
    // The three vectors are orthonormal and form a right-handed frame.
    std::array<double, 3> values{};
    std::array<QBVector3T<double>, 3> vectors{};
};

// Cyclic Jacobi rotations; `matrix` is read as symmetric (only its upper triangle is used).
Eigen3 symmetricEigen3(const double (&matrix)[3][3]);

// Mean and covariance (divided by the count) of the points; false for no points.
bool pointCovariance(const QBVector3T<double>* points, std::size_t count, QBVector3T<double>& mean,
                     double (&covariance)[3][3]);

} // namespace CommonInternal
