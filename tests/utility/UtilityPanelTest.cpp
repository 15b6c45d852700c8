// The MDB utility panel in the host's Utilities panel: what it shows for a
// selection (selection text, rollups, type choices and values) and what it
// writes onto the selected nodes when the artist changes a control.
#include "UtilityTestSupport.h"

#include "common/NodeTagAccess.h"
#include "format/NodeTags.h"
#include "host/Host.h"
#include "resources/UtilityDialogs.h"
#include "utility/MDBUtility.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using tarnwick::test::Triangle;
using tarnwick::utility::MDBUtility;
using tarnwick::utility::TheMDBUtility;

namespace {

// The panel runs inside the test process: nodes are made in scene, the utility is opened in host,
// and controls are pressed through the same dialog calls a user's click would cause. Tests then
// read the node properties to see what was written.
class UtilityPanelTest : public ::testing::Test {
protected:
    UtilityPanelTest() : active_(scene), scopedUI_(&ui), host(scene.GetInterface()) {}
    // Closes the panel while the scene and the user interface still exist, as the members are
    // destroyed only after this body.
    ~UtilityPanelTest() override { host.Close(); }

    // With no type given the node has no type key at all, which is not the same as an empty one,
    // though the panel shows both as value 0.
    INode* Mesh(const char* name, const char* type = nullptr) {
        INode* n = scene.CreateNode(Triangle(), name);
        if (type)
            n->SetUserPropString("type", type);
        return n;
    }
    // Carries a real skin modifier as well as the SKIN tag, so both the object and its type say
    // skinned.
    INode* Skinned(const char* name, const char* skelfile = nullptr) {
        IDerivedObject* derived = CreateDerivedObject(Triangle());
        derived->AddModifier(new SkinModifier(), nullptr, 0);
        INode* n = scene.CreateNode(derived, name);
        n->SetUserPropString("type", "SKIN");
        if (skelfile)
            n->SetUserPropString("skelfile", skelfile);
        return n;
    }
    // Has no mesh, so material flags must pass it by even when its type is set to rigd.
    INode* Helper(const char* name, const char* type = nullptr) {
        INode* n = scene.CreateNode(new PointHelpObject(), name);
        if (type)
            n->SetUserPropString("type", type);
        return n;
    }
    // Clears first, so an empty list means no selection. The order of the list is the order of
    // selecting, which matters where the last node read wins. An open panel has to follow by
    // itself; nothing here refreshes it.
    void Select(std::vector<INode*> nodes) {
        Interface& ip = scene.GetInterface();
        ip.ClearNodeSelection();
        for (INode* n : nodes)
            ip.SelectNode(n, 0);
    }
    // Returns the utility, not the host, so that a test can reach its parameter block and
    // information rollup.
    MDBUtility& Open() {
        host.Open(&TheMDBUtility());
        return TheMDBUtility();
    }
    // Null when the rollup is not open, which tests use as a check. It is looked up afresh each
    // time because a change of type can add or remove rollups.
    HWND Rollup(int dialog) { return scene.GetInterface().FindRollup(dialog); }
    // A set, so the order on screen does not matter; two rollups with the same id would count as
    // one.
    std::set<int> OpenRollups() {
        std::set<int> open;
        Interface& ip = scene.GetInterface();
        for (int i = 0; i < ip.NumRollups(); ++i)
            open.insert(ip.GetRollup(i)->tmpl->id);
        return open;
    }
    std::string SelectionText() {
        // Room for 63 characters and the end mark; a longer name would come back cut.
        char buf[64] = {};
        GetDlgItemText(Rollup(IDD_UTIL_INFO), IDC_UTIL_SELECTION, buf, sizeof buf);
        return buf;
    }
    // The checked type radio value, -1 when none is.
    int TypeShown() {
        HWND w = Rollup(IDD_UTIL_TYPE);
        // The radio ids follow each other, so the offset from the first is the type value: 2 is
        // rigd and 3 is walk.
        for (int v = 0; v < IDC_UTIL_TYPE_COUNT; ++v)
            if (IsDlgButtonChecked(w, IDC_UTIL_TYPE_FIRST + v))
                return v;
        return -1;
    }
    static std::string Prop(INode* n, const char* key) {
        TSTR v;
        return n->GetUserPropString(key, v) ? std::string(v.str()) : std::string("<none>");
    }

