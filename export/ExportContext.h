// One export run: the exporter's inputs (BaseExporter, MDBExporter), the
// state every converter shares (ExportContext), and the progress step each
// converter takes once per node (ReportProgress).
#pragma once

#include "format/MDBFile.h"
#include "host/MaxTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <map>
#include <unordered_set>

class ExpInterface;
class Interface;
class INode;
class IParamBlock2;

// The inputs of one run.
class BaseExporter {
public:
    BaseExporter(const char* path, ExpInterface* exportInterface, Interface* hostInterface, bool suppressPrompts,
                 DWORD options);
    virtual ~BaseExporter() = default;

    // Called as the last step of construction (by the most derived class).
    virtual void Initialize() {}
    virtual bool IsValid() const { return true; }

    std::string path;   // as the host passed it
    std::string folder; // folder of the full path, with its trailing separator
    ExpInterface* exportInterface = nullptr;
    Interface* hostInterface = nullptr;
    bool suppressPrompts = false;
    DWORD options = 0; // bit 0: export only the selected nodes
};

// Writes one MDB model from the host's scene.
class MDBExporter : public BaseExporter {
public:
    MDBExporter(const char* path, ExpInterface* exportInterface, Interface* hostInterface, bool suppressPrompts,
                DWORD options);

    // True when the file was written; every failure is raised as an
    // exception carrying the user's message. The model is written to a
    // temporary file beside `path` and renamed over it only once it is
    // complete, so a failed run leaves whatever was at `path` untouched.
    virtual bool Run();
};

// The state of one run, shared by every converter.
struct ExportContext {
    explicit ExportContext(MDBExporter& exporter);

    int done[4] = {0, 0, 0, 0};   // progress: only done[0] is used
    int totals[4] = {1, 0, 0, 0}; // totals[0] counts the nodes to export, from 1
    MDBExporter* exporter = nullptr;
    std::unique_ptr<NWN2::MDBFile> model; // "NWN2", version 1.12
    bool exportHidden = true;
    std::string col2Match, col3Match, walkMatch, hookMatch, hairMatch, helmMatch, colsMatch;
    std::string defaultMaterialFlag;
    bool flipUV = true;
    float scale = 1.0f; // scaleFactor / 100
    int tangentSpace = 0;
    int simpleExport = 0;
    std::unique_ptr<NWN2::COLS> pendingSpheres; // collision spheres gathered during the walk

    // Whether `node` is one of the host's selected nodes (the selection is
    // read once per run).
    bool IsSelected(INode* node);
    // Whether a collision sphere goes with the selection: it hangs under a
    // bone of a selected skinned mesh, or is kept for the skeleton such a
    // mesh names (a model's export writes the spheres of its skeleton).
    bool SphereGoesWithSelection(INode* sphere);

    // The name `node` gives its packets and the name patterns see: its name
    // without an editor's ".001" suffix (common/ToolSuffix.h).
    std::string GameName(INode* node) const;
    // Records that `node` named a packet `packetName`; when another node's
    // packet already has that name (compared without case) and one of the
    // two lost a suffix to get it, the host's log warns, naming both nodes.
    void ClaimPacketName(const char* packetName, INode* node);

private:
    bool selectionRead_ = false;
    struct Claim {
        std::string node;
        bool stripped = false;
    };
    std::map<std::string, Claim> packetNames_; // by lower-case packet name
    std::unordered_set<INode*> selection_;
    bool skinsRead_ = false;
    std::unordered_set<INode*> selectedBones_;          // bones of the selected skinned meshes
    std::unordered_set<std::string> selectedSkeletons_; // the skeletons they name
};

// The exporter's class parameter block (options of every run).
IParamBlock2* ExporterParameters();

// The progress step of every packet converter: "Exporting '%s' as %s" with
// the node's name and the packet type, done[0] advanced, and the bar set to
// (1 + done[0]) * 100 / (1 + totals[0..3]).
void ReportProgress(ExportContext& context, const char* nodeName, const char* typeName);
