// CRC-32C (Castagnoli), the checksum of backup sets and of the database list.
// Chosen over zlib's CRC-32 because x86-64 computes it in hardware, so the
// checksum costs little beside the disk when a gigabyte is backed up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin::files {

// Continues a running checksum: start with crc = 0 and feed the bytes in any
// pieces; the result equals one call over all of them.
uint32_t crc32c(uint32_t crc, const void* data, std::size_t size);

// The table-driven form that crc32c falls back to without the instruction;
// exposed so that both forms can be checked on any machine.
uint32_t crc32cPortable(uint32_t crc, const void* data, std::size_t size);

}  // namespace standin::files
