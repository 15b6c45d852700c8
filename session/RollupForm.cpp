/*
 * Presents the host's rollups as one form of controls and lets a name=value text work them as a
 * user would. Controls flattens the rollups, in the order Rollups gives, into groups and their
 * controls; Press, SetValue and Select look up the rollup holding an id on each call and pass the
 * work to the host's dialog functions. SetRollupOption finds the parameter behind a name, then its
 * rollup and control, and presses or types there instead of writing to the parameter block, so a
 * control that is absent or disabled refuses the setting.
 */
#include "session/RollupForm.h"

#include "session/PluginOptions.h"

#include "host/Dialog.h"
#include "host/Interface.h"
#include "host/ParamBlock2.h"
#include "host/ParamMap2.h"
#include "format/NoCase.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tarnwick::app {

namespace {

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    // The cast matters: isspace is undefined for negative char values. Text of blanks alone ends
    // with b equal to e and gives an empty string.
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

bool ParseInt(const std::string& s, int& out) {
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars takes no leading blank or plus sign and reports overflow in ec; the end test
    // refuses leftovers such as the x in "3x".
    auto r = std::from_chars(b, e, out);
    return !s.empty() && r.ec == std::errc() && r.ptr == e;
}

// A button's label as a name: without the "&" of its shortcut.
std::string LabelName(const std::string& label) {
    std::string out;
    for (char c : label)
        if (c != '&')
            out += c;
    return Lower(Trim(out));
}

const ParamDef* FindParam(ParamBlockDesc2& desc, const std::string& name) {
    for (int i = 0; i < desc.Count(); ++i)
        if (Lower(desc.GetParamDef(i).int_name) == Lower(name))
            return &desc.GetParamDef(i);
    return nullptr;
}

} // namespace

RollupsForm::RollupsForm(Interface& ip, std::string title, std::vector<int> order)
    : ip_(ip), title_(std::move(title)), order_(std::move(order)) {}

std::vector<HostWindow*> RollupsForm::Rollups() const {
    std::vector<HostWindow*> out;
    // The listed ids come first and the remaining rollups follow in the host's order: order_ {3,
    // 1} with rollups 1, 2, 3 gives 3, 1, 2. Ids with no rollup are passed over.
    for (int id : order_)
        if (HWND r = ip_.FindRollup(id))
            out.push_back(r);
    for (int i = 0; i < ip_.NumRollups(); ++i) {
        HWND r = ip_.GetRollup(i);
        if (std::find(out.begin(), out.end(), r) == out.end())
            out.push_back(r);
    }
    return out;
}

HostWindow* RollupsForm::RollupWith(int controlId) const {
    // Rollups without a parameter map are skipped, so an id found only there cannot be worked.
    for (HostWindow* r : Rollups())
        if (r->map != nullptr && GetDlgItem(r, controlId) != nullptr)
            return r;
    return nullptr;
}

std::vector<FormControl> RollupsForm::Controls() const {
    std::vector<FormControl> out;
    for (HostWindow* r : Rollups()) {
        FormControl group;
        group.kind = FormControl::Kind::Group;
        group.text = r->text;
        out.push_back(group);
        HostDialogForm rollup(r);
        std::vector<FormControl> controls = rollup.Controls();
        if (r->map != nullptr) {
            out.insert(out.end(), controls.begin(), controls.end());
            continue;
        }
        // A rollup without parameters is read, not worked: its labels in
        // pairs ("Selected:" and the selection) on one line each.
        std::string line;
        for (const FormControl& c : controls) {
            if (c.kind != FormControl::Kind::Label)
                continue;
            // Texts gather until a label with an id of its own ends the line: "Selected:" with
            // IDC_STATIC, then "Box01" with its own id, give one label "Selected: Box01".
            line += line.empty() ? c.text : " " + c.text;
            if (c.id != IDC_STATIC) {
                FormControl label;
                label.kind = FormControl::Kind::Label;
                label.id = IDC_STATIC;
                label.text = line;
                out.push_back(label);
                line.clear();
            }
        }
    }
    return out;
}

void RollupsForm::Press(int id) {
    if (HostWindow* r = RollupWith(id))
        PressButton(r, id);
}

bool RollupsForm::SetValue(int id, const std::string& value) {
    HostWindow* r = RollupWith(id);
    return r != nullptr && TypeText(r, id, value);
}

bool RollupsForm::Select(int id, int item) {
    HostWindow* r = RollupWith(id);
    return r != nullptr && ChooseItem(r, id, item);
}

