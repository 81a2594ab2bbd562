#pragma once

// Two-component vector of the common library: window positions, texture coordinates and the
// corners of two-dimensional boxes. Default construction gives (0, 0).

#include <cmath>
#include <cstddef>
#include <type_traits>

template <typename T>
class QBVector2T {
    static_assert(std::is_arithmetic_v<T>, "QBVector2T holds numbers");

public:
    T x{};
    T y{};

    constexpr QBVector2T() = default;
    constexpr QBVector2T(T xValue, T yValue) : x(xValue), y(yValue) {}
    // Conversion between float and double vectors is explicit, so narrowing shows at the call.
    template <typename U>
    constexpr explicit QBVector2T(const QBVector2T<U>& other)
        : x(static_cast<T>(other.x)), y(static_cast<T>(other.y))
    {
    }

    // Component 0 is x; every other index answers y, so no index reads outside the vector.
    T& operator[](std::size_t index) { return index == 0 ? x : y; }
    const T& operator[](std::size_t index) const { return index == 0 ? x : y; }

    constexpr QBVector2T operator+(const QBVector2T& o) const { return {T(x + o.x), T(y + o.y)}; }
    constexpr QBVector2T operator-(const QBVector2T& o) const { return {T(x - o.x), T(y - o.y)}; }
    constexpr QBVector2T operator-() const { return {T(-x), T(-y)}; }
    constexpr QBVector2T operator*(T s) const { return {T(x * s), T(y * s)}; }
    constexpr QBVector2T operator/(T s) const { return {T(x / s), T(y / s)}; }
    QBVector2T& operator+=(const QBVector2T& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    QBVector2T& operator-=(const QBVector2T& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    QBVector2T& operator*=(T s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    constexpr bool operator==(const QBVector2T& o) const { return x == o.x && y == o.y; }

    constexpr T dot(const QBVector2T& o) const { return T(x * o.x + y * o.y); }
    constexpr T squaredLength() const { return dot(*this); }
    T length() const { return static_cast<T>(std::sqrt(static_cast<double>(squaredLength()))); }

    // a + (b - a) t for every t (no clamping).
    static constexpr QBVector2T lerp(const QBVector2T& a, const QBVector2T& b, T t)
    {
        return a + (b - a) * t;
    }
};

template <typename T>
constexpr QBVector2T<T> operator*(T s, const QBVector2T<T>& v)
{
    return v * s;
}

static_assert(sizeof(QBVector2T<double>) == 2 * sizeof(double) &&
              std::is_standard_layout_v<QBVector2T<double>>);
static_assert(sizeof(QBVector2T<float>) == 2 * sizeof(float) && std::is_standard_layout_v<QBVector2T<float>>);
