/*
 * Formats, converts, trims and compares strings, and translates Base64, without depending on the
 * process locale. Narrow formatting hands its va_list to the C library under a per-thread classic
 * locale. Wide formatting parses the pattern itself and matches each directive with a typed
 * argument, so a mismatch between the two is converted instead of being misread. Numbers then go
 * through cNumber, which builds a small C pattern of its own, and text goes through textOf, which
 * cuts and pads.
 */
#include <common/TextCodec.h>
#include <utility/QBStringUtils.h>

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

namespace QBStringUtils {

namespace {

// Limits widths and precisions, whether written as digits or passed through *, and thereby the
// buffer that cNumber needs.
constexpr int kMaxWidthOrPrecision = 4096;

// Knows just these six ASCII characters, whatever the locale; a no-break space, for example, is
// not trimmed.
template <typename Char>
bool isSpace(Char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

template <typename String>
String trimmed(const String& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    // Stopping at begin makes text of nothing but spaces come out as an empty string.
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// The classic conventions for the C formatting functions, whatever the process locale: numbers
// from "C", characters from "C.UTF-8" where it exists (so %ls takes any character), else "C".
locale_t classicFormattingLocale()
{
    static const locale_t locale = [] {
        locale_t base = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (base == static_cast<locale_t>(nullptr)) {
            return base;
        }
        // On success newlocale takes base over, so base must not be used or freed afterwards; on
        // failure base is still valid and serves as the fallback.
        const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
        return utf8 != static_cast<locale_t>(nullptr) ? utf8 : base;
    }();
    return locale;
}

// Runs the C formatting functions under the classic locale on this thread only.
class ClassicLocaleScope {
public:
    ClassicLocaleScope()
    {
        const locale_t classic = classicFormattingLocale();
        if (classic != static_cast<locale_t>(nullptr)) {
            // uselocale answers the locale that was in force, which the destructor restores. A
            // null m_previous means nothing was switched.
            m_previous = ::uselocale(classic);
        }
    }
    ~ClassicLocaleScope()
    {
        if (m_previous != static_cast<locale_t>(nullptr)) {
            ::uselocale(m_previous);
        }
    }
    // A copy would restore the previous locale a second time, possibly in the middle of another
    // scope.
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

private:
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

std::string vformatClassic(const char* pattern, std::va_list arguments) __attribute__((format(printf, 1, 0)));

// Tries a small stack buffer first and formats again into a string of the exact size when the text
// is longer. A null pattern or a formatting error gives an empty string.
std::string vformatClassic(const char* pattern, std::va_list arguments)
{
    if (pattern == nullptr) {
        return std::string();
    }
    const ClassicLocaleScope classic;
    char small[256];
    std::va_list copy;
    // vsnprintf uses up the list it is given, so the first attempt works on a copy and the
    // original remains for the second.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(small, sizeof small, pattern, copy);
    va_end(copy);
    if (length < 0) {
        return std::string();
    }
    // length does not count the terminating null: 255 characters still fit in the buffer, 256 need
    // the second pass.
    if (static_cast<std::size_t>(length) < sizeof small) {
        return std::string(small, static_cast<std::size_t>(length));
    }
    // The extra character is room for the null that vsnprintf writes; the resize below drops it
    // again.
    std::string out(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), pattern, arguments);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// One parsed directive of the wide formatter.
struct Directive {
    std::string flags;
    // -1 in width or precision means not given, which differs from a precision of 0.
    int width = -1;
    int precision = -1;
    wchar_t conversion = 0;
};

// Formats one number through snprintf with a conversion built only from the parsed flags, width,
// precision and a conversion chosen here, so the C function always gets an argument of the type
// its conversion names.
std::string cNumber(const Directive& d, char conversion, const char* length, long long i,
                    unsigned long long u, double f, int which)
{
    // Flags "0", width 8, precision 2 and conversion f give "%08.2f". which selects the argument
    // that matches: 0 for i, 1 for u, otherwise f.
    std::string directive = "%" + d.flags;
    if (d.width >= 0) {
        directive += std::to_string(d.width);
    }
    if (d.precision >= 0) {
        directive += "." + std::to_string(d.precision);
    }
    directive += length;
    directive += conversion;
    const ClassicLocaleScope classic;
    // The longest case is %f of a huge double at full precision: a sign, 309 digits, the point and
    // 4096 decimals make 4407 characters, which fit in 4496.
    char buffer[kMaxWidthOrPrecision + 400];
    int written = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (which == 0) {
        written = std::snprintf(buffer, sizeof buffer, directive.c_str(), i);
    } else if (which == 1) {
        written = std::snprintf(buffer, sizeof buffer, directive.c_str(), u);
    } else {
        written = std::snprintf(buffer, sizeof buffer, directive.c_str(), f);
    }
#pragma GCC diagnostic pop
    if (written < 0) {
        return std::string();
    }
    return std::string(buffer, std::min(static_cast<std::size_t>(written), sizeof buffer - 1));
}

// llround has no defined result outside the range of long long, so values from 2^63 up or from
// -2^63 down are clamped first and NaN becomes 0. Halves round away from zero: 2.5 gives 3 and
// -2.5 gives -3.
long long roundedToSigned(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9.2233720368547758e18) {
        return std::numeric_limits<long long>::max();
    }
    if (value <= -9.2233720368547758e18) {
        return std::numeric_limits<long long>::min();
    }
    return std::llround(value);
}

// Width counts wide characters, and the fill is always spaces: "ab" with width 5 gets three in
// front, or behind with the '-' flag. Longer text is never cut here.
std::wstring padded(std::wstring text, const Directive& d)
{
    if (d.width >= 0 && text.size() < static_cast<std::size_t>(d.width)) {
        const std::size_t fill = static_cast<std::size_t>(d.width) - text.size();
        if (d.flags.find('-') != std::string::npos) {
            text.append(fill, L' ');
        } else {
            text.insert(0, fill, L' ');
        }
    }
    return text;
}

// Turns an argument of whatever kind into text for %s, %c and %p. Numbers are formatted plainly
// first; precision and width then act on the finished text, so 12345 under "%.3s" gives "123".
std::wstring textOf(const detail::FormatArg& arg, const Directive& d)
{
    using Kind = detail::FormatArg::Kind;
    std::wstring text;
    switch (arg.kind) {
    case Kind::Wide:
        text = std::wstring(arg.wideValue);
        break;
    case Kind::Narrow:
        text = TextCodec::wideFromUtf8(arg.narrowValue);
        break;
    case Kind::Character:
        text = std::wstring(1, static_cast<wchar_t>(arg.unsignedValue));
        break;
    case Kind::Signed:
        text = TextCodec::wideFromLatin1(cNumber({}, 'd', "ll", arg.signedValue, 0, 0, 0));
        break;
    case Kind::Unsigned:
        text = TextCodec::wideFromLatin1(cNumber({}, 'u', "ll", 0, arg.unsignedValue, 0, 1));
        break;
    case Kind::Floating:
        text = TextCodec::wideFromLatin1(cNumber({}, 'g', "", 0, 0, arg.floatingValue, 2));
        break;
    case Kind::Pointer:
        text = TextCodec::wideFromLatin1(cNumber(
            {}, 'x', "ll", 0,
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(arg.pointerValue)), 0, 1));
        // The prefix is added by hand because the '#' flag leaves it out for zero; a null pointer
        // therefore reads "0x0".
        text.insert(0, L"0x");
        break;
    }
    if (d.precision >= 0 && text.size() > static_cast<std::size_t>(d.precision)) {
        text.resize(static_cast<std::size_t>(d.precision));
    }
    return padded(std::move(text), d);
}

// Formats an argument under a numeric conversion even when its kind does not fit. The value is
// first prepared as double, signed and unsigned, and the conversion then picks the form it needs.
std::wstring numberOf(const detail::FormatArg& arg, const Directive& d)
{
    using Kind = detail::FormatArg::Kind;
    const char conversion = static_cast<char>(d.conversion);
    const bool floatingConversion =
        std::wstring_view(L"fFeEgGaA").find(d.conversion) != std::wstring_view::npos;
    const bool signedConversion = d.conversion == L'd' || d.conversion == L'i';
    if (arg.kind == Kind::Narrow || arg.kind == Kind::Wide) {
        // Text under a numeric conversion is shown as text. Its precision is dropped, since there
        // it was meant for digits and would cut the text.
        return textOf(arg, Directive{d.flags, d.width, -1, L's'});
    }
    double f = 0.0;
    long long i = 0;
    unsigned long long u = 0;
    switch (arg.kind) {
    case Kind::Signed:
        i = arg.signedValue;
        // Negative values wrap to 64 bits, so -1 under %x prints sixteen f's.
        u = static_cast<unsigned long long>(arg.signedValue);
        f = static_cast<double>(arg.signedValue);
        break;
    case Kind::Character:
        i = arg.signedValue;
        u = arg.unsignedValue;
        f = static_cast<double>(arg.signedValue);
        break;
    case Kind::Unsigned:
        u = arg.unsignedValue;
        // An unsigned value above the signed range keeps its value under %d.
        i = u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                ? std::numeric_limits<long long>::max()
                : static_cast<long long>(u);
        f = static_cast<double>(arg.unsignedValue);
        break;
    case Kind::Floating:
        f = arg.floatingValue;
        // A floating value under an integer conversion is rounded, not truncated: 2.7 under %d
        // gives 3.
        i = roundedToSigned(f);
        u = static_cast<unsigned long long>(i);
        break;
    case Kind::Pointer:
        u = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(arg.pointerValue));
        i = static_cast<long long>(u);
        f = static_cast<double>(u);
        break;
    default:
        break;
    }
    std::string text;
    if (floatingConversion) {
        text = cNumber(d, conversion, "", 0, 0, f, 2);
    } else if (signedConversion) {
        // i was clamped for such a value, so the number is printed from u with an unsigned
        // conversion instead.
        if (arg.kind == Kind::Unsigned &&
            u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
            text = cNumber(d, 'u', "ll", 0, u, 0, 1);
        } else {
            text = cNumber(d, 'd', "ll", i, 0, 0, 0);
        }
    } else {
        text = cNumber(d, conversion, "ll", 0, u, 0, 1);
    }
    return TextCodec::wideFromLatin1(text);
}

} // namespace

std::wstring trim(const std::wstring& text)
{
    return trimmed(text);
}

std::string trim(const std::string& text)
{
    return trimmed(text);
}

std::wstring string2WString(const std::string& text)
{
    return TextCodec::wideFromUtf8(text);
}

std::string wstring2String(const std::wstring& text)
{
    return TextCodec::utf8FromWide(text);
}

std::string format(const char* pattern, ...)
{
    std::va_list arguments;
    va_start(arguments, pattern);
    std::string out = vformatClassic(pattern, arguments);
    va_end(arguments);
    return out;
}

std::string vformat(const char* pattern, std::va_list arguments)
{
    return vformatClassic(pattern, arguments);
}

namespace detail {

// Copies ordinary characters and replaces each directive by the next unused argument. next moves
// only forward, a * uses up an argument of its own before the value, and arguments left over at
// the end are ignored.
std::wstring formatWide(std::wstring_view pattern, const FormatArg* arguments, std::size_t count)
{
    std::wstring out;
    out.reserve(pattern.size() + 16 * count);
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const wchar_t c = pattern[i];
        if (c != L'%') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Remembers where the directive begins, so that one which cannot be carried out is copied
        // to the output as written.
        const std::size_t start = i++;
        if (i < pattern.size() && pattern[i] == L'%') {
            out.push_back(L'%');
            ++i;
            continue;
        }
        Directive d;
        bool leftFromStar = false;
        // A zero right after '%' is taken here as a flag, so "%08d" means flag 0 and width 8.
        while (i < pattern.size() &&
               std::wstring_view(L"-+ #0").find(pattern[i]) != std::wstring_view::npos) {
            d.flags.push_back(static_cast<char>(pattern[i]));
            ++i;
        }
        bool missing = false;
        // Reads either a * argument or a run of digits. With neither, value keeps what it held: -1
        // for the width, 0 for a precision after a lone point.
        auto readNumber = [&](int& value) {
            if (i < pattern.size() && pattern[i] == L'*') {
                ++i;
                if (next >= count) {
                    missing = true;
                    return;
                }
                const FormatArg& a = arguments[next++];
                // An unsigned argument is limited before the cast, so that a huge one cannot turn
                // negative.
                long long v = a.kind == FormatArg::Kind::Unsigned
                                  ? static_cast<long long>(
                                        std::min<unsigned long long>(a.unsignedValue, kMaxWidthOrPrecision))
                                  : a.signedValue;
                // As in C, a negative * width means left alignment: -6 becomes width 6 with the
                // '-' flag. The address comparison tells width from precision.
                if (&value == &d.width && v < 0) {
                    leftFromStar = true;
                    v = -v;
                }
                // A negative * precision counts as not given, again as in C.
                value = v < 0 ? -1 : static_cast<int>(std::min<long long>(v, kMaxWidthOrPrecision));
                return;
            }
            if (i < pattern.size() && pattern[i] >= L'0' && pattern[i] <= L'9') {
                long long v = 0;
                while (i < pattern.size() && pattern[i] >= L'0' && pattern[i] <= L'9') {
                    // Capping after every digit keeps a long run from overflowing: "99999" goes 9,
                    // 99, 999, 4096, 4096.
                    v = std::min<long long>(v * 10 + (pattern[i] - L'0'), kMaxWidthOrPrecision);
                    ++i;
                }
                value = static_cast<int>(v);
            }
        };
        readNumber(d.width);
        if (i < pattern.size() && pattern[i] == L'.') {
            ++i;
            d.precision = 0;
            readNumber(d.precision);
        }
        if (leftFromStar) {
            d.flags.push_back('-');
        }
        // Length modifiers are skipped because the argument carries its own kind and cNumber
        // supplies the modifier it needs.
        while (i < pattern.size() &&
               std::wstring_view(L"hlLqjzt").find(pattern[i]) != std::wstring_view::npos) {
            ++i;
        }
        // The pattern ended inside a directive; the unfinished piece is output literally.
        if (i >= pattern.size()) {
            out.append(pattern.substr(start));
            break;
        }
        d.conversion = pattern[i++];
        const std::wstring_view directive = pattern.substr(start, i - start);
        // %n writes nothing, neither to the output nor through a pointer, but uses up its argument
        // so that later directives still line up.
        if (d.conversion == L'n') {
            if (next < count) {
                ++next;
            }
            continue;
        }
        const bool known =
            std::wstring_view(L"diuoxXfFeEgGaAcsp").find(d.conversion) != std::wstring_view::npos;
        // An unknown conversion does not use up a value argument, so the next valid directive gets
        // it.
        if (!known || missing || next >= count) {
            out.append(directive);
            continue;
        }
        const FormatArg& arg = arguments[next++];
        if (d.conversion == L's') {
            out.append(textOf(arg, d));
        } else if (d.conversion == L'c') {
            // textOf reads a character's code from unsignedValue, so numbers are moved there on a
            // copy: both 65 and 65.0 under %c give "A".
            FormatArg character = arg;
            if (arg.kind == FormatArg::Kind::Floating) {
                character.unsignedValue = static_cast<unsigned long long>(roundedToSigned(arg.floatingValue));
            } else if (arg.kind == FormatArg::Kind::Signed) {
                character.unsignedValue = static_cast<unsigned long long>(arg.signedValue);
            }
            // Text keeps its kind and is printed whole under %c.
            if (arg.kind != FormatArg::Kind::Narrow && arg.kind != FormatArg::Kind::Wide) {
                character.kind = FormatArg::Kind::Character;
            }
            out.append(textOf(character, Directive{d.flags, d.width, -1, L'c'}));
        } else if (d.conversion == L'p') {
            FormatArg pointer = arg;
            if (arg.kind != FormatArg::Kind::Pointer) {
                pointer.kind = FormatArg::Kind::Pointer;
                pointer.pointerValue =
                    reinterpret_cast<const void*>(static_cast<std::uintptr_t>(arg.unsignedValue));
            }
            // The precision is left out, as it would cut digits off the address.
            out.append(textOf(pointer, Directive{d.flags, d.width, -1, L'p'}));
        } else {
            out.append(numberOf(arg, d));
        }
    }
    return out;
}

} // namespace detail

