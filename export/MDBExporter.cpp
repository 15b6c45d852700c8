/*
 * Turns the host's scene into one model file. Run makes an ExportContext, which copies the
 * exporter's options once, then passes it through the counting and collecting passes, settles the
 * collision spheres held back until then, and writes the model to the target path. The context
 * also carries what must be remembered across nodes: claimed packet names, the progress count, and
 * the selection with its bones and skeletons, read on first need. Run either returns true or
 * throws a RunError whose text names the path.
 */
#include "export/ExportContext.h"
#include "format/NoCase.h"

#include "common/NodeTagAccess.h"
#include "common/ParamBlocks.h"
#include "common/SkinModifier.h"
#include "common/ToolSuffix.h"
#include "format/NodeTags.h"
#include "host/INode.h"
#include "host/Skin.h"
#include "export/SceneCollect.h"
#include "format/FileStream.h"
#include "format/FormatText.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/UI.h"
#include "host/ParamBlock2.h"
#include "platform/TempFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Works from the absolute path so that a bare file name still yields a folder: "a.mdb" with /work
// as the current directory gives "/work/". The result always ends in one slash, so a file name can
// be appended directly; the parent of "/a.mdb" is already "/" and gets no second one.
std::string FolderOf(const std::string& path) {
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(path), ec);
    if (ec)
        full = fs::path(path);
    std::string folder = full.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// A missing block and a null string both read as empty text, so the caller never builds a
// std::string from a null pointer.
std::string ReadText(IParamBlock2* pb, short id) {
    const char* text = pb ? pb->GetStr(id, 0) : nullptr;
    return text ? text : "";
}

} // namespace

// The folder is computed from the member path, not the parameter, so path must stay declared
// before folder in the class: members are initialised in declaration order.
BaseExporter::BaseExporter(const char* path_, ExpInterface* ei, Interface* ip, bool suppress, DWORD options_)
    : path(path_ ? path_ : ""), folder(FolderOf(path)), exportInterface(ei), hostInterface(ip),
      suppressPrompts(suppress), options(options_) {}

MDBExporter::MDBExporter(const char* path_, ExpInterface* ei, Interface* ip, bool suppress, DWORD options_)
    : BaseExporter(path_, ei, ip, suppress, options_) {
    Initialize();
}

// The options are a snapshot, so later edits to the parameter block do not reach an export under
// way. The model is created before the early return and therefore exists even without a block; the
// options then keep the values the class gives them.
ExportContext::ExportContext(MDBExporter& exporter_) : exporter(&exporter_), model(std::make_unique<NWN2::MDBFile>()) {
    IParamBlock2* pb = ExporterParameters();
    if (!pb)
        return;
    exportHidden = pb->GetInt(ExportParam::exportHidden, 0) != 0;
    col2Match = ReadText(pb, ExportParam::col2Match);
    col3Match = ReadText(pb, ExportParam::col3Match);
    walkMatch = ReadText(pb, ExportParam::walkMatch);
    hookMatch = ReadText(pb, ExportParam::hookMatch);
    hairMatch = ReadText(pb, ExportParam::hairMatch);
    helmMatch = ReadText(pb, ExportParam::helmMatch);
    colsMatch = ReadText(pb, ExportParam::colsMatch);
    defaultMaterialFlag = ReadText(pb, ExportParam::defaultMaterialFlag);
    flipUV = pb->GetInt(ExportParam::flipUV, 0) != 0;
    // The option is in percent and the field is a factor: 100 becomes 1.0 and 250 becomes 2.5.
    scale = pb->GetFloat(ExportParam::scaleFactor, 0) / 100.0f;
    tangentSpace = pb->GetInt(ExportParam::tangentSpace, 0);
    simpleExport = pb->GetInt(ExportParam::enableSimpleExport, 0);
}

// The selection is read from the host on the first call and kept, so later changes to it are not
// seen by this context. Without a host interface the set stays empty and the answer is false.
bool ExportContext::IsSelected(INode* node) {
    if (!selectionRead_) {
        selectionRead_ = true;
        if (Interface* ip = exporter->hostInterface) {
            const int count = ip->GetSelNodeCount();
            for (int i = 0; i < count; ++i)
                selection_.insert(ip->GetSelNode(i));
        }
    }
    return selection_.count(node) != 0;
}

std::string ExportContext::GameName(INode* node) const {
    return tarnwick::common::WithoutToolSuffix(node && node->GetName() ? node->GetName() : "");
}

// The first node to claim a name, compared in lower case, keeps it; later claims only warn. The
// warning needs two different node names, at least one of which lost a suffix on its way to the
// game name. Clashes between names that had no suffix pass silently here.
void ExportContext::ClaimPacketName(const char* packetName, INode* node) {
    const std::string key = tarnwick::Lower(packetName ? packetName : "");
    const std::string nodeName = node && node->GetName() ? node->GetName() : "";
    const bool stripped = GameName(node) != nodeName;
    const auto [it, fresh] = packetNames_.try_emplace(key, Claim{nodeName, stripped});
    if (fresh || it->second.node == nodeName || !(stripped || it->second.stripped))
        return;
    HostLog(LogKind::Warning, "Nodes '" + it->second.node + "' and '" + nodeName + "' both give the packet name '" +
                                  std::string(packetName) +
                                  "' (an editor's .001 suffix is not part of a game name); rename one of them");
}

