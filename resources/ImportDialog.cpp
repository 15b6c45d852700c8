/*
 * Describes the import options dialog as data: two group boxes of options above a row of two
 * buttons. The template is assembled on the first request and shared, unchanged, by later callers,
 * so references to it and pointers to its controls stay valid until the program's statics are
 * destroyed.
 */
#include "resources/ImportDialog.h"

namespace {

DialogTemplate MakeTemplate() {
    DialogTemplate t;
    t.id = IDD_IMPORT_MDB;
    t.title = "Import MDB";
    t.width = 169;
    t.height = 174;
    // Labels and group boxes share IDC_STATIC, so a Find for that id gives this box, the first one
    // added.
    t.controls.emplace_back(IDC_STATIC, ControlKind::GroupBox, "Import:", 7, 7, 155, 48);
    t.controls.emplace_back(IDC_IMP_COLLISION, ControlKind::CheckBox, "Collision", 14, 18, 60, 10);
    t.controls.emplace_back(IDC_IMP_WALKMESH, ControlKind::CheckBox, "Walk meshes", 14, 30, 60, 10);
    t.controls.emplace_back(IDC_IMP_BONES, ControlKind::CheckBox, "Bones", 14, 42, 60, 10);
    t.controls.emplace_back(IDC_IMP_HAIRHELM, ControlKind::CheckBox, "Hair/Helmets", 86, 18, 70, 10);
    t.controls.emplace_back(IDC_IMP_HOOKS, ControlKind::CheckBox, "Hooks", 86, 30, 70, 10);
    t.controls.emplace_back(IDC_STATIC, ControlKind::GroupBox, "Geometry:", 7, 59, 155, 90);
    t.controls.emplace_back(IDC_IMP_AUTOSMOOTH, ControlKind::CheckBox, "Auto Sm&ooth Mesh", 14, 70, 80, 10);
    t.controls.emplace_back(IDC_IMP_FLIPUV, ControlKind::CheckBox, "Flip U&V", 100, 70, 55, 10);
    t.controls.emplace_back(IDC_IMP_RENDERTEXTURES, ControlKind::CheckBox, "&Render Textures in View", 14, 82, 100, 10);
    t.controls.emplace_back(IDC_IMP_TRIMWALKMESH, ControlKind::CheckBox, "Limit Walk Mesh", 14, 96, 70, 10);
    // Edit box and spinner form a pair on one row: the edit ends at 96 + 50 = 146 and the spinner
    // starts at 147. The scale and weld rows repeat these columns.
    t.controls.emplace_back(IDC_IMP_WALKLIMIT_EDIT, ControlKind::CustEdit, "", 96, 96, 50, 10);
    t.controls.emplace_back(IDC_IMP_WALKLIMIT_SPIN, ControlKind::Spinner, "", 147, 96, 7, 10);
    t.controls.emplace_back(IDC_IMP_ENABLESCALE, ControlKind::CheckBox, "Scaling Factor", 14, 110, 70, 10);
    t.controls.emplace_back(IDC_IMP_SCALE_EDIT, ControlKind::CustEdit, "", 96, 110, 50, 10);
    t.controls.emplace_back(IDC_IMP_SCALE_SPIN, ControlKind::Spinner, "", 147, 110, 7, 10);
    t.controls.emplace_back(IDC_IMP_NORMALBUMP, ControlKind::CheckBox, "Normal Bump", 14, 122, 70, 10);
    t.controls.emplace_back(IDC_IMP_ENABLEWELD, ControlKind::CheckBox, "Weld Vertices", 14, 134, 70, 10);
    t.controls.emplace_back(IDC_IMP_WELD_EDIT, ControlKind::CustEdit, "", 96, 134, 50, 10);
    t.controls.emplace_back(IDC_IMP_WELD_SPIN, ControlKind::Spinner, "", 147, 134, 7, 10);
    t.controls.emplace_back(IDOK, ControlKind::PushButton, "&Import", 27, 154, 50, 14);
    t.controls.emplace_back(IDCANCEL, ControlKind::PushButton, "&Cancel", 92, 154, 50, 14);
    return t;
}

} // namespace

// The function-local static is built when first needed, so code that runs while the library loads
// can already ask for it.
const DialogTemplate& ImportDialogTemplate() {
    static const DialogTemplate tmpl = MakeTemplate();
    return tmpl;
}