    // The order of these members matters. They are built from top to bottom, so the scene and ui
    // exist before the objects that take them, and are destroyed in reverse, so the host goes
    // first and the scene last.
    Scene scene;
    ScopedActiveScene active_;
    DefaultUI ui;
    ScopedHostUI scopedUI_;
    UtilityPanel host;
};

} // namespace

TEST_F(UtilityPanelTest, ShowsTheSelection) {
    INode* rigd = Mesh("Crate", "RIGD"); // as the importer writes it
    INode* rigd2 = Mesh("Crate2", "rigd");
    INode* walk = Mesh("Floor_W", "walk");
    INode* untyped = Mesh("Plain");
    INode* skin = Skinned("Body", "c_body_skel");
    INode* hook = Helper("HP_Hand", "HOOK");
    INode* hair = Helper("Head_Hair", "hair");
    INode* helm = Helper("Head_Helm", "helm");
    // A node without an object. Unlike the mesh without a type, which shows value 0, it shows no
    // checked type.
    INode* empty = scene.CreateNode(nullptr, "Empty"); // qualifies for nothing

    // type is -1 when the nodes disagree or none qualifies. With rigd and hook selected no radio
    // is checked, but the material rollup still opens, because one rigd node is enough for it.
    struct Case {
        std::vector<INode*> selection;
        std::string text;
        int type; // checked radio, -1 none
        std::set<int> rollups;
    };
    const std::set<int> info{IDD_UTIL_INFO};
    const Case cases[] = {
        {{}, "none", -1, info},
        {{rigd}, "Crate", 2, {IDD_UTIL_INFO, IDD_UTIL_TYPE, IDD_UTIL_MATERIAL}},
        {{rigd, rigd2}, "multiple", 2, {IDD_UTIL_INFO, IDD_UTIL_TYPE, IDD_UTIL_MATERIAL}},
        {{rigd, hook}, "multiple", -1, {IDD_UTIL_INFO, IDD_UTIL_TYPE, IDD_UTIL_MATERIAL}},
        {{walk}, "Floor_W", 3, {IDD_UTIL_INFO, IDD_UTIL_TYPE}},
        {{untyped}, "Plain", 0, {IDD_UTIL_INFO, IDD_UTIL_TYPE}},
        {{untyped, rigd}, "multiple", -1, {IDD_UTIL_INFO, IDD_UTIL_TYPE, IDD_UTIL_MATERIAL}},
        {{skin}, "Body", 1, {IDD_UTIL_INFO, IDD_UTIL_TYPE, IDD_UTIL_MATERIAL, IDD_UTIL_SKELETON}},
        {{hair}, "Head_Hair", 7, {IDD_UTIL_INFO, IDD_UTIL_TYPE, IDD_UTIL_HAIR}},
        {{helm, hair}, "multiple", -1, {IDD_UTIL_INFO, IDD_UTIL_TYPE, IDD_UTIL_HAIR, IDD_UTIL_HELM}},
        {{empty}, "Empty", -1, {IDD_UTIL_INFO, IDD_UTIL_TYPE}},
    };
    // Opened once for all cases, so a rollup left over from the selection before makes the set
    // comparison fail.
    Open();
    for (const Case& c : cases) {
        Select(c.selection);
        SCOPED_TRACE(c.text + " (" + std::to_string(c.selection.size()) + " selected)");
        EXPECT_EQ(SelectionText(), c.text);
        EXPECT_EQ(OpenRollups(), c.rollups);
        // With nothing selected the type rollup is absent and there is no radio to read.
        if (c.rollups.count(IDD_UTIL_TYPE))
            EXPECT_EQ(TypeShown(), c.type);
    }

    // The type choices the selection can take.
    auto enabled = [&](int value) { return IsWindowEnabled(GetDlgItem(Rollup(IDD_UTIL_TYPE), 1010 + value)) != 0; };
    // A choice is enabled when at least one selected node can take it: the mesh and the helper
    // together allow all but the skinned type.
    Select({rigd, hook});
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(enabled(1)); // no skinned mesh
    for (int v : {2, 3, 4, 5, 6, 7, 8})
        EXPECT_TRUE(enabled(v)) << v;
    // Without the mesh, the types that need one are switched off.
    Select({hair});
    for (int v : {1, 2, 3, 5, 6})
        EXPECT_FALSE(enabled(v)) << v;
    Select({skin});
    EXPECT_TRUE(enabled(1));
    char skeleton[64] = {};
    GetDlgItemText(Rollup(IDD_UTIL_SKELETON), IDC_UTIL_SKELETON, skeleton, sizeof skeleton);
    EXPECT_STREQ(skeleton, "c_body_skel");
}