// A sphere needs a GR2Index tag to qualify. It then goes along if its parent is a bone of a
// selected skin, or if its SkelFile tag names the skeleton of one. Both sets are gathered from the
// selected nodes on the first call.
bool ExportContext::SphereGoesWithSelection(INode* sphere) {
    if (!skinsRead_) {
        skinsRead_ = true;
        // Called only to fill selection_; its answer is not used. Without it the loop below could
        // run over an empty set and skinsRead_ would keep that result.
        IsSelected(sphere); // reads the selection
        for (INode* node : selection_) {
            Modifier* mod = FindSkinModifier(node);
            auto* skin = mod ? static_cast<ISkin*>(mod->GetInterface(I_SKIN)) : nullptr;
            if (!skin)
                continue;
            for (int b = 0; b < skin->GetNumBones(); ++b)
                if (INode* bone = skin->GetBone(b))
                    selectedBones_.insert(bone);
            if (auto skeleton = SkeletonNameFromTags(node))
                selectedSkeletons_.insert(*skeleton);
        }
    }
    if (!GetTagInt(sphere, NWN2::Tags::GR2Index))
        return false;
    if (INode* parent = sphere->GetParentNode(); parent && selectedBones_.count(parent))
        return true;
    const std::optional<std::string> skeleton = GetTagText(sphere, NWN2::Tags::SkelFile);
    return skeleton && selectedSkeletons_.count(*skeleton) != 0;
}

void ReportProgress(ExportContext& context, const char* nodeName, const char* typeName) {
    const std::string message = FormatStdText("Exporting '%s' as %s", nodeName ? nodeName : "", typeName);
    // Every report counts in done[0], whatever the type, and is measured against the sum of all
    // four totals. The extra 1 on both sides keeps the divisor above zero: with 9 nodes counted,
    // the first report shows 2 * 100 / 10 = 20 percent and the ninth 100.
    context.done[0] += 1;
    const int total = 1 + context.totals[0] + context.totals[1] + context.totals[2] + context.totals[3];
    const int done = 1 + context.done[0];
    if (Interface* ip = context.exporter->hostInterface)
        ip->ProgressUpdate(done * 100 / total, FALSE, message.c_str());
}

bool MDBExporter::Run() {
    ExportContext context(*this);

    INode* root = hostInterface ? hostInterface->GetRootNode() : nullptr;
    if (root) {
        CountExportNodes(context, root);
        CollectNode(context, root);
    }

    if (context.pendingSpheres) {
        auto& spheres = context.pendingSpheres->Spheres;
        // The sort is stable, so spheres of one bone keep the order in which they were collected,
        // and the first of several equal ones is the one that survives below.
        std::stable_sort(
            spheres.begin(), spheres.end(),
            [](const NWN2::CollisionSphere& a, const NWN2::CollisionSphere& b) { return a.boneIndex < b.boneIndex; });
        // Parts of one creature on one skeleton each bring the skeleton's
        // spheres; the model holds each sphere once.
        std::vector<NWN2::CollisionSphere> once;
        for (const NWN2::CollisionSphere& sphere : spheres)
            if (std::none_of(once.begin(), once.end(), [&](const NWN2::CollisionSphere& o) {
                    // Radii are compared exactly: bone 3 with radius 0.5 twice leaves one sphere,
                    // while 0.5 and 0.6 on that bone both stay.
                    return o.boneIndex == sphere.boneIndex && o.radius == sphere.radius;
                }))
                once.push_back(sphere);
        spheres = std::move(once);
        context.model->packets.push_back(std::move(context.pendingSpheres));
    }

    // Written beside the target and renamed over it only when whole, so a
    // failed run leaves whatever was at `path` as it was.
    bool opened = false;
    // Together with opened, this tells three failures apart: the callback never ran, the stream
    // reported an error, or the store failed though the stream did not.
    tarnwick::Error writeError;
    const tarnwick::Error stored = tarnwick::platform::WriteFileAtomically(path, [&](int fd, std::string&) {
        FileStream stream;
        stream.OpenDescriptor(fd, false, path.c_str());
        opened = true;
        writeError = WriteMDBFile(stream, *context.model);
        // What is still buffered goes out at the close.
        if (stream.Close() != 0 && writeError.Ok())
            writeError = stream.LastError();
        return writeError.Ok();
    });
    if (!stored && !opened) {
        // The system's reason beneath, without the path it starts with.
        std::string reason = stored.Message();
        // rfind with position 0 matches only at the start, so the path is cut just where it leads
        // the message and is not printed twice.
        if (const std::string head = path + ": "; reason.rfind(head, 0) == 0)
            reason.erase(0, head.size());
        throw tarnwick::RunError(FormatStdText("Unable to open file: %s\n%s", path.c_str(), reason.c_str()), stored);
    }
    if (!stored && writeError.Failed())
        throw tarnwick::RunError(
            FormatStdText("Failed to store file: %s\n%s", path.c_str(), writeError.Describe().c_str()), writeError);
    if (!stored)
        throw tarnwick::RunError(FormatStdText("Failed to store file: %s", path.c_str()), stored);
    return true;
}

IParamBlock2* ExporterParameters() { return ExportParamBlockDesc().ClassParams(); }
