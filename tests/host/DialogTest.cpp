// Dialog templates, modal parameter maps, command-panel rollups and the UI
// services.
#include "host/ParamMap2.h"
#include "host/Scene.h"
#include "host/UI.h"

#include <gtest/gtest.h>

namespace {
// The check box id kFlip stands in both templates, so an id alone doesn't name one control; the
// window it sits in does. The three mode ids must stay consecutive, because CheckRadioButton is
// given them as a first-to-last range.
enum : int {
    kDialog = 91000,
    kRollup = 91001,
    kFlip = 100,
    kTrim = 101,
    kLimitEdit = 102,
    kLimitSpin = 103,
    kMode0 = 104,
    kMode1 = 105,
    kMode2 = 106,
    kName = 107,
    kCombo = 108,
    kTitle = 109
};

const DialogTemplate optionsDialog{kDialog,
                                   "Options",
                                   200,
                                   120,
                                   {
                                       {kFlip, ControlKind::CheckBox, "Flip UVs", 5, 5, 80, 10},
                                       {kTrim, ControlKind::CheckBox, "Limit the walkmesh", 5, 20, 80, 10},
                                       {kLimitEdit, ControlKind::CustEdit, "", 90, 20, 40, 10},
                                       {kLimitSpin, ControlKind::Spinner, "", 130, 20, 10, 10},
                                       {kMode0, ControlKind::RadioButton, "A", 5, 40, 30, 10, true},
                                       {kMode1, ControlKind::RadioButton, "B", 40, 40, 30, 10},
                                       {kMode2, ControlKind::RadioButton, "C", 75, 40, 30, 10},
                                       {kName, ControlKind::Edit, "", 5, 60, 100, 10, true},
                                       {kCombo, ControlKind::ComboBox, "", 5, 75, 100, 40},
                                       {kTitle, ControlKind::Static, "", 5, 90, 100, 10},
                                       {IDOK, ControlKind::PushButton, "OK", 100, 100, 40, 12},
                                       {IDCANCEL, ControlKind::PushButton, "Cancel", 150, 100, 40, 12},
                                   }};
// Dialogs are opened by number, so a template has to be registered before a test asks for its id.
// These objects have static lifetime and follow their templates in the source, so each template is
// built first and registered before main runs the tests.
DialogTemplateRegistrar registerOptions(&optionsDialog);
const DialogTemplate rollupDialog{kRollup, "Rollup", 100, 40, {{kFlip, ControlKind::CheckBox, "Flip", 0, 0, 50, 10}}};
DialogTemplateRegistrar registerRollup(&rollupDialog);

// Every test that makes a block from this descriptor starts from the defaults given here.
// Parameters without a Map call belong to map 0, while parameter 6 belongs to map 1, which lets it
// share kFlip with parameter 0. A radio parameter stores the position in its list, so the default
// 1 checks kMode1.
ParamBlockDesc2 optionsDesc({.id = 0, .int_name = "options"},
                            {
                                ParamDef::Bool(0, "flipUV", true).CheckBox(kFlip),
                                ParamDef::Bool(1, "trimWalkmesh", true).CheckBox(kTrim).Enables({2}),
                                ParamDef::Float(2, "walkmeshLimit", -50.0f)
                                    .Range(-1000000.0f, -1.0f)
                                    .Spinner(EDITTYPE_FLOAT, kLimitEdit, kLimitSpin, 0.0f),
                                ParamDef::Int(3, "mode", 1).Radio({kMode0, kMode1, kMode2}),
                                ParamDef::String(4, "name", "HP_*").EditBox(kName),
                                ParamDef::Int(5, "tangentSpace", 0), // handled by the procedure
                                ParamDef::Bool(6, "onRollup", false).CheckBox(kFlip).Map(1),
                            });

// A dialog procedure as the exporter's: fills the combo box, keeps the
// title, and ends on OK (1) and Cancel (0).
struct OptionsProc : ParamMap2UserDlgProc {
    // Keeps the messages in order of arrival, so a test can check that WM_INITDIALOG comes first
    // and WM_DESTROY last.
    std::vector<UINT> messages;
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        messages.push_back(msg);
        IParamBlock2* pb = map->GetParamBlock();
        // Parameter 5 has no control in the descriptor, so this procedure carries it both ways:
        // into the combo box on WM_INITDIALOG and back to the block on a selection change.
        switch (msg) {
        case WM_INITDIALOG:
            // The items go in before the selection is set, since a row that doesn't exist can't be
            // selected. Their order matters too: the row number is the value stored in parameter
            // 5.
            for (const char* s : {"First", "Second", "Third"})
                SendDlgItemMessage(hWnd, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            SendDlgItemMessage(hWnd, kCombo, CB_SETCURSEL, static_cast<WPARAM>(pb->GetInt(5)), 0);
            // Replaces the template's title "Options", so a hook that reads the new text knows
            // that WM_INITDIALOG has already been handled.
            SetWindowText(hWnd, "Options 2.0.1.0");
            return TRUE;
        case WM_COMMAND:
            // The low word of wParam is the control's id and the high word its notification code.
            // Other combo box notifications leave the parameter alone.
            if (LOWORD(wParam) == kCombo && HIWORD(wParam) == CBN_SELCHANGE)
                pb->SetValue(5, 0, static_cast<int>(SendDlgItemMessage(hWnd, kCombo, CB_GETCURSEL, 0, 0)));
            // The second argument of EndDialog becomes the result of CreateModalParamMap2, so 1
            // means confirmed and 0 cancelled.
            if (LOWORD(wParam) == IDOK)
                EndDialog(hWnd, 1);
            if (LOWORD(wParam) == IDCANCEL)
                EndDialog(hWnd, 0);
            return TRUE;
        default:
            return FALSE;
        }
    }
};
} // namespace

