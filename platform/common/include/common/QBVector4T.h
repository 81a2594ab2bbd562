#pragma once

// Four-component vector of the common library: colours with alpha (float, or bytes R, G, B, A)
// and homogeneous points (double). Default construction gives (0, 0, 0, 0).

#include <common/QBVector3T.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

template <typename T>
class QBVector4T {
    static_assert(std::is_arithmetic_v<T>, "QBVector4T holds numbers");

public:
    T x{};
    T y{};
    T z{};
    T w{};

    constexpr QBVector4T() = default;
    constexpr QBVector4T(T xValue, T yValue, T zValue, T wValue) : x(xValue), y(yValue), z(zValue), w(wValue)
    {
    }
    constexpr QBVector4T(const QBVector3T<T>& v, T wValue) : x(v.x), y(v.y), z(v.z), w(wValue) {}
    // Conversion between component types is explicit, so narrowing shows at the call.
    template <typename U>
    constexpr explicit QBVector4T(const QBVector4T<U>& other)
        : x(static_cast<T>(other.x)), y(static_cast<T>(other.y)), z(static_cast<T>(other.z)),
          w(static_cast<T>(other.w))
    {
    }

    // Components 0 to 3; every larger index answers w, so no index reads outside the vector.
    T& operator[](std::size_t index) { return index == 0 ? x : (index == 1 ? y : (index == 2 ? z : w)); }
    const T& operator[](std::size_t index) const
    {
        return index == 0 ? x : (index == 1 ? y : (index == 2 ? z : w));
    }

    // The first three components.
    constexpr QBVector3T<T> truncate() const { return {x, y, z}; }

    // Scales all four components. Byte components are rounded and kept within 0..255 (the
    // type's range), so a colour brightened past white stays white instead of wrapping.
    template <typename F>
    requires std::is_arithmetic_v<F> QBVector4T& operator*=(F factor)
    {
        x = scaled(x, factor);
        y = scaled(y, factor);
        z = scaled(z, factor);
        w = scaled(w, factor);
        return *this;
    }

    constexpr QBVector4T operator+(const QBVector4T& o) const requires std::is_floating_point_v<T>
    {
        return {x + o.x, y + o.y, z + o.z, w + o.w};
    }
    constexpr QBVector4T operator-(const QBVector4T& o) const requires std::is_floating_point_v<T>
    {
        return {x - o.x, y - o.y, z - o.z, w - o.w};
    }
    constexpr QBVector4T operator*(T s) const requires std::is_floating_point_v<T>
    {
        return {x * s, y * s, z * s, w * s};
    }
    constexpr T dot(const QBVector4T& o) const requires std::is_floating_point_v<T>
    {
        return x * o.x + y * o.y + z * o.z + w * o.w;
    }

    constexpr bool operator==(const QBVector4T& o) const
    {
        return x == o.x && y == o.y && z == o.z && w == o.w;
    }

private:
    template <typename F>
    static T scaled(T value, F factor)
    {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(value * factor);
        } else {
            // Converting an out-of-range floating value to an integer is undefined; clamp first.
            const double product = std::round(static_cast<double>(value) * static_cast<double>(factor));
            if (!(product > static_cast<double>(std::numeric_limits<T>::lowest()))) {
                return std::numeric_limits<T>::lowest();
            }
            if (product >= static_cast<double>(std::numeric_limits<T>::max())) {
                return std::numeric_limits<T>::max();
            }
            return static_cast<T>(product);
        }
    }
};

static_assert(sizeof(QBVector4T<double>) == 4 * sizeof(double) &&
              std::is_standard_layout_v<QBVector4T<double>>);
static_assert(sizeof(QBVector4T<float>) == 4 * sizeof(float) && std::is_standard_layout_v<QBVector4T<float>>);
static_assert(sizeof(QBVector4T<unsigned char>) == 4);
