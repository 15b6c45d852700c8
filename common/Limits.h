// Every limit of the plug-ins' shared code, of the plug-ins that have none of
// their own (the importer, the exporter) and of the module, in one place; the
// Granny reader's are in granny/GR2Limits.h, the platform stand-ins' in
// platform/Limits.h. Inputs over a limit are cut or refused as each says,
// never trusted: configuration files, registry values and zip archives are
// files a user or another program may have damaged.
#pragma once

#include "platform/Limits.h"

#include <cstddef>
#include <cstdint>

namespace tarnwick::common {

// Longest text a configuration value reads or writes (a value of the
// private-profile buffer of 1024 characters, less its terminator); a longer
// one is cut there.
inline constexpr std::size_t kMaxConfigText = 1023;

// GetString's buffer: a text longer than 255 characters is cut there.
inline constexpr int kStringBufferSize = 256;

// Classes the module can register (importer, exporter, walk-mesh modifier,
// utility panel).
inline constexpr int kMaxClasses = 4;

// Memory an MDB packet takes from reading to the written scene, counted
// against the run's memory budget (platform/Limits.h) before the first
// packet is built: a mesh's node with its mesh, material and channels
// (about 18 KB however small the mesh), each vertex by its kind and each
// face; an attachment's helper; each collision sphere's node. Measured as
// the peak of `tarnwick import` to a glb of generated models (4 packets of
// 65,535 vertices and 21,845 faces of each kind, 4 packets of 500,000
// faces, 20,000 meshes of one face, 20,000 HOOKs, 5,000 spheres) above an
// empty model's; the import's own memory shrinks as it is made faster, so
// these are to be measured again then.
struct MdbImportCost {
    static constexpr std::uint64_t kPacketBytes = 18u << 10;
    static constexpr std::uint64_t kAttachmentBytes = 4u << 10;
    static constexpr std::uint64_t kSphereBytes = 56u << 10;
    static constexpr std::uint64_t kRigidVertexBytes = 130;    // RIGD
    static constexpr std::uint64_t kSkinVertexBytes = 210;     // SKIN
    static constexpr std::uint64_t kCollisionVertexBytes = 70; // COL2, COL3
    static constexpr std::uint64_t kWalkVertexBytes = 50;      // WALK
    static constexpr std::uint64_t kFaceBytes = 130;
    static constexpr std::uint64_t kWalkFaceBytes = 85;
};

} // namespace tarnwick::common

// Windows' MAX_PATH, the buffer a path is read into: a source file whose
// full path has this many characters or more gives no source folder (its
// textures are not looked for beside it), and a registry value longer than
// this is not read.
inline constexpr std::size_t kMaxPath = 260;

// [Environment] expansion (common/Environment.h): a value never grows beyond
// the platform's longest expansion; references nested deeper than
// kMaxExpansionDepth names, and all after kMaxExpansionSteps references,
// expand to nothing.
inline constexpr std::size_t kMaxEnvironmentValue = tarnwick::platform::limits::kMaxExpandedText;
inline constexpr std::size_t kMaxExpansionSteps = 100000;
inline constexpr std::size_t kMaxExpansionDepth = 64;

// Zip entries (common/UnzipEntry.h): the longest pattern and entry name
// looked at (characters), and the most bytes one entry may hold when
// extracted (256 MiB; game skeletons are a few hundred kilobytes), where a
// zip bomb stops.
inline constexpr std::size_t kMaxZipEntryName = 255;
inline constexpr std::uint64_t kMaxZipEntrySize = 256ull * 1024 * 1024;
