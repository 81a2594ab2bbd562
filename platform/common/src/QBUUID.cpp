/*
 * Generates random 16-byte identifiers and prints them as uppercase hexadecimal in braces. Each
 * thread seeds its own engine on first use, so constructors on different threads share no
 * generator state. The constructor spreads two 64-bit draws over the bytes and then fixes the six
 * version and variant bits.
 */
#include <common/QBUUID.h>

#include <random>

namespace {

std::mt19937_64& identifierEngine()
{
    // Seeded with 256 bits of the device, so separate threads and processes draw unrelated
    // sequences.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seeds{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seeds);
    }();
    return engine;
}

} // namespace

QBUUID::QBUUID()
{
    std::mt19937_64& engine = identifierEngine();
    const std::uint64_t high = engine();
    const std::uint64_t low = engine();
    for (int i = 0; i < 8; ++i) {
        // Highest byte first: i = 0 shifts by 56 and i = 7 by 0.
        m_bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        m_bytes[static_cast<std::size_t>(i + 8)] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    // Version 4 (random) in the high nibble of byte 6, variant 10xx in byte 8.
    m_bytes[6] = static_cast<std::uint8_t>((m_bytes[6] & 0x0F) | 0x40);
    // The first digit of this byte is therefore 8, 9, A or B.
    m_bytes[8] = static_cast<std::uint8_t>((m_bytes[8] & 0x3F) | 0x80);
}

std::wstring QBUUID::toLegacyString() const
{
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    // 32 digits, 4 hyphens and 2 braces.
    text.reserve(38);
    text += L'{';
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += L'-';
        }
        text += kDigits[m_bytes[i] >> 4];
        text += kDigits[m_bytes[i] & 0x0F];
    }
    text += L'}';
    return text;
}

std::wstring QBUUID::CreateLegacyString()
{
    return QBUUID().toLegacyString();
}