// Each 3 bytes become 4 characters of 6 bits: "Man" gives "TWFu". A remainder of one or two bytes
// is filled up with '=': "M" gives "TQ==" and "Ma" gives "TWE=".
std::string encodeBase64(const void* data, std::size_t size)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    // Rounds up to whole groups, so 4 bytes reserve 8 characters.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    const std::size_t rest = size - i;
    if (rest > 0) {
        // The bits of the absent bytes stay zero, which is the form decodeBase64 insists on.
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) {
            group |= std::uint32_t{bytes[i + 1]} << 8;
        }
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string encodeBase64(const std::vector<unsigned char>& data)
{
    return encodeBase64(data.data(), data.size());
}

// Accepts only complete, padded groups of the standard alphabet; white space and line breaks are
// refused. Empty text succeeds with no bytes, and after a failure out is empty, not partly filled.
bool decodeBase64(std::string_view text, std::vector<unsigned char>& out)
{
    out.clear();
    auto valueOf = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        if (c == '+') {
            return 62;
        }
        if (c == '/') {
            return 63;
        }
        // '=' lands here too, so padding anywhere but at the end of the last group is rejected.
        return -1;
    };
    if (text.size() % 4 != 0) {
        return false;
    }
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Gives 0, 1 or 2. A '=' in third place followed by something else counts as no padding
        // and then fails in valueOf.
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        int values[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4 - padding; ++k) {
            values[k] = valueOf(text[i + static_cast<std::size_t>(k)]);
            if (values[k] < 0) {
                out.clear();
                return false;
            }
        }
        // "TQ==" has the values 19 and 16, giving 0x4D0000 and the single byte 0x4D, "M". "TR=="
        // would give 0x4D1000, whose leftover bits are not zero, and is refused.
        const std::uint32_t group =
            (static_cast<std::uint32_t>(values[0]) << 18) | (static_cast<std::uint32_t>(values[1]) << 12) |
            (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
        // Canonical form: the bits that padding leaves over must be zero.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
            out.clear();
            return false;
        }
        out.push_back(static_cast<unsigned char>(group >> 16));
        if (padding < 2) {
            out.push_back(static_cast<unsigned char>((group >> 8) & 0xFF));
        }
        if (padding < 1) {
            out.push_back(static_cast<unsigned char>(group & 0xFF));
        }
    }
    return true;
}

// Without case sensitivity only A to Z are folded, independent of the locale; accented letters
// must match exactly.
bool wequal(const std::wstring& a, const std::wstring& b, bool caseSensitive)
{
    if (caseSensitive) {
        return a == b;
    }
    // Equal sizes are also what lets the loop below index both strings with one counter.
    if (a.size() != b.size()) {
        return false;
    }
    auto folded = [](wchar_t c) {
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (folded(a[i]) != folded(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace QBStringUtils
