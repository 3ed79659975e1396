// The CRC-32 checksum of the crc32 efun.
#pragma once

#include <cstddef>
#include <cstdint>

// The reflected CRC-32 (polynomial 0xEDB88320) of len bytes, started from
// 0xFFFFFFFF and without the final inversion, so the result is the bitwise
// complement of the usual checksum (the value the efun gives scripts).
uint32_t compute_crc32(const unsigned char *data, size_t len);
