/*
 * Packs a voxel's position, layer, normal index and colour into bit fields of a few words and
 * unpacks them again. Word 0 holds x in bits 0 to 11, y in 12 to 23 and the layer in 24 to 31;
 * word 1 holds z in bits 0 to 11 and the normal index in 12 to 25; word 2 is all colour. Setters
 * that share a word rewrite just their own bits, so they can run in any order.
 */
#include <tessaline/scan/ekDrawVoxelV2.h>

#include <common/Math.h>
#include <common/NormalUtils.h>
#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

// The 12-bit field of a millimetre value: truncated toward zero, clamped to 0 .. 4095 (NaN as 0).
std::uint32_t coordinateField(float value, bool& inside)
{
    // Negated so that NaN, which fails the comparison, lands here too. A value of -0.5 counts as
    // outside, although truncation alone would make it 0.
    if (!(value >= 0.0f)) {
        inside = false;
        return 0;
    }
    // The limit is 4096, not 4095: 4095.7 is still inside and truncates to 4095.
    if (value >= static_cast<float>(ekDrawVoxelV2::kMaxCoordinate + 1)) {
        inside = false;
        return ekDrawVoxelV2::kMaxCoordinate;
    }
    return static_cast<std::uint32_t>(value);
}

void logLine(const std::string& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

void logValues(const QBVector3T<float>& coord, const QBVector3T<float>& normal,
               const QBVector4T<std::uint8_t>& rgba, int layer)
{
    logLine(QBStringUtils::format("Coord %3f %3f %3f", static_cast<double>(coord.x),
                                  static_cast<double>(coord.y), static_cast<double>(coord.z)));
    logLine(QBStringUtils::format("Normal %3f %3f %3f", static_cast<double>(normal.x),
                                  static_cast<double>(normal.y), static_cast<double>(normal.z)));
    logLine(QBStringUtils::format("Color %d %d %d %d", rgba.x, rgba.y, rgba.z, rgba.w));
    logLine(QBStringUtils::format("Layer %d ", layer));
}

} // namespace

QBVector3T<float> ekDrawVoxelV2::getWorldCoord() const
{
    return QBVector3T<float>(static_cast<float>(m_words[0] & 0xFFFu),
                             static_cast<float>((m_words[0] >> 12) & 0xFFFu),
                             static_cast<float>(m_words[1] & 0xFFFu));
}

// Stores all three fields even when a value is out of range, and returns false if any was clamped:
// (5000, 2, 7) is stored as (4095, 2, 7).
bool ekDrawVoxelV2::setWorldCoord(float x, float y, float z)
{
    bool inside = true;
    const std::uint32_t fx = coordinateField(x, inside);
    const std::uint32_t fy = coordinateField(y, inside);
    const std::uint32_t fz = coordinateField(z, inside);
    // The mask keeps the layer byte; x = 1 and y = 2 give 0x002001 in the low 24 bits.
    m_words[0] = (m_words[0] & 0xFF000000u) | fx | fy << 12;
    m_words[1] = (m_words[1] & ~0xFFFu) | fz;
    return inside;
}

QBVector4T<std::uint8_t> ekDrawVoxelV2::getRGBA() const
{
    return QBVector4T<std::uint8_t>(
        static_cast<std::uint8_t>(m_words[2] >> 24), static_cast<std::uint8_t>(m_words[2] >> 16),
        static_cast<std::uint8_t>(m_words[2] >> 8), static_cast<std::uint8_t>(m_words[2]));
}

void ekDrawVoxelV2::setRGBA(const QBVector4T<std::uint8_t>& rgba)
{
    // Each byte is widened first, because it would otherwise promote to signed int, where 255 <<
    // 24 does not fit. (1, 2, 3, 4) becomes 0x01020304.
    m_words[2] = static_cast<std::uint32_t>(rgba.x) << 24 | static_cast<std::uint32_t>(rgba.y) << 16 |
                 static_cast<std::uint32_t>(rgba.z) << 8 | static_cast<std::uint32_t>(rgba.w);
}

void ekDrawVoxelV2::setNormalIndex(unsigned int index)
{
    // An index above 14 bits wraps instead of spilling into the six bits above the field: 0x4001
    // is stored as 1.
    m_words[1] = (m_words[1] & ~(0x3FFFu << 12)) | (index & 0x3FFFu) << 12;
}

QBVector3T<float> ekDrawVoxelV2::getNormal() const
{
    return NormalUtils::normalForIndex(static_cast<int>(getNormalIndex()));
}

void ekDrawVoxelV2::setNormal(const QBVector3T<float>& normal)
{
    // Only the index survives, so getNormal returns the direction belonging to that index, which
    // need not equal the one passed in.
    setNormalIndex(static_cast<unsigned int>(NormalUtils::indexForNormal(normal)));
}

void ekDrawVoxelV2::setLayerInfo(std::uint8_t layer)
{
    m_words[0] = (m_words[0] & 0x00FFFFFFu) | static_cast<std::uint32_t>(layer) << 24;
}

// Works on this voxel itself, which is left holding the values of the last round.
void ekDrawVoxelV2::runTest()
{
    for (int round = 0; round < 5000; ++round) {
        const QBVector3T<float> coord(static_cast<float>(Math::random(0, kMaxCoordinate)),
                                      static_cast<float>(Math::random(0, kMaxCoordinate)),
                                      static_cast<float>(Math::random(0, kMaxCoordinate)));
        QBVector3T<float> normal(Math::random(-1.0f, 1.0f), Math::random(-1.0f, 1.0f),
                                 Math::random(-1.0f, 1.0f));
        const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
        // Three zero components have no direction; dividing would turn them into NaN.
        if (length > 0.0f) {
            normal = QBVector3T<float>(normal.x / length, normal.y / length, normal.z / length);
        }
        const QBVector4T<std::uint8_t> rgba(
            static_cast<std::uint8_t>(Math::random(0, 255)), static_cast<std::uint8_t>(Math::random(0, 255)),
            static_cast<std::uint8_t>(Math::random(0, 255)), static_cast<std::uint8_t>(Math::random(0, 255)));
        const auto layer = static_cast<std::uint8_t>(Math::random(0, 255));
        logLine("-------------------------");
        logValues(coord, normal, rgba, layer);

        setWorldCoord(coord);
        setNormal(normal);
        setRGBA(rgba);
        setLayerInfo(layer);
        logValues(getWorldCoord(), getNormal(), getRGBA(), getLayerInfo());
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
