#include "resources/ExportDialog.h"

#include "host/Dialog.h"

namespace {

DialogTemplate MakeExportDialog()
{
    DialogTemplate t;
    t.id = IDD_EXPORT_MDB;
    t.title = "Export MDB";
    t.width = 148;
    t.height = 108;
    auto add = [&t](int id, ControlKind kind, const char* text, int x, int y, int w, int h) {
        DialogControl c;
        c.id = id;
        c.kind = kind;
        c.text = text;
        c.x = x;
        c.y = y;
        c.width = w;
        c.height = h;
        t.controls.push_back(c);
    };
    add(IDC_STATIC, ControlKind::GroupBox, "Geometry:", 7, 7, 134, 82);
    add(IDC_EXPORT_HIDDEN, ControlKind::CheckBox, "Export &Hidden", 12, 18, 66, 10);
    add(IDC_EXPORT_FLIPUV, ControlKind::CheckBox, "Flip U&V", 12, 31, 47, 10);
    add(IDC_EXPORT_TRIM_WALKMESH, ControlKind::CheckBox, "Limit Walk Mesh", 12, 44, 68, 10);
    add(IDC_EXPORT_WALKMESH_EDIT, ControlKind::CustEdit, "", 84, 44, 43, 10);
    add(IDC_EXPORT_WALKMESH_SPIN, ControlKind::Spinner, "", 130, 44, 7, 10);
    add(IDC_STATIC, ControlKind::Static, "Scaling Factor (%)", 22, 58, 57, 8);
    add(IDC_EXPORT_SCALE_EDIT, ControlKind::CustEdit, "", 84, 57, 43, 10);
    add(IDC_EXPORT_SCALE_SPIN, ControlKind::Spinner, "", 130, 57, 7, 10);
    add(IDC_STATIC, ControlKind::Static, "Tangent Space Algorithm", 21, 69, 53, 16);
    add(IDC_EXPORT_TANGENT_SPACE, ControlKind::ComboBox, "", 78, 71, 59, 50);
    add(IDOK, ControlKind::PushButton, "&Export", 37, 92, 34, 14);
    add(IDCANCEL, ControlKind::PushButton, "&Cancel", 77, 92, 33, 14);
    return t;
}

}  // namespace

const DialogTemplate& ExportDialogTemplate()
{
    static const DialogTemplate tmpl = MakeExportDialog();
    return tmpl;
}

namespace {
const DialogTemplateRegistrar registerExportDialog(&ExportDialogTemplate());
}
