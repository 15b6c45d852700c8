// A dialog template as data: the dialog's id, title and size, and its
// controls (id, kind, text, position and size in dialog units). The library's
// templates (ExportDialog.h, ImportDialog.h, ...) are built of these; the
// host (host/Dialog.h) builds live dialogs from them, and the plug-ins
// register the templates they show with the host by id.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Kinds of controls.
enum class ControlKind {
    Dialog, // the dialog window itself
    Static, // a label
    GroupBox,
    PushButton, // IDOK, IDCANCEL and other buttons
    CheckBox,
    RadioButton, // radio buttons form a group until the next control with group set
    Edit,        // a plain edit box
    CustEdit,    // the host's custom edit (linked to spinners)
    Spinner,     // the host's spinner
    CustButton,  // the host's custom button
    ComboBox,    // drop-down list
    ListBox,
};

// The ids every template uses: the buttons that end a dialog, and labels
// nobody addresses.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_STATIC = -1;

struct DialogControl {
    DialogControl() = default;
    DialogControl(int id_, ControlKind kind_, std::string text_, int x_, int y_, int w_, int h_, bool group_ = false,
                  bool disabled_ = false, std::string tooltip_ = {})
        : id(id_), kind(kind_), text(std::move(text_)), x(x_), y(y_), width(w_), height(h_), group(group_),
          disabled(disabled_), tooltip(std::move(tooltip_)) {}
    int id = -1; // -1 (IDC_STATIC) for labels nobody addresses
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    bool group = false;    // starts a new group (radio buttons)
    bool disabled = false; // initially disabled
    std::string tooltip;
};

struct DialogTemplate {
    int id = 0;
    std::string title;
    int width = 0, height = 0;
    std::vector<DialogControl> controls;
    // The first control with that id, or null.
    const DialogControl* Find(int controlId) const {
        for (const auto& c : controls)
            if (c.id == controlId)
                return &c;
        return nullptr;
    }
};
