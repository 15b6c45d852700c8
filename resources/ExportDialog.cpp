/*
 * Builds the export options dialog as plain data, once, on the first request, and hands out the
 * same constant object from then on. Positions are fixed dialog units, so moving or resizing one
 * control means checking its neighbours by hand.
 */
#include "resources/ExportDialog.h"

#include "resources/DialogTemplate.h"

namespace {

DialogTemplate MakeExportDialog() {
    DialogTemplate t;
    t.id = IDD_EXPORT_MDB;
    t.title = "Export MDB";
    t.width = 148;
    t.height = 108;
    // The box spans 7 to 141 of the 148 units of width, leaving 7 on both sides, and ends at 89,
    // just above the buttons at 92.
    t.controls.emplace_back(IDC_STATIC, ControlKind::GroupBox, "Geometry:", 7, 7, 134, 82);
    t.controls.emplace_back(IDC_EXPORT_HIDDEN, ControlKind::CheckBox, "Export &Hidden", 12, 18, 66, 10);
    t.controls.emplace_back(IDC_EXPORT_FLIPUV, ControlKind::CheckBox, "Flip U&V", 12, 31, 47, 10);
    t.controls.emplace_back(IDC_EXPORT_TRIM_WALKMESH, ControlKind::CheckBox, "Limit Walk Mesh", 12, 44, 68, 10);
    t.controls.emplace_back(IDC_EXPORT_WALKMESH_EDIT, ControlKind::CustEdit, "", 84, 44, 43, 10);
    t.controls.emplace_back(IDC_EXPORT_WALKMESH_SPIN, ControlKind::Spinner, "", 130, 44, 7, 10);
    t.controls.emplace_back(IDC_STATIC, ControlKind::Static, "Scaling Factor (%)", 22, 58, 57, 8);
    t.controls.emplace_back(IDC_EXPORT_SCALE_EDIT, ControlKind::CustEdit, "", 84, 57, 43, 10);
    t.controls.emplace_back(IDC_EXPORT_SCALE_SPIN, ControlKind::Spinner, "", 130, 57, 7, 10);
    t.controls.emplace_back(IDC_STATIC, ControlKind::Static, "Tangent Space Algorithm", 21, 69, 53, 16);
    // The height of 50 reaches below the dialog's bottom edge (71 + 50 = 121, against 108); in
    // Windows templates a combo box's height includes its drop-down list.
    t.controls.emplace_back(IDC_EXPORT_TANGENT_SPACE, ControlKind::ComboBox, "", 78, 71, 59, 50);
    t.controls.emplace_back(IDOK, ControlKind::PushButton, "&Export", 37, 92, 34, 14);
    t.controls.emplace_back(IDCANCEL, ControlKind::PushButton, "&Cancel", 77, 92, 33, 14);
    return t;
}

} // namespace

const DialogTemplate& ExportDialogTemplate() {
    static const DialogTemplate tmpl = MakeExportDialog();
    return tmpl;
}
