// The standard reflected CRC-32 (the zlib checksum), computed by zlib's own
// crc32(), whose wide tables run many times faster than a byte-wise loop.
// Core library: pack tables and entry keys, cache file names, program
// caches. Safe on any thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// Makes sure the checksum tables are ready; the Kernel calls it first at
// start. A checksum taken earlier works as well, so the order is no trap.
void InitCRC32Table();

// CRC-32 of count bytes, continuing from crc (0 to start): passing a previous
// result continues the checksum over further bytes. Null bytes leave crc.
uint32_t ComputeCRC32(uint32_t count, const void* bytes, uint32_t crc = 0);
// The same over a zero-terminated text without its zero; null leaves crc.
uint32_t ComputeCRC32OfString(const char* text, uint32_t crc = 0);

// What XOR-ing count bytes with a repeating 4-byte key (key[(phase + i) & 3]
// at byte i) does to their CRC-32, whatever the bytes and the running value:
// the checksum of the keyed bytes is that of the plain bytes XOR this term.
// Costs a few dozen table-free steps, not a pass over the bytes.
uint32_t ComputeCRC32KeyTerm(const uint8_t key[4], uint64_t phase, uint32_t count);

} // namespace EngineCore
} // namespace Orrery
