/*
 * Builds the utility panel's six rollup templates as data and looks them up by dialog id. They're
 * made together on first use and kept in one vector that never changes afterwards, so pointers to
 * its elements remain valid. Radio columns take their control ids by counting up from a first id,
 * which ties the order of the labels to the id constants.
 */
#include "resources/UtilityDialogs.h"

#include "resources/DialogTemplate.h"

#include <vector>

namespace {

constexpr int kWidth = 108;

DialogTemplate Rollup(int id, const char* title, int height) {
    DialogTemplate t;
    t.id = id;
    t.title = title;
    t.width = kWidth;
    t.height = height;
    return t;
}

// A column of radio buttons, the first one starting the group.
void RadioColumn(DialogTemplate& t, int firstId, const std::vector<const char*>& labels, int y) {
    // Button i gets id firstId + i and sits 12 units below the one before, so the ids from firstId
    // on must be free for as many labels as are passed. Only button 0 starts a group, which makes
    // the column one exclusive choice.
    for (std::size_t i = 0; i < labels.size(); ++i)
        t.controls.emplace_back(firstId + static_cast<int>(i), ControlKind::RadioButton, labels[i], 8,
                                y + 12 * static_cast<int>(i), 92, 10, i == 0);
}

std::vector<DialogTemplate> MakeTemplates() {
    std::vector<DialogTemplate> all;

    // The version label starts empty and the selection label starts as "none"; both have ids of
    // their own so that they can be addressed, unlike the captions beside them.
    DialogTemplate info = Rollup(IDD_UTIL_INFO, "NWN2 Type", 52);
    info.controls.emplace_back(IDC_STATIC, ControlKind::Static, "Version:", 6, 6, 34, 8);
    info.controls.emplace_back(IDC_UTIL_VERSION, ControlKind::Static, "", 42, 6, 60, 8);
    info.controls.emplace_back(IDC_STATIC, ControlKind::Static, "Selected:", 6, 18, 34, 8);
    info.controls.emplace_back(IDC_UTIL_SELECTION, ControlKind::Static, "none", 42, 18, 60, 8);
    info.controls.emplace_back(IDC_UTIL_CLOSE, ControlKind::PushButton, "Close", 29, 32, 50, 14);
    all.push_back(std::move(info));

    DialogTemplate type = Rollup(IDD_UTIL_TYPE, "MDB Object Type", 118);
    // Reordering these labels changes what each id means: "Walkmesh" is IDC_UTIL_TYPE_FIRST + 3.
    // Nine rows put the last at 6 + 12 * 8 = 102, ending at 112 within the height of 118; another
    // row needs a taller rollup.
    RadioColumn(type, IDC_UTIL_TYPE_FIRST,
                {"No Type", "Character (skin)", "Placeable (rigid)", "Walkmesh", "Attachments (hook)",
                 "Collision Type 2", "Collision Type 3", "Hair Info (dummy)", "Helm Info (dummy)"},
                6);
    all.push_back(std::move(type));

    DialogTemplate material = Rollup(IDD_UTIL_MATERIAL, "MDB Material Flags", 104);
    RadioColumn(material, IDC_UTIL_TRANS_NONE, {"No Transparancy", "Transparency Mask"}, 6);
    // The group flag ends the radio group above; without it the two transparency buttons' group
    // would run on into the check boxes.
    material.controls.emplace_back(IDC_UTIL_HEAD, ControlKind::CheckBox, "Head (cutscene)", 8, 32, 92, 10, true);
    material.controls.emplace_back(IDC_UTIL_GLOW, ControlKind::CheckBox, "Glow (nolight)", 8, 44, 92, 10);
    material.controls.emplace_back(IDC_UTIL_ENVMAP, ControlKind::CheckBox, "Environment Map", 8, 56, 92, 10);
    material.controls.emplace_back(IDC_UTIL_NOCAST, ControlKind::CheckBox, "Don't Cast Shadows", 8, 68, 92, 10);
    material.controls.emplace_back(IDC_UTIL_PROJTEX, ControlKind::CheckBox,
                                   "Force Interface Projected Textures (For Tiles)", 8, 80, 92, 18);
    all.push_back(std::move(material));

    DialogTemplate skeleton = Rollup(IDD_UTIL_SKELETON, "MDB Skeleton", 30);
    skeleton.controls.emplace_back(IDC_STATIC, ControlKind::Static, "Skeleton", 6, 8, 30, 8);
    skeleton.controls.emplace_back(IDC_UTIL_SKELETON, ControlKind::Edit, "", 38, 6, 64, 12);
    all.push_back(std::move(skeleton));

    DialogTemplate hair = Rollup(IDD_UTIL_HAIR, "MDB Hair Flags", 56);
    RadioColumn(hair, IDC_UTIL_HAIR_FIRST, {"Low", "Short", "Ponytail", "No Hair"}, 6);
    all.push_back(std::move(hair));

    DialogTemplate helm = Rollup(IDD_UTIL_HELM, "MDB Helm Flags", 68);
    RadioColumn(
        helm, IDC_UTIL_HELM_FIRST,
        {"No Modification", "Whole (Open Face)", "Partial (Skullcap)", "Facial (Full)", "Facial (Full with Beard)"}, 6);
    all.push_back(std::move(helm));
    return all;
}

const std::vector<DialogTemplate>& Templates() {
    static const std::vector<DialogTemplate> templates = MakeTemplates();
    return templates;
}

} // namespace

const std::vector<DialogTemplate>& UtilityDialogTemplates() { return Templates(); }

// Gives null for an id that none of the six templates has.
const DialogTemplate* UtilityDialogTemplate(int id) {
    for (const DialogTemplate& t : Templates())
        if (t.id == id)
            return &t;
    return nullptr;
}
