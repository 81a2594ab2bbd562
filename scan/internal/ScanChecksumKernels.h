#pragma once

// The two kernels of the scan checksum (MPEG-2 CRC-32: polynomial 0x04C11DB7, most significant
// bit first, no reflection). Both continue a register over more bytes and give the same values;
// QBChecksum uses the carry-less multiplication kernel where the processor has it and the table
// kernel elsewhere.

#include <cstddef>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine::ScanChecksumKernels {

// Eight table lookups per eight bytes.
std::uint32_t tableUpdate(std::uint32_t crc, const unsigned char* bytes, std::size_t size);

// Whether carryLessUpdate can run here (x86-64 with PCLMULQDQ and SSE4.1), decided once.
bool hasCarryLessMultiply();
// Folds 64 bytes per step with PCLMULQDQ; short inputs and the tail go through the table
// kernel. Only where hasCarryLessMultiply() is true.
std::uint32_t carryLessUpdate(std::uint32_t crc, const unsigned char* bytes, std::size_t size);

// Whether wideCarryLessUpdate can run here (also AVX2 and VPCLMULQDQ), decided once.
bool hasWideCarryLessMultiply();
// Folds 128 bytes per step over 256-bit registers; the rest as carryLessUpdate. Only where
// hasWideCarryLessMultiply() is true.
std::uint32_t wideCarryLessUpdate(std::uint32_t crc, const unsigned char* bytes, std::size_t size);

// The kernel for this processor.
std::uint32_t update(std::uint32_t crc, const unsigned char* bytes, std::size_t size);

} // namespace Marvane::Tessaline::SDK::Engine::ScanChecksumKernels
