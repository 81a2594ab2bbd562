#pragma once

// Records of two side chunks of a scan file: the host's scan information (chunk 10) and the
// tagged scan properties (chunk 11). The system stores and returns them; their meaning is the
// host's and the scan's.

#include <tessaline/Export.h>

#include <array>
#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

// Nine texts and five numbers, in the order the chunk stores them. Default construction makes
// every text empty and every number 0.
class TESSALINE_ENGINE_API ScanInfo {
public:
    static constexpr int kTextCount = 9;
    static constexpr int kValueCount = 5;

    std::array<std::wstring, kTextCount> texts;
    std::array<double, kValueCount> values = {};

    ScanInfo() = default;
    ScanInfo(const ScanInfo&) = default;
    ScanInfo& operator=(const ScanInfo&) = default;

    bool operator==(const ScanInfo& other) const = default;
};

// Chunk 11 gathered into one record. Default construction sets both flags to true and every
// other field to 0.
class TESSALINE_ENGINE_API OtherScanInfoStruct {
public:
    static constexpr int kClassificationCount = 256;

    // The entry keys of chunk 11.
    enum Key : std::int32_t {
        KEY_NORMALIZE_INTENSITY = 100,
        KEY_MAX_INTENSITY = 101,
        KEY_MIN_INTENSITY = 102,
        KEY_RANGE_IMAGE_WIDTH = 201,
        KEY_RANGE_IMAGE_HEIGHT = 202,
        KEY_RANGE_IMAGE_HORIZONTAL_START_ANGLE = 203,
        KEY_RANGE_IMAGE_HORIZONTAL_END_ANGLE = 204,
        KEY_RANGE_IMAGE_VERTICAL_START_ANGLE = 205,
        KEY_RANGE_IMAGE_VERTICAL_END_ANGLE = 206,
        KEY_LIDAR_DATA = 301,
        KEY_LIDAR_CLASSIFICATION_TYPES = 302,
    };

    bool isLidarData = true;
    bool normalizeIntensity = true;
    float maxIntensity = 0.0f;
    float minIntensity = 0.0f;
    std::int32_t rangeImageWidth = 0;
    std::int32_t rangeImageHeight = 0;
    double rangeImageHorizontalStartAngle = 0.0;
    double rangeImageHorizontalEndAngle = 0.0;
    double rangeImageVerticalStartAngle = 0.0;
    double rangeImageVerticalEndAngle = 0.0;
    // One flag per lidar classification code 0 .. 255: the scan holds points of that class.
    std::array<bool, kClassificationCount> lidarClassificationTypes = {};

    OtherScanInfoStruct() = default;
    OtherScanInfoStruct(const OtherScanInfoStruct&) = default;
    OtherScanInfoStruct& operator=(const OtherScanInfoStruct&) = default;

    bool operator==(const OtherScanInfoStruct& other) const = default;
};

} // namespace Marvane::Tessaline::SDK::Engine
