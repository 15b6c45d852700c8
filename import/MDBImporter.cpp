// One MDB import run: read the file, then turn its packets, in file order
// and as the options allow, into scene nodes tagged with their packet type.
#include "import/BaseImporter.h"
#include "common/Limits.h"
#include "import/ImportContext.h"

#include "format/AuxPackets.h"
#include "format/FileStream.h"
#include "format/MeshPackets.h"
#include "format/FormatText.h"
#include "format/NodeTags.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "platform/Limits.h"
#include "common/NodeTagAccess.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace {

// Compares at most four characters, so a longer Kind() text still matches its four-letter code.
bool IsType(const NWN2::MDBPacket& packet, const char* code) { return std::strncmp(packet.Kind(), code, 4) == 0; }

// What the packets the options build will take (MdbImportCost), against the
// run's memory budget for a file of `fileBytes`; refuses the file naming the
// first packet at which the sum passes it, before anything is built.
void CheckMemoryBudget(NWN2::MDBFile& file, const ImportContext& context, long fileBytes, const std::string& path) {
    using Cost = tarnwick::common::MdbImportCost;
    // A size of zero or less is passed as 0; casting a negative long straight to an unsigned type
    // would give a huge size instead.
    const std::uint64_t budget =
        tarnwick::platform::limits::RunMemoryBudget(fileBytes > 0 ? std::uint64_t(fileBytes) : 0);
    // The sum goes on after the budget is passed, so the error gives the cost of the whole file
    // while `past` keeps the place where the limit was crossed.
    std::uint64_t cost = 0;
    std::optional<tarnwick::ErrorPlace> past;
    for (std::size_t i = 0; i < file.packets.size(); ++i) {
        NWN2::MDBPacket& packet = *file.packets[i];
        const char* name = nullptr;
        auto* mesh = dynamic_cast<NWN2::IMESH*>(&packet);
        // These conditions mirror the branches of Run, so a packet its options leave out adds no
        // cost. Change both together, or the estimate and the build drift apart. A mesh packet
        // that is neither RIGD nor SKIN counts only with collision on.
        if (mesh && (IsType(packet, "RIGD") || IsType(packet, "SKIN") || context.enableCollision)) {
            const std::uint64_t vertex = IsType(packet, "RIGD")   ? Cost::kRigidVertexBytes
                                         : IsType(packet, "SKIN") ? Cost::kSkinVertexBytes
                                                                  : Cost::kCollisionVertexBytes;
            // A mesh of 100 vertices and 50 faces adds one packet charge, 100 vertex charges at
            // its type's rate and 50 face charges. `vertex` is 64 bits wide, which keeps the
            // product from being cut to 32.
            cost += Cost::kPacketBytes + mesh->GetVertexCount() * vertex + mesh->GetFaces().size() * Cost::kFaceBytes;
            name = mesh->GetName();
        } else if (context.enableWalkmesh && IsType(packet, "WALK")) {
            auto& walk = static_cast<NWN2::WALK&>(packet);
            cost += Cost::kPacketBytes + walk.Verts.size() * Cost::kWalkVertexBytes +
                    walk.Faces.size() * Cost::kWalkFaceBytes;
            name = walk.Name;
        } else if (context.enableCollision && context.enableBones && IsType(packet, "COLS")) {
            // Spheres are charged singly with no packet charge, and `name` stays null, so an error
            // at this packet names no node.
            cost += static_cast<NWN2::COLS&>(packet).Spheres.size() * Cost::kSphereBytes;
        } else if ((context.enableHooks && IsType(packet, "HOOK")) ||
                   (context.enableHairOrHelm && (IsType(packet, "HAIR") || IsType(packet, "HELM")))) {
            cost += Cost::kAttachmentBytes;
            name = static_cast<NWN2::AttachmentPacket&>(packet).Name;
        }
        // A sum equal to the budget still passes. With a budget of 100 and packets costing 60, 50
        // and 30, the second brings the sum to 110 and is recorded as packet 1; the third only
        // raises the total to 140, because `past` is already set.
        if (cost <= budget || past)
            continue;
        past.emplace();
        past->file = path;
        past->packet = static_cast<std::uint32_t>(i);
        past->packetType = std::string(packet.Kind(), 4);
        if (name)
            past->node = name;
    }
    if (!past)
        return;
    // Shifting by 20 turns bytes into whole megabytes, rounded down: 5,767,168 bytes (5.5 MB)
    // prints as 5.
    const tarnwick::Error error(
        tarnwick::ErrorKind::TooLarge,
        FormatStdText("the packets would take about %llu MB to build, more than the memory a file of its size "
                      "may take (%llu MB)",
                      static_cast<unsigned long long>(cost >> 20), static_cast<unsigned long long>(budget >> 20)),
        std::move(*past));
    throw tarnwick::RunError(NWN2::ReadFailureMessage(file, error, path.c_str()), error);
}

} // namespace

// Stores the inputs of the run and calls OnInit last, so that the override finds every field here
// already set. A null path becomes an empty one.
void BaseImporter::Initialise(const char* path, ImpInterface* imp, Interface* ip, BOOL suppress) {
    sourcePath = path ? path : "";
    sourceFolder.clear();
    std::error_code error;
    // The error_code form reports a failure in `error` instead of throwing. On failure, or when
    // the full path has kMaxPath characters or more, sourceFolder stays empty.
    const auto full = std::filesystem::absolute(sourcePath, error);
    if (!error && full.string().size() < kMaxPath) {
        // The folder ends in exactly one slash: "/data/a.mdb" gives "/data/", and "/a.mdb" gives
        // "/", which already has its slash.
        sourceFolder = full.parent_path().string();
        if (sourceFolder.empty() || sourceFolder.back() != '/')
            sourceFolder += '/';
    }
    impInterface = imp;
    maxInterface = ip;
    suppressPrompts = suppress;
    OnInit();
}

