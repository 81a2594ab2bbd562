#pragma once

// Three-component vector of the common library: positions, directions and colours, float or
// double. Default construction gives (0, 0, 0). Arrays of vectors are tightly packed (three
// components each), so they can be handed to OpenGL as arrays of numbers.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

template <typename T>
class QBVector3T {
    static_assert(std::is_arithmetic_v<T>, "QBVector3T holds numbers");

public:
    T x{};
    T y{};
    T z{};

    constexpr QBVector3T() = default;
    constexpr QBVector3T(T xValue, T yValue, T zValue) : x(xValue), y(yValue), z(zValue) {}
    // Conversion between float and double vectors is explicit, so narrowing shows at the call.
    template <typename U>
    constexpr explicit QBVector3T(const QBVector3T<U>& other)
        : x(static_cast<T>(other.x)), y(static_cast<T>(other.y)), z(static_cast<T>(other.z))
    {
    }

    // Components 0, 1, 2; every larger index answers z, so no index reads outside the vector.
    T& operator[](std::size_t index) { return index == 0 ? x : (index == 1 ? y : z); }
    const T& operator[](std::size_t index) const { return index == 0 ? x : (index == 1 ? y : z); }

    constexpr QBVector3T operator+(const QBVector3T& o) const { return {T(x + o.x), T(y + o.y), T(z + o.z)}; }
    constexpr QBVector3T operator-(const QBVector3T& o) const { return {T(x - o.x), T(y - o.y), T(z - o.z)}; }
    constexpr QBVector3T operator-() const { return {T(-x), T(-y), T(-z)}; }
    constexpr QBVector3T operator*(T s) const { return {T(x * s), T(y * s), T(z * s)}; }
    constexpr QBVector3T operator/(T s) const { return {T(x / s), T(y / s), T(z / s)}; }
    QBVector3T& operator+=(const QBVector3T& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    QBVector3T& operator-=(const QBVector3T& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    QBVector3T& operator*=(T s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    QBVector3T& operator/=(T s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    constexpr bool operator==(const QBVector3T& o) const { return x == o.x && y == o.y && z == o.z; }

    constexpr T dot(const QBVector3T& o) const { return T(x * o.x + y * o.y + z * o.z); }
    constexpr QBVector3T cross(const QBVector3T& o) const
    {
        return {T(y * o.z - z * o.y), T(z * o.x - x * o.z), T(x * o.y - y * o.x)};
    }
    constexpr T squaredLength() const { return dot(*this); }
    // The root is taken in double precision for both component types.
    T length() const { return static_cast<T>(std::sqrt(static_cast<double>(squaredLength()))); }
    T distanceTo(const QBVector3T& o) const { return (*this - o).length(); }

    // Scales to unit length in place; a vector of length 0 (or not finite) becomes (0, 0, 0).
    QBVector3T& normalize()
    {
        const double len = std::sqrt(static_cast<double>(squaredLength()));
        if (len > 0.0 && std::isfinite(len)) {
            x = static_cast<T>(x / len);
            y = static_cast<T>(y / len);
            z = static_cast<T>(z / len);
        } else {
            x = y = z = T{};
        }
        return *this;
    }
    QBVector3T normalized() const
    {
        QBVector3T copy = *this;
        return copy.normalize();
    }

    // Component-wise product, minimum and maximum.
    constexpr QBVector3T multiply(const QBVector3T& o) const { return {T(x * o.x), T(y * o.y), T(z * o.z)}; }
    static constexpr QBVector3T componentMin(const QBVector3T& a, const QBVector3T& b)
    {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    }
    static constexpr QBVector3T componentMax(const QBVector3T& a, const QBVector3T& b)
    {
        return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    }

    // a + (b - a) t for every t (no clamping).
    static constexpr QBVector3T lerp(const QBVector3T& a, const QBVector3T& b, T t)
    {
        return a + (b - a) * t;
    }
};

template <typename T>
constexpr QBVector3T<T> operator*(T s, const QBVector3T<T>& v)
{
    return v * s;
}

template <typename T>
constexpr T dot(const QBVector3T<T>& a, const QBVector3T<T>& b)
{
    return a.dot(b);
}

template <typename T>
constexpr QBVector3T<T> cross(const QBVector3T<T>& a, const QBVector3T<T>& b)
{
    return a.cross(b);
}

static_assert(sizeof(QBVector3T<double>) == 3 * sizeof(double) &&
              std::is_standard_layout_v<QBVector3T<double>>);
static_assert(sizeof(QBVector3T<float>) == 3 * sizeof(float) && std::is_standard_layout_v<QBVector3T<float>>);
