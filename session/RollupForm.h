// The command panel's rollups on the terminal: the rollups a utility or a
// modifier has open in an interface, shown as one form, and a parameter set
// by its script name the way a user sets it there (pressing its radio
// button or check box, typing into its edit box).
//
// Rollups with a parameter map are worked; rollups without one (an
// information rollup) are shown as text. Control ids are those of the
// rollups; a parameter's controls are looked for in the rollups that bind
// parameters, so ids that repeat in an information rollup do not matter.
#pragma once

#include "session/TerminalUI.h"

#include <functional>
#include <string>
#include <vector>

class Interface;
class ParamBlockDesc2;
struct HostWindow;

namespace tarnwick::app {

class RollupsForm : public TerminalForm {
public:
    // `order`: template ids in the order to show them (rollups not listed
    // follow in the interface's order).
    RollupsForm(Interface& ip, std::string title, std::vector<int> order);
    std::string Title() const override { return title_; }
    std::vector<FormControl> Controls() const override;
    void Press(int id) override;
    bool SetValue(int id, const std::string& value) override;
    bool Select(int id, int item) override;
    void End(bool ok) override {
        ended_ = true;
        accepted_ = ok;
    }
    bool Ended() const override { return ended_; }
    bool Accepted() const override { return accepted_; }

    // The open rollups in the order shown.
    std::vector<HostWindow*> Rollups() const;
    // The rollup with a parameter map that holds a control of that id.
    HostWindow* RollupWith(int controlId) const;

private:
    Interface& ip_;
    std::string title_;
    std::vector<int> order_;
    bool ended_ = false;
    bool accepted_ = false;
};

// Extra names a radio parameter's values go by (besides their numbers and
// their buttons' labels): the value for a name, or -1.
using RadioNames = std::function<int(const std::string& param, const std::string& name)>;

// Sets "name=value" on the parameter of `desc` with that script name
// (without regard to case), through its controls in the open rollups of
// `form`: a radio parameter takes a number in its range, a button's label
// or a name `names` knows; a check box 0/1, true/false, on/off, yes/no; an
// edit box any text. A check box already in the wanted state is clicked
// twice, so that the value is set again on everything the rollup stands
// for. False with a message, setting nothing, when the parameter does not
// exist, the value is not one of its values or outside its range, or its
// control is not shown or not enabled for what the rollups stand for now.
bool SetRollupOption(RollupsForm& form, ParamBlockDesc2& desc, const std::string& assignment, const RadioNames& names,
                     std::string* error);

} // namespace tarnwick::app