// The hook plays the user while CreateModalParamMap2 is still running; the checks after the call
// then read the parameter block to see what each action left there.
TEST(HostDialogs, ModalParameterMapBindsControls) {
    IParamBlock2* pb = CreateParameterBlock2(&optionsDesc, nullptr);
    DefaultUI ui;
    ScopedHostUI scoped(&ui);
    OptionsProc proc;
    std::string titleSeen;
    // Both flags start at the opposite of what is expected, so the test fails if the hook never
    // runs.
    bool limitEnabledBefore = false, limitEnabledAfter = true;
    float spinShown = 0;
    ui.onDialog = [&](HWND dlg) {
        titleSeen = dlg->text;
        ISpinnerControl* spin = GetISpinner(GetDlgItem(dlg, kLimitSpin));
        spinShown = spin->GetFVal();
        ReleaseISpinner(spin);
        EXPECT_EQ(IsDlgButtonChecked(dlg, kFlip), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, kMode1), BST_CHECKED);
        limitEnabledBefore = IsWindowEnabled(GetDlgItem(dlg, kLimitSpin));
        EXPECT_TRUE(PressButton(dlg, kFlip)); // check box off
        EXPECT_TRUE(PressButton(dlg, kTrim)); // disables the spinner
        limitEnabledAfter = IsWindowEnabled(GetDlgItem(dlg, kLimitSpin));
        // The refused -20 must not reach the block. Parameter 2 still holds -50 here.
        EXPECT_FALSE(SetSpinner(dlg, kLimitSpin, -20)); // disabled: refused
        // A second press turns the box on again, which enables the spinner and its edit field for
        // the next step and brings parameter 1 back to 1.
        EXPECT_TRUE(PressButton(dlg, kTrim));
        // The range ends at -1, so the typed 5 is stored as -1, which the check on parameter 2
        // finds afterwards.
        EXPECT_TRUE(TypeText(dlg, kLimitEdit, "5")); // clamped to the range
        EXPECT_TRUE(PressButton(dlg, kMode2));
        EXPECT_TRUE(TypeText(dlg, kName, "*_Hair*"));
        EXPECT_TRUE(ChooseItem(dlg, kCombo, 2));
        // The procedure added three items, rows 0 to 2, so row 3 is refused and the choice of row
        // 2 stands.
        EXPECT_FALSE(ChooseItem(dlg, kCombo, 3));
        EXPECT_FALSE(PressButton(dlg, 4242));
        PressButton(dlg, IDOK);
    };
    // The 0 after the block selects map 0. The hook's lambda captures locals by reference, which
    // works because the dialog runs and ends inside this call.
    INT_PTR r = CreateModalParamMap2(pb, 0, nullptr, kDialog, nullptr, &proc);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(titleSeen, "Options 2.0.1.0");
    EXPECT_EQ(spinShown, -50.0f);
    EXPECT_TRUE(limitEnabledBefore);
    EXPECT_FALSE(limitEnabledAfter);
    EXPECT_EQ(pb->GetInt(0), 0);
    EXPECT_EQ(pb->GetInt(1), 1);
    EXPECT_EQ(pb->GetFloat(2), -1.0f);
    EXPECT_EQ(pb->GetInt(3), 2);
    EXPECT_STREQ(pb->GetStr(4), "*_Hair*");
    EXPECT_EQ(pb->GetInt(5), 2);
    EXPECT_EQ(pb->GetInt(6), 0); // on another map: untouched by the check box
    ASSERT_FALSE(proc.messages.empty());
    EXPECT_EQ(proc.messages.front(), WM_INITDIALOG);
    EXPECT_EQ(proc.messages.back(), WM_DESTROY);
    EXPECT_EQ(ui.dialogsShown, std::vector<int>{kDialog});
    EXPECT_EQ(optionsDesc.GetMap(), nullptr); // the map is gone with the dialog
    pb->DeleteThis();
}

