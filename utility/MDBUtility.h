// The MDB utility panel: while it is open in the host's Utilities panel it
// shows, for the selected nodes, the game role and flags they carry as user
// properties, and writes the artist's changes back onto every selected node
// that qualifies (meshes, skinned meshes, point helpers).
//
// Its options are the utility parameter block (class parameters of the
// panel's class); the block's accessor forwards every stored value to the
// panel while it is open. Values the panel sets itself (when it shows a
// selection) are stored with `updating` set and write nothing.
//
// Rollups, by number: 0 object type (dialog 12000), 1 material flags
// (12003), 2 skeleton (12004), 3 hair flags (12001), 4 helm flags (12002);
// plus the information rollup (12005), which the host removes when the
// utility closes.
#pragma once

#include "common/ParamBlocks.h"
#include "host/MaxTypes.h"
#include "host/PluginRoles.h"

#include <vector>

class INode;
class IParamBlock2;
class IParamMap2;
struct HostWindow;

namespace tarnwick::utility {

// Bits of the selection summary.
namespace Summary {
inline constexpr int kSeveral = 0x1;
inline constexpr int kMeshes = 0x2;
inline constexpr int kHelpers = 0x4;
inline constexpr int kSkinned = 0x8;
inline constexpr int kNoType = 0x10000;
inline constexpr int kRigd = 0x20000;
inline constexpr int kSkin = 0x40000;
inline constexpr int kWalk = 0x80000;
inline constexpr int kHook = 0x100000;
inline constexpr int kHelm = 0x200000;
inline constexpr int kHair = 0x400000;
inline constexpr int kCol2 = 0x800000;
inline constexpr int kCol3 = 0x1000000;
inline constexpr int kTypeBits = kNoType | kRigd | kSkin | kWalk | kHook | kHelm | kHair | kCol2 | kCol3;
} // namespace Summary

// What the panel makes of a node (evaluated at time 0).
enum class NodeClass { None, Mesh, SkinnedMesh, PointHelper };
NodeClass ClassifyNode(INode* node);

inline constexpr int kParamRollups = 5;

class MDBUtility : public UtilityObj, public IUtilityParamTarget {
public:
    MDBUtility() = default;
    MDBUtility(const MDBUtility&) = delete;
    MDBUtility& operator=(const MDBUtility&) = delete;

    // The host's calls.
    void BeginEditParams(Interface* ip, IUtil* iu) override;
    void EndEditParams(Interface* ip, IUtil* iu) override;
    void SelectionSetChanged(Interface* ip, IUtil* iu) override;
    void DeleteThis() override {}
    void SetStartupParam(const char* param) override {}

    // From the accessor: a value stored in the utility block.
    void ParamChanged(ParamID id, const PB2Value& v) override { OnParameterSet(id, v); }
    void OnParameterSet(ParamID id, const PB2Value& v);

    // The selection summary (bits of Summary) of the current selection.
    int SelectionSummary() const;
    // Shows the current selection: opens and closes the rollups, enables the
    // type choices and sets the block's values from the selected nodes.
    void Refresh();

    bool IsOpen() const { return ip_ != nullptr; }
    bool Updating() const { return updating_; }
    // The information rollup's window, and the parameter rollups' maps
    // (null when closed).
    HostWindow* InfoRollup() const { return info_; }
    IParamMap2* ParamRollup(int index) const;
    IParamBlock2* Block() const { return pb_; }

private:
    void OpenInfo();
    void OpenRollup(int index);
    void CloseRollup(int index);
    void CloseParamRollups();
    void CloseButton();
    std::vector<INode*> Selected(NodeClass wanted) const;
    std::vector<INode*> SelectedOfRole(const char* role) const;
    void ShowMaterialFlags();
    void ShowSkeleton();
    void ShowAttachmentFlag(ParamID id, const char* role, const char* textKey, int max);

    Interface* ip_ = nullptr;
    IUtil* iu_ = nullptr;
    IParamBlock2* pb_ = nullptr;
    HostWindow* info_ = nullptr;
    IParamMap2* maps_[kParamRollups] = {};
    bool updating_ = false;
};

// The one panel of the library.
MDBUtility& TheMDBUtility();

} // namespace tarnwick::utility

// The panel the utility's class descriptor creates.
UtilityObj* GetMDBUtility();