TEST_F(UtilityPanelTest, ShowingASelectionWritesNothing) {
    INode* a = Mesh("A", "rigd");
    a->SetUserPropString("trans", "1");
    // Out of range on purpose, to show that the panel clamps what it displays but leaves the node
    // alone.
    a->SetUserPropString("nolight", "3");
    INode* b = Mesh("B", "rigd");
    INode* hair = Helper("H", "hair");
    hair->SetUserPropString("HairFlag", "PonyTail");
    INode* hair2 = Helper("H2", "hair");
    hair2->SetUserPropString("HairFlag", "short");
    hair2->SetUserPropString("flag", "3");
    // The whole property text is compared, so an added key or a rewritten value is noticed, not
    // just a change to the keys named here.
    std::vector<std::string> before;
    for (INode* n : {a, b, hair, hair2})
        before.push_back(n->GetUserPropBuffer().str());

    MDBUtility& panel = Open();
    Select({a, b});
    IParamBlock2* pb = panel.Block();
    // Sums over the selected meshes, each clamped to 0..1.
    EXPECT_EQ(pb->GetInt(UtilityParam::trans), 1);
    // The tags add up to 3 + 0 = 3, which is clamped to 1. B has no such tag and counts as 0.
    EXPECT_EQ(pb->GetInt(UtilityParam::glow), 1);
    EXPECT_EQ(pb->GetInt(UtilityParam::envMap), 0);
    EXPECT_TRUE(IsDlgButtonChecked(Rollup(IDD_UTIL_MATERIAL), IDC_UTIL_GLOW));
    Select({hair});
    // This helper has only the word, so PonyTail itself must be read as 2.
    EXPECT_EQ(pb->GetInt(UtilityParam::hair), 2);
    // hair2 says short, which is 1, but its flag says 3, and the number is the one that counts.
    Select({hair, hair2}); // the last one read wins, its flag over its text
    EXPECT_EQ(pb->GetInt(UtilityParam::hair), 3);
    EXPECT_TRUE(IsDlgButtonChecked(Rollup(IDD_UTIL_HAIR), IDC_UTIL_HAIR_FIRST + 3));
    // Once closed, the parameter block still takes values but must no longer pass them on to the
    // nodes last selected.
    host.Close();
    // Values set while the panel is closed reach no node either.
    pb->SetValue(UtilityParam::type, 0, 6);
    std::vector<std::string> after;
    for (INode* n : {a, b, hair, hair2})
        after.push_back(n->GetUserPropBuffer().str());
    EXPECT_EQ(after, before);
}