// The same block and procedure serve several dialogs in a row, so closing one must leave them fit
// for the next. Closing the window counts as a cancel and gives 0.
TEST(HostDialogs, CancelDefaultsAndMissingTemplates) {
    IParamBlock2* pb = CreateParameterBlock2(&optionsDesc, nullptr);
    OptionsProc proc;
    DefaultUI ui;
    ScopedHostUI scoped(&ui);
    ui.onDialog = [](HWND dlg) { PressButton(dlg, IDCANCEL); };
    EXPECT_EQ(CreateModalParamMap2(pb, 0, nullptr, kDialog, nullptr, &proc), 0);
    ui.onDialog = [](HWND dlg) { CloseDialog(dlg); };
    EXPECT_EQ(CreateModalParamMap2(pb, 0, nullptr, kDialog, nullptr, &proc), 0);
    // Without a hook the UI presses OK.
    ui.onDialog = nullptr;
    EXPECT_EQ(CreateModalParamMap2(pb, 0, nullptr, kDialog, nullptr, &proc), 1);
    // An unknown template: no dialog, a message, and "not confirmed".
    EXPECT_EQ(CreateModalParamMap2(pb, 0, nullptr, 12345678, nullptr, &proc), 0);
    // Exactly one message shows that the three dialogs before it reported nothing; only the
    // unknown id did.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("12345678"), std::string::npos);
    pb->DeleteThis();
}

TEST(HostDialogs, RollupsInTheCommandPanel) {
    Scene scene;
    Interface& ip = scene.GetInterface();
    DefaultUI ui;
    ScopedHostUI scoped(&ui);
    IParamBlock2* pb = CreateParameterBlock2(&optionsDesc, nullptr);
    // The leading 1 is the map id. The title passed here wins over the template's own "Rollup".
    IParamMap2* map = CreateCPParamMap2(1, pb, &ip, nullptr, kRollup, "MDB Object Type", 0, nullptr);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(ip.NumRollups(), 1);
    EXPECT_EQ(ip.FindRollup(kRollup), map->GetHWnd());
    EXPECT_EQ(map->GetHWnd()->text, "MDB Object Type");
    EXPECT_EQ(ui.rollups.size(), 1u);
    // Map 1 binds only parameter 6 to the check box.
    EXPECT_EQ(map->ParamForControl(kFlip), 6);
    PressButton(map->GetHWnd(), kFlip);
    EXPECT_EQ(pb->GetInt(6), 1);
    // Parameter 0 names the same control id but lies on map 0, so it keeps its default of 1.
    EXPECT_EQ(pb->GetInt(0), 1);
    // A value set elsewhere shows in the open map.
    pb->SetValue(6, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(map->GetHWnd(), kFlip), BST_UNCHECKED);
    // Destroying the map also takes its page out of the command panel and out of the UI's list.
    DestroyCPParamMap2(map);
    EXPECT_EQ(ip.NumRollups(), 0);
    EXPECT_TRUE(ui.rollups.empty());

    // A plain rollup with a procedure of Windows form.
    std::vector<UINT> seen;
    // The lambda holds seen by reference, so the page has to be deleted before that vector goes
    // out of scope.
    HWND page = ip.AddRollupPage(
        nullptr, kRollup,
        [&](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
            seen.push_back(msg);
            return TRUE;
        },
        "Info");
    ASSERT_NE(page, nullptr);
    // No template is registered under id 1, so no page is made and the result is null.
    EXPECT_EQ(ip.AddRollupPage(nullptr, 1, nullptr, "none"), nullptr);
    ip.DeleteRollupPage(page);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_INITDIALOG, WM_DESTROY}));
    pb->DeleteThis();
}

