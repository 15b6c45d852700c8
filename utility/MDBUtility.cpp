/*
 * Drives a utility panel that reads game roles and flags from the tags of the selected nodes and
 * writes the artist's choices back to them. Opening the panel or changing the selection leads to
 * Refresh, which sums the selection up into bits, opens or closes rollups by those bits and stores
 * the values read into the parameter block. A value stored in the block comes back through
 * OnParameterSet, which writes tags on the selected nodes that fit. Both directions share the
 * block, so the updating_ flag is held while the panel stores its own values, and OnParameterSet
 * ignores whatever arrives meanwhile. The host pointers are set in BeginEditParams and cleared in
 * EndEditParams; a null ip_ means closed.
 */
#include "utility/MDBUtility.h"

#include "common/Library.h"
#include "common/NodeTagAccess.h"
#include "common/SkinModifier.h"
#include "format/NamedValue.h"
#include "format/NodeTags.h"
#include "host/ClassIDs.h"
#include "host/Dialog.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Object.h"
#include "host/ParamMap2.h"
#include "resources/UtilityDialogs.h"
#include "common/ClassIDs.h"
#include "format/NoCase.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tarnwick::utility {

namespace {

// The geometry classes left out like the exporter leaves them out: the bone
// object, the older bone class and a third class of the same kind.
constexpr Class_ID kExcludedGeometry[] = {BONE_OBJ_CLASSID, BONE_CLASS_ID, EXCLUDED_GEOMETRY_CLASS_ID};

// Indexed by rollup number, in step with kUtilityRollupDialogs and maps_, so a change of order has
// to be made in all of them and in Refresh.
const char* const kRollupTitles[kParamRollups] = {"MDB Object Type", "MDB Material Flags", "MDB Skeleton",
                                                  "MDB Hair Flags", "MDB Helm Flags"};

// Lower case makes "Skin" and "SKIN" the same role. A node without the tag gives "", which the
// role functions below turn into kNoType.
std::string RoleOf(INode* node) { return tarnwick::Lower(GetTagText(node, NWN2::Tags::Type).value_or("")); }

// The summary bit of a role, by the kind of node that can carry it.
int MeshRoleBit(const std::string& role) {
    // An untagged mesh still gets a bit, so that a selection of untagged meshes counts as one
    // single type in Refresh.
    if (role.empty())
        return Summary::kNoType;
    if (role == "rigd")
        return Summary::kRigd;
    if (role == "skin")
        return Summary::kSkin;
    if (role == "walk")
        return Summary::kWalk;
    if (role == "col2")
        return Summary::kCol2;
    if (role == "col3")
        return Summary::kCol3;
    // A role that a mesh cannot carry here, such as "hook", adds no bit. If no other node adds
    // one, Refresh checks no type button.
    return 0;
}

// The counterpart of MeshRoleBit for point helpers: "skin" on a helper gives 0, just as "hair" on
// a mesh does.
int HelperRoleBit(const std::string& role) {
    if (role.empty())
        return Summary::kNoType;
    if (role == "hook")
        return Summary::kHook;
    if (role == "helm")
        return Summary::kHelm;
    if (role == "hair")
        return Summary::kHair;
    return 0;
}

// The type radio value of one summary type bit.
int TypeValueOfBit(int bit) {
    // The values are button offsets from IDC_UTIL_TYPE_FIRST and also the index into RoleNames
    // that OnParameterSet uses, so the three must keep one order. Expects exactly one bit; kNoType
    // falls to the default, 0.
    switch (bit) {
    case Summary::kRigd:
        return 2;
    case Summary::kSkin:
        return 1;
    case Summary::kWalk:
        return 3;
    case Summary::kHook:
        return 4;
    case Summary::kHelm:
        return 8;
    case Summary::kHair:
        return 7;
    case Summary::kCol2:
        return 5;
    case Summary::kCol3:
        return 6;
    default:
        return 0;
    }
}

int Clamp(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

// Sets a flag for the time of a scope and puts the former value back.
class Guard {
public:
    // Restoring the former value rather than false lets guards nest: SelectionSetChanged holds one
    // while Refresh takes its own, and the flag stays true until the outer one ends.
    explicit Guard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~Guard() { flag_ = old_; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& flag_;
    bool old_;
};

} // namespace

// Sorts a node by its evaluated object. A null node, a node shown as a bone, one without an object
// and the excluded bone classes all give None, which the rest of the panel skips.
NodeClass ClassifyNode(INode* node) {
    if (node == nullptr || node->IsBoneShowing())
        return NodeClass::None;
    Object* obj = node->EvalWorldState(0).obj;
    if (obj == nullptr)
        return NodeClass::None;
    if (obj->SuperClassID() == GEOMOBJECT_CLASS_ID) {
        const Class_ID id = obj->ClassID();
        if (std::find(std::begin(kExcludedGeometry), std::end(kExcludedGeometry), id) != std::end(kExcludedGeometry))
            return NodeClass::None;
        // Geometry that cannot be turned into a triangle mesh is no mesh for the panel, whatever
        // its class.
        if (!obj->CanConvertToType(triObjectClassID))
            return NodeClass::None;
        return FindSkinModifier(node) != nullptr ? NodeClass::SkinnedMesh : NodeClass::Mesh;
    }
    if (obj->SuperClassID() == HELPER_CLASS_ID && obj->ClassID() == POINTHELP_CLASS_ID)
        return NodeClass::PointHelper;
    return NodeClass::None;
}

// ---- host calls

void MDBUtility::BeginEditParams(Interface* ip, IUtil* iu) {
    // The order matters: Refresh returns at once while ip_ is null and opens no parameter rollup
    // while pb_ is null, and the dialog templates are registered before any rollup is made from
    // them.
    ip_ = ip;
    iu_ = iu;
    for (const DialogTemplate& rollup : UtilityDialogTemplates())
        RegisterDialogTemplate(&rollup);
    Guard guard(updating_);
    TheUtilPBAccessor().Register(this);
    pb_ = UtilityParamBlockDesc().ClassParams();
    Refresh();
}

void MDBUtility::EndEditParams(Interface*, IUtil*) {
    // The rollups are closed while pb_ is still set and the guard held, so a value stored during
    // the teardown is not written to nodes. info_ is not touched here; its window clears it on
    // WM_DESTROY.
    Guard guard(updating_);
    CloseParamRollups();
    TheUtilPBAccessor().Unregister(this);
    ip_ = nullptr;
    iu_ = nullptr;
    pb_ = nullptr;
}

void MDBUtility::SelectionSetChanged(Interface*, IUtil*) {
    if (!IsOpen())
        return;
    Guard guard(updating_);
    Refresh();
}

// ---- rollups

IParamMap2* MDBUtility::ParamRollup(int index) const {
    return index >= 0 && index < kParamRollups ? maps_[index] : nullptr;
}

void MDBUtility::OpenInfo() {
    // Does nothing when the page exists, so Refresh can call it every time.
    if (info_ != nullptr || ip_ == nullptr)
        return;
    const char* title = GetString(12508);
    info_ = ip_->AddRollupPage(
        static_cast<HINSTANCE>(tarnwick::common::LibraryInstance()), IDD_UTIL_INFO,
        [this](HWND hWnd, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
            switch (msg) {
            case WM_COMMAND:
                if (LOWORD(wParam) == IDC_UTIL_CLOSE)
                    CloseButton();
                return TRUE;
            case WM_DESTROY:
                // Only the page that info_ still names clears it. After CloseButton has reset
                // info_, or once another page has taken its place, a late message changes nothing.
                if (info_ == hWnd)
                    info_ = nullptr;
                return TRUE;
            default:
                return FALSE;
            }
        },
        title != nullptr ? title : "NWN2 Type");
}

void MDBUtility::OpenRollup(int index) {
    // An open rollup is kept as it is. The index is not checked here and must be 0 to
    // kParamRollups - 1.
    if (maps_[index] != nullptr || ip_ == nullptr || pb_ == nullptr)
        return;
    // Every control of the panel has an id of its own across the rollups, so
    // each rollup binds the parameters whose controls it holds.
    maps_[index] = CreateCPParamMap2(-1, pb_, ip_, static_cast<HINSTANCE>(tarnwick::common::LibraryInstance()),
                                     kUtilityRollupDialogs[index], kRollupTitles[index], 0, nullptr);
}

void MDBUtility::CloseRollup(int index) {
    if (maps_[index] == nullptr)
        return;
    // The slot is emptied before the map is destroyed, so anything that looks at maps_ during the
    // destruction finds the rollup closed.
    IParamMap2* map = maps_[index];
    maps_[index] = nullptr;
    DestroyCPParamMap2(map);
}

void MDBUtility::CloseParamRollups() {
    for (int i = 0; i < kParamRollups; ++i)
        CloseRollup(i);
}

void MDBUtility::CloseButton() {
    // During an update only the parameter rollups close; the information page and the utility
    // itself stay open.
    CloseParamRollups();
    if (updating_)
        return;
    if (info_ != nullptr && ip_ != nullptr)
        ip_->DeleteRollupPage(info_);
    info_ = nullptr;
    if (iu_ != nullptr)
        iu_->CloseUtility();
    else if (ip_ != nullptr)
        ip_->CloseUtility();
}

// ---- the selection

std::vector<INode*> MDBUtility::Selected(NodeClass wanted) const {
    std::vector<INode*> out;
    if (ip_ == nullptr)
        return out;
    for (int i = 0; i < ip_->GetSelNodeCount(); ++i) {
        INode* node = ip_->GetSelNode(i);
        const NodeClass kind = ClassifyNode(node);
        // Asking for Mesh also yields skinned meshes, since they take the mesh flags too; asking
        // for SkinnedMesh yields those alone.
        const bool fits =
            wanted == NodeClass::Mesh ? (kind == NodeClass::Mesh || kind == NodeClass::SkinnedMesh) : kind == wanted;
        if (fits)
            out.push_back(node);
    }
    return out;
}

std::vector<INode*> MDBUtility::SelectedOfRole(const char* role) const {
    std::vector<INode*> out;
    // `role` must be given in lower case, because RoleOf lowers the node's text before the
    // comparison.
    for (INode* node : Selected(NodeClass::PointHelper))
        if (RoleOf(node) == role)
            out.push_back(node);
    return out;
}

// Type bits are gathered over all selected nodes, so a mixed selection carries several. For
// example, a skinned mesh tagged "skin" beside a helper tagged "hook" gives kSeveral, kMeshes,
// kHelpers, kSkinned, kSkin and kHook.
int MDBUtility::SelectionSummary() const {
    if (ip_ == nullptr)
        return 0;
    int bits = 0, meshes = 0, skinned = 0, helpers = 0;
    for (int i = 0; i < ip_->GetSelNodeCount(); ++i) {
        INode* node = ip_->GetSelNode(i);
        switch (ClassifyNode(node)) {
        case NodeClass::SkinnedMesh:
            // A skinned mesh counts as a mesh as well, hence the fall through: it sets both
            // kSkinned and kMeshes.
            ++skinned;
            [[fallthrough]];
        case NodeClass::Mesh:
            ++meshes;
            bits |= MeshRoleBit(RoleOf(node));
            break;
        case NodeClass::PointHelper:
            ++helpers;
            bits |= HelperRoleBit(RoleOf(node));
            break;
        case NodeClass::None:
            break;
        }
    }
    if (meshes == 0 && helpers == 0)
        return bits;
    // Only nodes of a known kind count: one mesh selected together with a node classed None is not
    // "several".
    if (meshes + helpers > 1)
        bits |= Summary::kSeveral;
    if (meshes > 0)
        bits |= Summary::kMeshes;
    if (helpers > 0)
        bits |= Summary::kHelpers;
    if (skinned > 0)
        bits |= Summary::kSkinned;
    return bits;
}

void MDBUtility::Refresh() {
    if (ip_ == nullptr)
        return;
    // Each SetValue below may come back as OnParameterSet; without the guard, merely showing a
    // selection would write tags to its nodes.
    Guard guard(updating_);
    OpenInfo();
    if (info_ != nullptr) {
        SetDlgItemText(info_, IDC_UTIL_VERSION, GetVersionText().c_str());
        const int count = ip_->GetSelNodeCount();
        std::string selection = "none";
        if (count == 1) {
            INode* node = ip_->GetSelNode(0);
            selection = node != nullptr ? node->GetName() : "???";
        } else if (count > 1) {
            selection = "multiple";
        }
        SetDlgItemText(info_, IDC_UTIL_SELECTION, selection.c_str());
    }
    // With nothing selected the information page stays, showing "none", and only the parameter
    // rollups go.
    if (ip_->GetSelNodeCount() == 0 || pb_ == nullptr) {
        CloseParamRollups();
        return;
    }
    const int summary = SelectionSummary();

    // Object type: the choices the selection can take, and the one it has.
    OpenRollup(0);
    if (IParamMap2* map = maps_[0]) {
        HWND w = map->GetHWnd();
        const bool helpers = (summary & Summary::kHelpers) != 0;
        const bool skinned = (summary & Summary::kSkinned) != 0;
        const bool meshes = (summary & Summary::kMeshes) != 0;
        // In the order of the type values: 0 no type, 1 skin, 2 rigd, 3 walk, 4 hook, 5 col2, 6
        // col3, 7 hair, 8 helm. Skin needs a skinned mesh in the selection.
        const bool enabled[IDC_UTIL_TYPE_COUNT] = {true,   skinned, meshes,  meshes, helpers,
                                                   meshes, meshes,  helpers, helpers};
        for (int v = 0; v < IDC_UTIL_TYPE_COUNT; ++v)
            EnableWindow(GetDlgItem(w, IDC_UTIL_TYPE_FIRST + v), enabled[v] ? TRUE : FALSE);
        const int typeBits = summary & Summary::kTypeBits;
        // Clearing the lowest set bit leaves zero only when there was just one. kRigd alone:
        // 0x20000 & 0x1FFFF = 0, single. kRigd with kSkin: 0x60000 & 0x5FFFF = 0x40000, mixed.
        const bool single = typeBits != 0 && (typeBits & (typeBits - 1)) == 0;
        pb_->SetValue(UtilityParam::type, 0, single ? TypeValueOfBit(typeBits) : 0);
        // The block holds 0 for a mixed selection as well as for an untyped one, so the buttons
        // are cleared after the store to tell the two apart.
        if (!single)
            for (int v = 0; v < IDC_UTIL_TYPE_COUNT; ++v)
                CheckDlgButton(w, IDC_UTIL_TYPE_FIRST + v, BST_UNCHECKED);
    }

    // One node of a fitting role is enough to open a rollup, even in a mixed selection.
    if (summary & (Summary::kRigd | Summary::kSkin)) {
        OpenRollup(1);
        ShowMaterialFlags();
    } else {
        CloseRollup(1);
    }
    if (summary & Summary::kSkin) {
        OpenRollup(2);
        ShowSkeleton();
    } else {
        CloseRollup(2);
    }
    if (summary & Summary::kHair) {
        OpenRollup(3);
        ShowAttachmentFlag(UtilityParam::hair, "hair", NWN2::Tags::HairFlag, 3);
    } else {
        CloseRollup(3);
    }
    if (summary & Summary::kHelm) {
        OpenRollup(4);
        ShowAttachmentFlag(UtilityParam::helm, "helm", NWN2::Tags::HelmFlag, 4);
    } else {
        CloseRollup(4);
    }
}

// Shows a flag as on when the nodes' values add up to 1 or more: 1, 0 and 1 total 2 and are
// clamped to 1. A node without the tag adds nothing.
void MDBUtility::ShowMaterialFlags() {
    struct Sum {
        const char* key;
        ParamID id;
        int total;
    } sums[] = {
        {NWN2::Tags::Trans, UtilityParam::trans, 0},   {NWN2::Tags::EnvMap, UtilityParam::envMap, 0},
        {NWN2::Tags::Head, UtilityParam::head, 0},     {NWN2::Tags::NoLight, UtilityParam::glow, 0},
        {NWN2::Tags::NoCast, UtilityParam::noCast, 0}, {NWN2::Tags::ProjTexture, UtilityParam::projTex, 0},
    };
    for (INode* node : Selected(NodeClass::Mesh))
        for (Sum& s : sums)
            if (auto v = GetTagInt(node, s.key))
                s.total += *v;
    for (const Sum& s : sums)
        pb_->SetValue(s.id, 0, Clamp(s.total, 0, 1));
}

// The last skinned mesh in selection order decides; if it has no skeleton tag, the field is shown
// empty.
void MDBUtility::ShowSkeleton() {
    std::string skeleton;
    for (INode* node : Selected(NodeClass::SkinnedMesh))
        skeleton = GetTagText(node, NWN2::Tags::SkelFile).value_or("");
    pb_->SetValue(UtilityParam::skeleton, 0, skeleton.c_str());
}

// As with the skeleton, the last matching node decides, and 0 is shown when none matches. `max` is
// the highest choice of the rollup: a stored 5 with a max of 3 is shown as 3.
void MDBUtility::ShowAttachmentFlag(ParamID id, const char* role, const char* textKey, int max) {
    const NamedValue* table = id == UtilityParam::hair ? NWN2::HairFlagNames : NWN2::HelmFlagNames;
    int value = 0;
    for (INode* node : SelectedOfRole(role)) {
        value = ParseNamedValue(GetTagText(node, textKey).value_or(""), table);
        // The panel's own choice, a decimal number, replaces the text.
        if (auto flag = GetTagInt(node, NWN2::Tags::Flag))
            value = *flag;
    }
    pb_->SetValue(id, 0, Clamp(value, 0, max));
}

// ---- values the artist sets

void MDBUtility::OnParameterSet(ParamID id, const PB2Value& v) {
    // Drops the panel's own stores, ids outside the block's range and values that arrive while the
    // panel is closed.
    if (updating_ || id < 0 || id > UtilityParam::helm || !IsOpen())
        return;
    auto onOff = [&v] { return v.i != 0 ? 1 : 0; };
    switch (id) {
    case UtilityParam::type: {
        // The clamp keeps the index into RoleNames within 0 to 8.
        const int value = Clamp(v.i, 0, 8);
        const std::string role = NWN2::Tags::RoleNames[value];
        for (INode* node : Selected(NodeClass::Mesh))
            SetTagText(node, NWN2::Tags::Type, role);
        for (INode* node : Selected(NodeClass::PointHelper))
            SetTagText(node, NWN2::Tags::Type, role);
        // A new role changes which rollups apply, for instance "skin" brings up the skeleton, so
        // the panel is built again from the tags just written.
        Refresh();
        break;
    }
    case UtilityParam::trans:
        for (INode* node : Selected(NodeClass::Mesh)) {
            // Setting this flag either way also resets the two blend tags to 0 on the same nodes.
            SetTagInt(node, NWN2::Tags::Trans, onOff());
            SetTagInt(node, NWN2::Tags::AlphaBlend, 0);
            SetTagInt(node, NWN2::Tags::AddBlend, 0);
        }
        break;
    case UtilityParam::head:
    case UtilityParam::glow:
    case UtilityParam::envMap:
    case UtilityParam::noCast:
    case UtilityParam::projTex: {
        // Maps the parameter to its tag; the glow parameter is kept under NoLight, with the same 0
        // or 1 and not inverted.
        const char* key = id == UtilityParam::head     ? NWN2::Tags::Head
                          : id == UtilityParam::glow   ? NWN2::Tags::NoLight
                          : id == UtilityParam::envMap ? NWN2::Tags::EnvMap
                          : id == UtilityParam::noCast ? NWN2::Tags::NoCast
                                                       : NWN2::Tags::ProjTexture;
        for (INode* node : Selected(NodeClass::Mesh))
            SetTagInt(node, key, onOff());
        break;
    }
    case UtilityParam::skeleton:
        // A null string is stored as empty text, which ShowSkeleton reads the same way as a
        // missing tag.
        for (INode* node : Selected(NodeClass::SkinnedMesh))
            SetTagText(node, NWN2::Tags::SkelFile, v.s != nullptr ? v.s : "");
        break;
    case UtilityParam::hair:
    case UtilityParam::helm: {
        const bool hair = id == UtilityParam::hair;
        // Only helpers that already have the matching role are written; other selected helpers
        // keep their flags.
        for (INode* node : SelectedOfRole(hair ? "hair" : "helm")) {
            SetTagInt(node, NWN2::Tags::Flag, v.i);
            // The exporter reads the flag text: the same choice goes there,
            // named as the flag tables name it ("Short"; "3" for a value
            // without a name), so that it reaches the exported packet.
            SetTagText(node, hair ? NWN2::Tags::HairFlag : NWN2::Tags::HelmFlag,
                       ValueName(v.i, hair ? NWN2::HairFlagNames : NWN2::HelmFlagNames));
        }
        break;
    }
    default:
        break;
    }
}

MDBUtility& TheMDBUtility() {
    // Built on the first call and kept until the library ends. DeleteThis is empty, so the host's
    // release of the panel leaves it usable for the next opening.
    static MDBUtility panel;
    return panel;
}

} // namespace tarnwick::utility

// Each call returns the same object, which the caller does not own and must not delete.
UtilityObj* GetMDBUtility() { return &tarnwick::utility::TheMDBUtility(); }