TEST_F(UtilityPanelTest, ChoicesAreWrittenOnTheNodesThatQualify) {
    INode* a = Mesh("A", "RIGD");
    INode* b = Mesh("B", "rigd");
    INode* hook = Helper("HP", "hook");
    Open();

    // A type on two meshes; the material flags rollup goes with rigd.
    Select({a, b});
    ASSERT_TRUE(PressButton(Rollup(IDD_UTIL_TYPE), IDC_UTIL_TYPE_FIRST + 3)); // Walkmesh
    // The tag is replaced on both, whatever case the old type was written in.
    EXPECT_EQ(Prop(a, "type"), "walk");
    EXPECT_EQ(Prop(b, "type"), "walk");
    // The type change alone has to close the material rollup, with no new selection in between.
    EXPECT_EQ(Rollup(IDD_UTIL_MATERIAL), nullptr);
    EXPECT_EQ(TypeShown(), 3);

    // A mixed selection shows no type; a choice writes it on all of them.
    Select({a, hook});
    EXPECT_EQ(TypeShown(), -1);
    ASSERT_TRUE(PressButton(Rollup(IDD_UTIL_TYPE), IDC_UTIL_TYPE_FIRST + 2)); // Placeable (rigid)
    EXPECT_EQ(Prop(a, "type"), "rigd");
    // The choice is written on the helper too: one node that can take the type is enough to offer
    // it for the whole selection.
    EXPECT_EQ(Prop(hook, "type"), "rigd");
    EXPECT_NE(Rollup(IDD_UTIL_MATERIAL), nullptr);

    // Material flags: on meshes only; the exporter reads them as flag bits.
    ASSERT_TRUE(PressButton(Rollup(IDD_UTIL_MATERIAL), IDC_UTIL_GLOW));
    EXPECT_EQ(Prop(a, "nolight"), "1");
    // The helper has the type rigd by now, but it has no mesh, so the type alone does not earn it
    // material tags.
    EXPECT_EQ(Prop(hook, "nolight"), "<none>");
    // Exactly this one bit: the remaining material tags must not add others.
    EXPECT_EQ(MaterialFlagsFromTags(a, 0), NWN2::MF_Glow);
    // Set directly on the node, so that the press below has something to clear: alphablend goes
    // from 1 to 0 when the mask is chosen.
    a->SetUserPropString("alphablend", "1");
    ASSERT_TRUE(PressButton(Rollup(IDD_UTIL_MATERIAL), IDC_UTIL_TRANS_MASK));
    EXPECT_EQ(Prop(a, "trans"), "1");
    EXPECT_EQ(Prop(a, "alphablend"), "0");
    EXPECT_EQ(Prop(a, "addblend"), "0");
    // The second press clears the box. The tag is then written as 0 and not removed.
    ASSERT_TRUE(PressButton(Rollup(IDD_UTIL_MATERIAL), IDC_UTIL_GLOW));
    EXPECT_EQ(Prop(a, "nolight"), "0");
    // Only a type change refreshes: the controls stay as set.
    EXPECT_TRUE(IsDlgButtonChecked(Rollup(IDD_UTIL_MATERIAL), IDC_UTIL_TRANS_MASK));

    // "No Type" writes an empty type.
    ASSERT_TRUE(PressButton(Rollup(IDD_UTIL_TYPE), IDC_UTIL_TYPE_FIRST));
    EXPECT_EQ(Prop(a, "type"), "");
    EXPECT_EQ(TypeShown(), 0);
}