// `params` is set before the body runs because Flag and Number read through it. The values read
// here replace the defaults of the struct, also when there is no parameter block: the flags are
// then false and the numbers 0.
ImportContext::ImportContext(BaseImporter& owner) : importer(owner), params(ImportParamBlockDesc().ClassParams()) {
    enableCollision = Flag(ImportParam::enableCollision);
    enableWalkmesh = Flag(ImportParam::enableWalkmesh);
    enableHooks = Flag(ImportParam::enableHooks);
    enableHairOrHelm = Flag(ImportParam::enableHairOrHelm);
    enableBones = Flag(ImportParam::enableBones);
    enableScale = Flag(ImportParam::enableScale);
    // The option is a percentage: 1 becomes 0.01 and 100 becomes 1.
    scale = Number(ImportParam::scaleFactor) / 100.0f;
    normalBump = Flag(ImportParam::normalBump);
    enableWeld = Flag(ImportParam::enableWeld);
    weldLimit = Number(ImportParam::weldLimit);
}

bool ImportContext::Flag(ParamID id) const { return params && params->GetInt(id, 0) != 0; }

float ImportContext::Number(ParamID id) const { return params ? params->GetFloat(id, 0) : 0.0f; }

// Reading and the budget check both come before the loop, so a file they refuse raises before any
// builder has run. An Error tests true on success, hence `!error` for the failed read. Failures
// leave as exceptions; the only value returned is true.
bool MDBImporter::Run() {
    ImportContext context(*this);

    FileStream stream(sourcePath.c_str(), true); // raises "Unable to open file: %s"
    NWN2::MDBFile file;
    NWN2::ReadOptions options;
    options.refuseNonFinite = true;
    // The message for users, with the kind and place of the failure beneath.
    if (const tarnwick::Error error = NWN2::ReadMDBFile(stream, file, NWN2::MDBMajor, NWN2::MDBMinor, options); !error)
        throw tarnwick::RunError(NWN2::ReadFailureMessage(file, error, sourcePath.c_str()), error);
    CheckMemoryBudget(file, context, stream.Size(), sourcePath);

    // A packet that matches no branch, or whose option is off, is passed over silently. RIGD and
    // SKIN depend on no option here.
    for (auto& owned : file.packets) {
        NWN2::MDBPacket& packet = *owned;
        // The packet's layout is that of its class, which the table's type
        // chose; the type in the packet's own header may differ in a damaged
        // file, so the class decides how it is handled.
        INode* node = nullptr;
        if (IsType(packet, "RIGD")) {
            node = BuildMesh(context, static_cast<NWN2::RIGD&>(packet));
            node->SetUserPropString(NWN2::Tags::Type, "RIGD");
            KeepNameBytes(node, static_cast<NWN2::RIGD&>(packet).Name);
        } else if (IsType(packet, "SKIN")) {
            node = BuildSkin(context, static_cast<NWN2::SKIN&>(packet));
            node->SetUserPropString(NWN2::Tags::Type, "SKIN");
            KeepNameBytes(node, static_cast<NWN2::SKIN&>(packet).Name);
        } else if (context.enableCollision && (IsType(packet, "COL2") || IsType(packet, "COL3"))) {
            // Each cast goes down to the concrete class, then up to IMESH, so the compiler can
            // find the IMESH part of that class. Both arms have the type IMESH&, which makes the
            // result a reference to the packet and not a copy.
            NWN2::IMESH& mesh = IsType(packet, "COL2") ? static_cast<NWN2::IMESH&>(static_cast<NWN2::COL2&>(packet))
                                                       : static_cast<NWN2::IMESH&>(static_cast<NWN2::COL3&>(packet));
            node = BuildMesh(context, mesh);
            node->SetUserPropString(NWN2::Tags::Type, packet.Kind());
            KeepNameBytes(node, mesh.GetName());
            node->SetRenderable(FALSE);
            node->XRayMtl(TRUE);
        } else if (context.enableCollision && IsType(packet, "COLS")) {
            // With bones off the packet is still taken by this branch but builds nothing, as the
            // budget assumes. `node` stays null because the spheres are not handed back, so no tag
            // is set here.
            if (context.enableBones)
                BuildCollisionSpheres(context, static_cast<NWN2::COLS&>(packet));
        } else if (context.enableWalkmesh && IsType(packet, "WALK")) {
            node = BuildWalkMesh(context, static_cast<NWN2::WALK&>(packet));
            node->SetUserPropString(NWN2::Tags::Type, "WALK");
            KeepNameBytes(node, static_cast<NWN2::WALK&>(packet).Name);
            // Walk meshes, like collision meshes, are kept out of renders, but they are not shown
            // see-through and do not count when a view is fitted to the scene.
            node->SetRenderable(FALSE);
            node->XRayMtl(FALSE);
            node->IgnoreExtents(TRUE);
        } else if ((context.enableHooks && IsType(packet, "HOOK")) ||
                   (context.enableHairOrHelm && (IsType(packet, "HAIR") || IsType(packet, "HELM")))) {
            // HOOK, HAIR and HELM share the AttachmentPacket base, so one path serves all three;
            // the tag from Kind() keeps them apart in the scene.
            node = BuildAttachment(context, static_cast<NWN2::AttachmentPacket&>(packet));
            node->SetUserPropString(NWN2::Tags::Type, packet.Kind());
            KeepNameBytes(node, static_cast<NWN2::AttachmentPacket&>(packet).Name);
            WriteAttachmentFlagTag(node, static_cast<NWN2::AttachmentPacket&>(packet));
            node->SetRenderable(FALSE);
            node->IgnoreExtents(TRUE);
        }
    }
    return true;
}
