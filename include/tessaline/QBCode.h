#pragma once

// The numeric result code of the engine's operations, and the values they answer. 100 is
// success; every other value names what went wrong (or, for 100003, that a legacy file opened).

namespace Marvane::Tessaline::SDK::Engine {

using QBCode = int;

namespace QBCodes {

inline constexpr QBCode SUCCESS = 100;
// A missing file, a missing chunk, a failed write of a rewrite or exhausted memory.
inline constexpr QBCode FAILED = 101;
// No temporary folder, or a scan file that would not open for a rewrite.
inline constexpr QBCode CANNOT_OPEN = 1002;
// The voxel table, the point chunk or the header could not be read (or failed its checks).
inline constexpr QBCode UNREADABLE_DATA = 1003;
// Not a readable scan file: too short, unopenable, unreadable header or wrong magic.
inline constexpr QBCode NOT_A_SCAN = 100001;
// A scan of the legacy minor version 3.1; it opened.
inline constexpr QBCode LEGACY_VERSION = 100003;
// Major version below 3, or major version 3 with an unknown minor version.
inline constexpr QBCode UNSUPPORTED_VERSION = 100004;
// Major version above 3.
inline constexpr QBCode NEWER_VERSION = 100005;
// A container's rebuild failed or was cancelled.
inline constexpr QBCode REBUILD_FAILED = 100013;
// A rewrite found nothing to remove.
inline constexpr QBCode NOTHING_TO_REMOVE = 1000301;
// A coordinate-system change refused: a name is empty, or the original one is already set.
inline constexpr QBCode COORDINATE_SYSTEM_NOT_SETTABLE = 1000001;
// A coordinate-system change refused because the scan is not lidar data.
inline constexpr QBCode COORDINATE_SYSTEM_NOT_LIDAR = 1000004;

// Point queries: the output buffers could not be reserved.
inline constexpr QBCode OUT_OF_MEMORY = 105;
// Point queries: a point source above FROM_MEMORY_ONLY.
inline constexpr QBCode SOURCE_NOT_SUPPORTED = 107;
// Point queries: a density type other than 0 to 3.
inline constexpr QBCode DENSITY_NOT_SUPPORTED = -1;

} // namespace QBCodes

} // namespace Marvane::Tessaline::SDK::Engine