TEST(HostDialogs, WindowFunctionsOnControls) {
    // Builds the controls with no map and no procedure, so what follows tests the window functions
    // alone. The returned pointer owns the dialog and d only borrows it.
    auto dlg = BuildDialog(optionsDialog);
    HWND d = dlg.get();
    EXPECT_TRUE(SetDlgItemText(d, kTitle, "hello"));
    // Room for three characters and the terminator: "hello" comes back as "hel", and the returned
    // length leaves the terminator out.
    char buf[4];
    EXPECT_EQ(GetDlgItemText(d, kTitle, buf, sizeof buf), 3u); // cut to the buffer
    EXPECT_STREQ(buf, "hel");
    EXPECT_FALSE(SetDlgItemText(d, 999, "x"));
    EXPECT_EQ(GetWindowText(nullptr, buf, sizeof buf), 0);
    CheckRadioButton(d, kMode0, kMode2, kMode1);
    EXPECT_EQ(IsDlgButtonChecked(d, kMode1), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, kMode0), BST_UNCHECKED);
    HWND combo = GetDlgItem(d, kCombo);
    // CB_ADDSTRING returns the new item's row, counted from 0.
    EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a")), 0);
    EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b")), 1);
    // Row 5 doesn't exist in a list of two, so the call fails and nothing is selected, as the next
    // query confirms.
    EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXTLEN, 1, 0), 1);
    ISpinnerControl* spin = GetISpinner(GetDlgItem(d, kLimitSpin));
    ASSERT_NE(spin, nullptr);
    spin->LinkToEdit(GetDlgItem(d, kLimitEdit), EDITTYPE_INT);
    spin->SetLimits(0, 10, TRUE);
    // With limits 0 to 10, 42 is held to 10, and the linked edit field shows the limited value,
    // not the one passed.
    spin->SetValue(42, FALSE);
    EXPECT_EQ(spin->GetIVal(), 10);
    EXPECT_EQ(GetDlgItem(d, kLimitEdit)->text, "10");
    ReleaseISpinner(spin);
    EXPECT_EQ(GetISpinner(GetDlgItem(d, kFlip)), nullptr); // not a spinner
}

TEST(HostUI, MessagesProgressAndPrompts) {
    struct Case {
        UINT type;
        int answer;
    };
    // The default answer is the first button unless MB_DEFBUTTON2 moves it to the second, which
    // turns Yes into No. The icon bits have no effect.
    const Case cases[] = {{MB_OK, IDOK},
                          {MB_OKCANCEL, IDOK},
                          {MB_YESNO | MB_ICONQUESTION, IDYES},
                          {MB_YESNO | MB_DEFBUTTON2, IDNO},
                          {MB_YESNOCANCEL, IDYES},
                          {MB_RETRYCANCEL, IDRETRY}};
    for (const Case& c : cases)
        EXPECT_EQ(HostUI::DefaultAnswer(c.type), c.answer) << c.type;

    Scene scene;
    DefaultUI ui;
    ScopedHostUI scoped(&ui);
    // The hook's return value becomes the answer of the message box, and the messages are still
    // recorded.
    ui.onMessage = [](const DefaultUI::Message& m) { return m.caption == "GR2 Import Plugin" ? IDNO : IDOK; };
    EXPECT_EQ(MessageBoxA(nullptr, "Import RootBone Animation?", "GR2 Import Plugin", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(nullptr, "Unknown error.", "Export Error", MB_OK | MB_ICONERROR), IDOK);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].caption, "Export Error");

    Interface& ip = scene.GetInterface();
    ip.ProgressStart("Exporting 'crate.mdb'...");
    ip.ProgressUpdate(50, FALSE, "Crate");
    // Progress is held to 100, so 150 is recorded as 100.
    ip.ProgressUpdate(150);
    ip.ProgressEnd();
    EXPECT_EQ(ui.progressTitles, std::vector<std::string>{"Exporting 'crate.mdb'..."});
    EXPECT_EQ(ui.progressValues, (std::vector<int>{50, 100}));
    EXPECT_EQ(ui.progressEnds, 1);
    ip.PushPrompt("one");
    ip.PushPrompt("two");
    EXPECT_EQ(ip.CurrentPrompt(), "two");
    ip.PopPrompt();
    EXPECT_EQ(ip.CurrentPrompt(), "one");
    ip.PopPrompt();
    ip.PopPrompt(); // more pops than pushes: harmless
    EXPECT_EQ(ip.CurrentPrompt(), "");
    // Each push and each pop shows the prompt then on top: one, two, back to one, then empty
    // twice, as the surplus pop also reports an empty prompt.
    EXPECT_EQ(ui.prompts, (std::vector<std::string>{"one", "two", "one", "", ""}));
    ip.SetDir(APP_PLUGCFG_DIR, "/tmp/plugcfg");
    EXPECT_STREQ(ip.GetDir(APP_PLUGCFG_DIR), "/tmp/plugcfg");
    // An unknown directory index gives an empty string rather than null.
    EXPECT_STREQ(ip.GetDir(-1), "");
}