TEST_F(UtilityPanelTest, HairAndHelmChoicesGoToTheirHelpersOnly) {
    INode* hair = Helper("Head_Hair", "HAIR");
    INode* helm = Helper("Head_Helm", "helm");
    INode* mesh = Mesh("M", "rigd");
    MDBUtility& panel = Open();
    Select({hair});
    ASSERT_TRUE(PressButton(Rollup(IDD_UTIL_HAIR), IDC_UTIL_HAIR_FIRST + 1)); // Short
    EXPECT_EQ(Prop(hair, "flag"), "1");
    EXPECT_EQ(Prop(hair, "HairFlag"), "Short");                               // what the exporter reads
    ASSERT_TRUE(PressButton(Rollup(IDD_UTIL_HAIR), IDC_UTIL_HAIR_FIRST + 3)); // No Hair
    EXPECT_EQ(Prop(hair, "flag"), "3");
    // The word key gets the number when the choice has no word of its own: 1 writes Short, but 3
    // writes 3.
    EXPECT_EQ(Prop(hair, "HairFlag"), "3");
    // Dropping the selection first makes the panel read the node again, so the checked radio comes
    // from the tags and not from the press above.
    Select({});
    Select({hair}); // shown again from the node
    EXPECT_TRUE(IsDlgButtonChecked(Rollup(IDD_UTIL_HAIR), IDC_UTIL_HAIR_FIRST + 3));

    // Hair and helm helpers keep their number under the same key, flag, so a choice sent to the
    // wrong helper would overwrite the other's value.
    Select({helm, hair});
    ASSERT_TRUE(PressButton(Rollup(IDD_UTIL_HELM), IDC_UTIL_HELM_FIRST + 2));
    EXPECT_EQ(Prop(helm, "flag"), "2");
    EXPECT_EQ(Prop(helm, "HelmFlag"), "Partial_Hidden");
    EXPECT_EQ(Prop(hair, "flag"), "3"); // the helm choice is not the hair helper's

    // A hair value with only meshes selected (set as a script would) writes nothing.
    Select({mesh});
    const std::string before = mesh->GetUserPropBuffer().str();
    // Setting the block directly goes past the rollups, which would not offer hair for a mesh. The
    // test for qualifying nodes must therefore also hold at the point of writing.
    panel.Block()->SetValue(UtilityParam::hair, 0, 2);
    EXPECT_EQ(mesh->GetUserPropBuffer().str(), before);
    // The hair helper is no longer selected and keeps its 3.
    EXPECT_EQ(Prop(hair, "flag"), "3");
}

TEST_F(UtilityPanelTest, SkeletonGoesToSkinnedMeshesOnly) {
    INode* body = Skinned("Body");
    INode* rigid = Mesh("Rigid", "rigd");
    Open();
    Select({body, rigid});
    // The rollup opens because one of the two nodes is skinned; the typed name must still not
    // reach the other.
    ASSERT_TRUE(TypeText(Rollup(IDD_UTIL_SKELETON), IDC_UTIL_SKELETON, "c_dwarf_skel"));
    EXPECT_EQ(Prop(body, "skelfile"), "c_dwarf_skel");
    EXPECT_EQ(Prop(rigid, "skelfile"), "<none>");
}

TEST_F(UtilityPanelTest, CloseButtonClosesTheUtilityAndItOpensAgain) {
    INode* a = Mesh("A", "rigd");
    MDBUtility& panel = Open();
    Select({a});
    // A rigd mesh opens the information, type and material rollups.
    ASSERT_EQ(scene.GetInterface().NumRollups(), 3);
    // The button sits in a rollup that its own press takes away. Host and utility must both end up
    // closed, whichever of them started it.
    ASSERT_TRUE(PressButton(Rollup(IDD_UTIL_INFO), IDC_UTIL_CLOSE));
    EXPECT_FALSE(host.IsOpen());
    EXPECT_FALSE(panel.IsOpen());
    EXPECT_EQ(scene.GetInterface().NumRollups(), 0);
    // Null again, so the utility holds no handle to a window that is gone.
    EXPECT_EQ(panel.InfoRollup(), nullptr);

    // Closed by the host: the information rollup goes with the utility, and
    // comes back with the next opening.
    Open();
    // The selection belongs to the scene and outlives the panel, so A is shown without selecting
    // it again.
    EXPECT_EQ(SelectionText(), "A");
    host.Close();
    EXPECT_EQ(scene.GetInterface().NumRollups(), 0);
    EXPECT_EQ(panel.InfoRollup(), nullptr);
    Open();
    EXPECT_NE(panel.InfoRollup(), nullptr);
    // The same rollups as at the first opening, worked out again from the node that is still
    // selected.
    EXPECT_EQ(OpenRollups(), (std::set<int>{IDD_UTIL_INFO, IDD_UTIL_TYPE, IDD_UTIL_MATERIAL}));
}
