// Every limit of the MDB format and of its reader, in one place. Counts
// inside packets are checked against the bytes left in the file
// (FileStream::CanHold) before anything is sized; the reader's limits bound
// what the packet table can make it do with those bytes.
#pragma once

#include <cstdint>

namespace NWN2 {

// Bytes the packets of one file may take to read, all together, per byte of
// the file. The game's files lay their packets back to back, so reading
// them takes the file's size once; a table that names overlapping packets
// (one stored packet under many entries, packets inside one another) would
// otherwise make the reader's time and memory grow with the square of the
// file.
inline constexpr std::uint64_t kMDBPacketBytesPerFileByte = 2;

// The most vertices one mesh packet can hold: its faces index them in 16
// bits.
inline constexpr std::uint32_t kMaxPacketVertices = 0xFFFF;
// A skinned vertex names its bones by one byte each: bone indices 0 to 255.
inline constexpr std::int32_t kMaxSkinBoneIndex = 255;

} // namespace NWN2
