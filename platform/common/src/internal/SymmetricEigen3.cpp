#include "internal/SymmetricEigen3.h"

#include <algorithm>
#include <cmath>

namespace CommonInternal {

Eigen3 symmetricEigen3(const double (&matrix)[3][3])
{
    double a[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            a[r][c] = r <= c ? matrix[r][c] : matrix[c][r];
        }
    }
    double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Each sweep zeroes the three off-diagonal elements in turn with a plane rotation; the
    // off-diagonal mass falls quadratically, so a handful of sweeps reach double precision.
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        const double diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
        if (!(off > 1e-30 * diag) || off == 0.0) {
            break;
        }
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0.0) {
                    continue;
                }
                // Rotation angle from tan(2 theta) = 2 a_pq / (a_qq - a_pp), taking the smaller
                // root t = tan(theta) for stability.
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t =
                    (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p];
                    const double akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k];
                    const double aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p];
                    const double vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    std::array<int, 3> order = {0, 1, 2};
    std::sort(order.begin(), order.end(), [&a](int i, int j) { return a[i][i] > a[j][j]; });
    Eigen3 result;
    for (int i = 0; i < 3; ++i) {
        const int k = order[static_cast<std::size_t>(i)];
        result.values[static_cast<std::size_t>(i)] = a[k][k];
        result.vectors[static_cast<std::size_t>(i)] =
            QBVector3T<double>(v[0][k], v[1][k], v[2][k]).normalized();
    }
    // The Jacobi vectors are orthonormal; fix the handedness of the frame.
    result.vectors[2] = result.vectors[0].cross(result.vectors[1]).normalized();
    return result;
}

bool pointCovariance(const QBVector3T<double>* points, std::size_t count, QBVector3T<double>& mean,
                     double (&covariance)[3][3])
{
    if (points == nullptr || count == 0) {
        return false;
    }
    QBVector3T<double> sum;
    for (std::size_t i = 0; i < count; ++i) {
        sum += points[i];
    }
    mean = sum / static_cast<double>(count);
    for (auto& row : covariance) {
        for (double& value : row) {
            value = 0.0;
        }
    }
    // Centred sums: subtracting the mean first keeps the precision for points far from the
    // origin (world coordinates of scans).
    for (std::size_t i = 0; i < count; ++i) {
        const QBVector3T<double> d = points[i] - mean;
        for (int r = 0; r < 3; ++r) {
            for (int c = r; c < 3; ++c) {
                covariance[r][c] += d[static_cast<std::size_t>(r)] * d[static_cast<std::size_t>(c)];
            }
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = r; c < 3; ++c) {
            covariance[r][c] /= static_cast<double>(count);
            covariance[c][r] = covariance[r][c];
        }
    }
    return true;
}

} // namespace CommonInternal