bool SetRollupOption(RollupsForm& form, ParamBlockDesc2& desc, const std::string& assignment, const RadioNames& names,
                     std::string* error) {
    const auto eq = assignment.find('=');
    if (eq == std::string::npos) {
        *error = "\"" + assignment + "\" is not name=value";
        return false;
    }
    const std::string name = Trim(assignment.substr(0, eq));
    const std::string value = Trim(assignment.substr(eq + 1));
    const ParamDef* def = FindParam(desc, name);
    // A parameter with no control is treated as unknown, because there is nothing to work it with;
    // the list of settings leaves it out too.
    if (def == nullptr || def->ctrl_ids.empty()) {
        std::string known;
        for (int i = 0; i < desc.Count(); ++i)
            if (!desc.GetParamDef(i).ctrl_ids.empty())
                known += (known.empty() ? "" : ", ") + desc.GetParamDef(i).int_name;
        *error = "no setting named \"" + name + "\" (the settings are " + known + ")";
        return false;
    }
    const std::string what = def->int_name + "=" + value;
    HostWindow* rollup = form.RollupWith(def->ctrl_ids[0]);
    if (rollup == nullptr) {
        *error = what + ": " + def->int_name + " is not shown for this selection";
        return false;
    }
    const int lo = def->has_range ? static_cast<int>(def->range_lo) : 0;
    const int hi = def->has_range ? static_cast<int>(def->range_hi) : 1;
    switch (def->ctrl_type) {
    case TYPE_RADIO: {
        int index = -1;
        std::string labels;
        // The value is matched to a button in three steps: by label, then by the caller's names,
        // then as a number that is the button's position. With labels "&Move" and "&Turn" and no
        // names given, both "turn" and "1" give index 1.
        for (std::size_t k = 0; k < def->ctrl_ids.size(); ++k) {
            HWND button = GetDlgItem(rollup, def->ctrl_ids[k]);
            const std::string label = button != nullptr ? button->text : "";
            labels += (labels.empty() ? "" : ", ") + label;
            if (!label.empty() && LabelName(label) == Lower(value))
                index = static_cast<int>(k);
        }
        if (index < 0 && names)
            index = names(def->int_name, Lower(value));
        int number = 0;
        if (index < 0 && ParseInt(value, number)) {
            // The number must fit the declared range and also the list of buttons, since it
            // indexes ctrl_ids.
            if (number < lo || number > hi || number >= static_cast<int>(def->ctrl_ids.size())) {
                *error = what + ": out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
                return false;
            }
            index = number;
        }
        if (index < 0 || index >= static_cast<int>(def->ctrl_ids.size())) {
            *error = what + ": not one of " + labels + " (or " + std::to_string(lo) + " to " + std::to_string(hi) + ")";
            return false;
        }
        HWND button = GetDlgItem(rollup, def->ctrl_ids[static_cast<std::size_t>(index)]);
        if (button == nullptr || !IsWindowEnabled(button)) {
            *error =
                what + ": \"" + (button != nullptr ? button->text : value) + "\" is not available for this selection";
            return false;
        }
        return PressButton(rollup, def->ctrl_ids[static_cast<std::size_t>(index)]);
    }
    case TYPE_SINGLECHEKBOX:
    case TYPE_CHECKBUTTON: {
        const auto parsed = ParseOnOff(value);
        const int on = parsed ? (*parsed ? 1 : 0) : -1;
        int number = 0;
        // Only the wording differs: "5" is told the range, "maybe" the accepted words; 0 and 1
        // were already taken by ParseOnOff.
        if (on < 0) {
            *error = ParseInt(value, number) ? what + ": out of range (0 to 1)"
                                             : what + ": is on or off (" + kOnOffValues + "), not \"" + value + "\"";
            return false;
        }
        const int id = def->ctrl_ids[0];
        HWND box = GetDlgItem(rollup, id);
        if (box == nullptr || !IsWindowEnabled(box)) {
            *error = what + ": " + def->int_name + " is not available for this selection";
            return false;
        }
        // A box already in the wanted state is first pressed away from it, so that the last press
        // is a real change into that state, which the dialog can react to. Wanted on and checked:
        // off, then on; wanted on and unchecked: one press.
        if ((IsDlgButtonChecked(rollup, id) == BST_CHECKED) == (on == 1))
            PressButton(rollup, id);
        return PressButton(rollup, id);
    }
    case TYPE_EDITBOX: {
        HWND edit = GetDlgItem(rollup, def->ctrl_ids[0]);
        if (edit == nullptr || !IsWindowEnabled(edit)) {
            *error = what + ": " + def->int_name + " is not available for this selection";
            return false;
        }
        // The text is not checked against a type or range here; the outcome is whatever TypeText
        // reports.
        return TypeText(rollup, def->ctrl_ids[0], value);
    }
    default:
        *error = what + ": " + def->int_name + " cannot be set here";
        return false;
    }
}

} // namespace tarnwick::app
