#pragma once

// String helpers: trimming, narrow/wide conversion, formatting, Base64 and comparison.
//
// Narrow text is UTF-8 throughout; conversions never depend on the process locale. Formatting
// always takes the format from our own code: the narrow form is printf-style and checked by the
// compiler (-Wformat=2), the wide form is type-safe (each argument is formatted by its own type)
// and takes only a string literal or array as its format, so outside text cannot become a format.
// Numbers are always written with '.' as the decimal point and without grouping.

#include <common/QBString.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace QBStringUtils {

// The text without leading and trailing white space (space, tab, line feed, carriage return,
// vertical tab, form feed).
std::wstring trim(const std::wstring& text);
std::string trim(const std::string& text);

// UTF-8 to wide (a byte that is not valid UTF-8 becomes the Latin-1 character of the same value).
std::wstring string2WString(const std::string& text);
// Wide to UTF-8 (characters that are not Unicode become U+FFFD).
std::string wstring2String(const std::wstring& text);

// printf-style formatting into a narrow string, in the classic "C" conventions whatever the
// process locale. For our own literal formats only.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* pattern, std::va_list arguments) __attribute__((format(printf, 1, 0)));

namespace detail {

// One argument of the wide formatter, tagged with what it is.
struct FormatArg {
    enum class Kind { Signed, Unsigned, Floating, Character, Narrow, Wide, Pointer };
    Kind kind = Kind::Signed;
    long long signedValue = 0;
    unsigned long long unsignedValue = 0;
    double floatingValue = 0.0;
    const void* pointerValue = nullptr;
    std::string_view narrowValue;
    std::wstring_view wideValue;
};

template <typename T>
FormatArg makeFormatArg(const T& value)
{
    FormatArg arg;
    using V = std::decay_t<T>;
    if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, wchar_t>) {
        arg.kind = FormatArg::Kind::Wide;
        arg.wideValue = std::wstring_view(value);
    } else if constexpr (std::is_array_v<T> &&
                         std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
        arg.kind = FormatArg::Kind::Narrow;
        arg.narrowValue = std::string_view(value);
    } else if constexpr (std::is_same_v<V, bool>) {
        arg.kind = FormatArg::Kind::Unsigned;
        arg.unsignedValue = value ? 1 : 0;
    } else if constexpr (std::is_same_v<V, wchar_t> || std::is_same_v<V, char> ||
                         std::is_same_v<V, char16_t> || std::is_same_v<V, char32_t>) {
        arg.kind = FormatArg::Kind::Character;
        arg.unsignedValue = static_cast<std::uint32_t>(value);
        arg.signedValue = static_cast<long long>(value);
    } else if constexpr (std::is_enum_v<V>) {
        return makeFormatArg(static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        arg.kind = FormatArg::Kind::Signed;
        arg.signedValue = value;
    } else if constexpr (std::is_integral_v<V>) {
        arg.kind = FormatArg::Kind::Unsigned;
        arg.unsignedValue = value;
    } else if constexpr (std::is_floating_point_v<V>) {
        arg.kind = FormatArg::Kind::Floating;
        arg.floatingValue = static_cast<double>(value);
    } else if constexpr (std::is_same_v<V, QBString>) {
        arg.kind = FormatArg::Kind::Wide;
        arg.wideValue = value.wstring();
    } else if constexpr (std::is_same_v<V, const wchar_t*> || std::is_same_v<V, wchar_t*>) {
        arg.kind = FormatArg::Kind::Wide;
        arg.wideValue = value != nullptr ? std::wstring_view(value) : std::wstring_view(L"(null)");
    } else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
        arg.kind = FormatArg::Kind::Narrow;
        arg.narrowValue = value != nullptr ? std::string_view(value) : std::string_view("(null)");
    } else if constexpr (std::is_convertible_v<const V&, std::wstring_view>) {
        arg.kind = FormatArg::Kind::Wide;
        arg.wideValue = value;
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        arg.kind = FormatArg::Kind::Narrow;
        arg.narrowValue = value;
    } else if constexpr (std::is_pointer_v<V>) {
        arg.kind = FormatArg::Kind::Pointer;
        arg.pointerValue = static_cast<const void*>(value);
    } else {
        static_assert(std::is_void_v<V>, "QBStringUtils::format: unsupported argument type");
    }
    return arg;
}

std::wstring formatWide(std::wstring_view format, const FormatArg* arguments, std::size_t count);

} // namespace detail

// printf-style formatting into a wide string. Conversions: d i u o x X (integers), f F e E g G a A
// (floating point), c (a character), s (any text, narrow text read as UTF-8, or a number in its
// plain form), p (a pointer), %% (a percent sign); flags - + space # 0, width and precision
// (digits or *, capped at 4096); length modifiers are accepted and ignored, since each argument
// carries its own type. A conversion is applied to its argument's value whatever its type (an
// integer under %f is converted, a floating value under %d is rounded), so a mismatch never reads
// memory it should not; a directive without an argument, and an unknown one, are written as they
// stand; %n writes nothing.
template <std::size_t N, typename... Args>
std::wstring format(const wchar_t (&pattern)[N], const Args&... arguments)
{
    if constexpr (sizeof...(Args) == 0) {
        return detail::formatWide(std::wstring_view(pattern), nullptr, 0);
    } else {
        const detail::FormatArg converted[] = {detail::makeFormatArg(arguments)...};
        return detail::formatWide(std::wstring_view(pattern), converted, sizeof...(Args));
    }
}

// Base64 of RFC 4648 (standard alphabet, '=' padding, no line breaks).
std::string encodeBase64(const void* data, std::size_t size);
std::string encodeBase64(const std::vector<unsigned char>& data);
// Decodes Base64 of RFC 4648 into out; false (out emptied) when the text is not canonical Base64:
// a character outside the alphabet, white space, a length that is not a multiple of 4, misplaced
// padding or non-zero bits in the padding.
bool decodeBase64(std::string_view text, std::vector<unsigned char>& out);

// Whether the texts are equal. caseSensitive false folds ASCII letters only (the names compared
// this way, coordinate-system identifiers, are ASCII).
bool wequal(const std::wstring& a, const std::wstring& b, bool caseSensitive);

} // namespace QBStringUtils
