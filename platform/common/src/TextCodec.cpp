/*
 * Converts wide text to and from UTF-8 and UTF-16, and from Latin-1. Each wide character is
 * handled as one whole code point, with no surrogate pairing on the wide side. Text leaving wide
 * form passes through scalarOrReplacement, so the encoders receive only valid code points.
 * Malformed input never stops a conversion: wideFromUtf8 keeps a bad byte as a character, and
 * wideFromUtf16 replaces an unpaired surrogate.
 */
#include <common/TextCodec.h>

namespace TextCodec {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

char32_t scalarOrReplacement(wchar_t c)
{
    // Widening to a signed 64-bit value lets the same range test work whether wchar_t is signed or
    // unsigned.
    const auto value = static_cast<std::int64_t>(c);
    if (value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return kReplacement;
    }
    return static_cast<char32_t>(value);
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // The 16 bits split 4, 6 and 6: U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the valid UTF-8 sequence at the start of bytes, with its code point, or 0.
std::size_t decodeOne(std::string_view bytes, char32_t& cp)
{
    // Needs at least one byte, which the loop in wideFromUtf8 ensures. When 0 is returned, cp may
    // hold a partial value.
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, so such
    // overlong forms are refused.
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

std::string utf8FromWide(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        appendUtf8(out, scalarOrReplacement(c));
    }
    return out;
}

std::wstring wideFromUtf8(std::string_view bytes)
{
    std::wstring out;
    // Enough for any input, since each character uses up at least one byte.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp = 0;
        std::size_t used = decodeOne(bytes, cp);
        if (used == 0) {
            // The bad byte stands for the code point of the same value, and decoding resumes at
            // the next byte: a lone E9 becomes U+00E9.
            cp = static_cast<unsigned char>(bytes[0]);
            used = 1;
        }
        out.push_back(static_cast<wchar_t>(cp));
        bytes.remove_prefix(used);
    }
    return out;
}

std::u16string utf16FromWide(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const char32_t cp = scalarOrReplacement(c);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Removing 0x10000 leaves 20 bits, ten for each surrogate: U+1F600 gives v = 0xF600
            // and the pair D83D DE00.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

std::wstring wideFromUtf16(std::u16string_view units)
{
    std::wstring out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // The bounds test comes before units[i + 1] is read, so a high surrogate at the very end
        // falls through to the replacement branch.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                (static_cast<char32_t>(units[i + 1]) - 0xDC00);
            out.push_back(static_cast<wchar_t>(cp));
            // The low half has been consumed with its partner.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(kReplacement));
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

std::wstring wideFromLatin1(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        // Going through unsigned char prevents sign extension where char is signed, so byte E9
        // becomes U+00E9.
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(b)));
    }
    return out;
}

} // namespace TextCodec
