// The program's UI on the terminal: progress and prompt line, message boxes,
// yes/no questions and modal dialogs worked from typed commands.
#include "session/TerminalUI.h"

#include "host/Dialog.h"
#include "host/ParamMap2.h"
#include "host/UI.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace tarnwick::app;

namespace {

// A FILE* that collects what is written, and one that yields given input.
class Capture {
public:
    // The stream keeps the addresses of data_ and size_ and updates both on a flush or close, so
    // the object must stay where it is while the stream is open.
    Capture() { file_ = open_memstream(&data_, &size_); }
    // Closing comes first because the stream may still write to the buffer. The buffer of
    // open_memstream belongs to its caller, so it is freed by hand afterwards.
    ~Capture() {
        if (file_)
            std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() { return file_; }
    // The flush brings data_ and size_ up to date. The stream stays open, so text() can be called
    // again and then returns everything written so far.
    std::string text() {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    std::FILE* file_ = nullptr;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

class Input {
public:
    // fmemopen may refuse a buffer of size zero, so empty input reads /dev/null, which is at its
    // end from the start. Otherwise the stream reads text_ in place: text_ is declared before
    // file_ so that it exists first, and the destructor closes the file before text_ goes away.
    explicit Input(const std::string& s) : text_(s) {
        file_ = text_.empty() ? std::fopen("/dev/null", "r") : fmemopen(text_.data(), text_.size(), "r");
    }
    ~Input() { std::fclose(file_); }
    std::FILE* file() { return file_; }

private:
    std::string text_;
    std::FILE* file_;
};

// The options borrow both streams, so err and in must outlive the UI built from them. The terminal
// flags are given outright, because a memory stream is no terminal itself.
TerminalOptions Options(Capture& err, Input& in, bool errTty, bool inTty) {
    TerminalOptions o;
    o.err = err.file();
    o.in = in.file();
    o.errIsTerminal = errTty ? 1 : 0;
    o.inIsTerminal = inTty ? 1 : 0;
    o.width = 60;
    return o;
}

} // namespace

TEST(TerminalUI, ProgressAndPromptDrawOnlyOnATerminal) {
    for (bool tty : {false, true}) {
        SCOPED_TRACE(tty ? "terminal" : "pipe");
        Capture err;
        Input in("");
        TerminalUI ui(Options(err, in, tty, false));
        ui.ProgressStart("Exporting");
        ui.ProgressUpdate(50);
        ui.Print("a message");
        ui.ProgressUpdate(140, "Writing");
        ui.ProgressEnd();
        ui.PushPrompt("Pick a node");
        const std::string out = err.text();
        EXPECT_NE(out.find("a message\n"), std::string::npos);
        if (!tty) {
            EXPECT_EQ(out, "a message\n"); // no control characters in a log
        } else {
            // The two literals join to "]  50% Exporting": one space after the bar and one in the
            // place of the hundreds digit.
            EXPECT_NE(out.find("] "
                               " 50% Exporting"),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("100% Writing"), std::string::npos) << out; // clamped
            EXPECT_NE(out.find("Pick a node"), std::string::npos) << out;
            // The message is printed on a cleared line, then the bar returns.
            const auto msg = out.find("a message\n");
            // These four characters are a carriage return and ESC [ K, which erases to the end of
            // the line.
            EXPECT_EQ(out.substr(msg - 4, 4), "\r\x1b[K");
            // Searching from msg on skips the bar drawn before the message, so only a redraw
            // counts.
            EXPECT_NE(out.find("50% Exporting", msg), std::string::npos);
        }
    }
}

TEST(TerminalUI, MessageBoxesPrintAndAnErrorFailsTheRun) {
    Capture err;
    Input in("");
    TerminalHostUI ui(Options(err, in, false, false));
    EXPECT_EQ(ui.MessageBox("All done.", "Export", MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_FALSE(ui.ErrorShown());
    EXPECT_EQ(ui.MessageBox("Odd vertex.", "Export", MB_OK | MB_ICONWARNING), IDOK);
    EXPECT_FALSE(ui.ErrorShown());
    // The error box comes last, because ErrorShown must still be false after the information and
    // warning boxes.
    EXPECT_EQ(ui.MessageBox("Cannot open file.", "Export Error", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_TRUE(ui.ErrorShown());
    EXPECT_EQ(err.text(), "Export: All done.\nExport: Odd vertex.\nExport Error: Cannot open file.\n");
}

TEST(TerminalUI, QuestionsAreAnsweredByFlagsTheTerminalOrTheDefault) {
    struct Case {
        const char* what;
        Answer answer;
        bool inTty;
        std::string input;
        UINT type;
        int expected;
        const char* shown;
    };
    // The --yes and --no rows type the opposite answer, so the flag has to win over the input. The
    // capital letter in the brackets marks the default, which MB_DEFBUTTON2 moves to No. "maybe"
    // is passed over and the next line read. Without a terminal the waiting "n" has no effect and
    // the default Yes is taken.
    const std::vector<Case> cases = {
        {"--yes", Answer::Yes, true, "n\n", MB_YESNO, IDYES, "yes (--yes)"},
        {"--no", Answer::No, true, "y\n", MB_YESNO, IDNO, "no (--no)"},
        {"typed yes", Answer::Ask, true, "y\n", MB_YESNO, IDYES, "[Y/n]"},
        {"typed NO after noise", Answer::Ask, true, "maybe\nNO\n", MB_YESNO, IDNO, "[Y/n]"},
        {"empty line takes the default", Answer::Ask, true, "\n", MB_YESNO | MB_DEFBUTTON2, IDNO, "[y/N]"},
        {"end of input takes the default", Answer::Ask, true, "", MB_YESNO, IDYES, "[Y/n]"},
        {"no terminal takes the default", Answer::Ask, false, "n\n", MB_YESNO, IDYES, "not asked"},
        {"OK/Cancel answered no is Cancel", Answer::No, false, "", MB_OKCANCEL, IDCANCEL, "no (--no)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture err;
        Input in(c.input);
        TerminalOptions o = Options(err, in, false, c.inTty);
        o.answer = c.answer;
        TerminalHostUI ui(o);
        EXPECT_EQ(ui.MessageBox("Overwrite it?", "Export", c.type | MB_ICONQUESTION), c.expected);
        EXPECT_NE(err.text().find(c.shown), std::string::npos) << err.text();
        EXPECT_NE(err.text().find("Export: Overwrite it?"), std::string::npos);
        EXPECT_FALSE(ui.ErrorShown());
    }
}

namespace {

// The typed commands in the dialog cases spell these numbers out, so the two must change together.
enum { kCheck = 101, kName = 102, kKind = 103, kApply = 104 };

// The template is built on the first call and lives until the program ends, so each call returns
// the same pointer.
const DialogTemplate* TestTemplate() {
    static const DialogTemplate tmpl = [] {
        DialogTemplate t;
        t.id = 9101;
        t.title = "Test Options";
        auto control = [](int id, ControlKind kind, const char* text) {
            DialogControl c;
            c.id = id;
            c.kind = kind;
            c.text = text;
            return c;
        };
        // The order decides the letter keys: a is the check box, b the edit, c the combo box, d
        // Apply, e OK and f Cancel. The static text takes no letter.
        t.controls = {
            control(kCheck, ControlKind::CheckBox, "&Flip UVs"),
            control(IDC_STATIC, ControlKind::Static, "Name"),
            control(kName, ControlKind::Edit, ""),
            control(kKind, ControlKind::ComboBox, ""),
            control(kApply, ControlKind::PushButton, "Apply"),
            control(IDOK, ControlKind::PushButton, "OK"),
            control(IDCANCEL, ControlKind::PushButton, "Cancel"),
        };
        return t;
    }();
    return &tmpl;
}

// What the dialog procedure saw when the dialog ended.
struct Seen {
    bool flip = false;
    std::string name;
    // This stays -1, which is no valid list index, unless the procedure records a selection when
    // the dialog ends.
    int kind = -1;
    int applies = 0;
};

INT_PTR RunTestDialog(Seen& seen) {
    RegisterDialogTemplate(TestTemplate());
    // The procedure fills seen before DialogBoxParam returns, and the result is the id handed to
    // EndDialog.
    return DialogBoxParam(
        nullptr, TestTemplate()->id, nullptr,
        [&seen](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
            if (msg == WM_INITDIALOG) {
                SendDlgItemMessage(dlg, kKind, CB_ADDSTRING, 0, LPARAM("Rigid"));
                SendDlgItemMessage(dlg, kKind, CB_ADDSTRING, 0, LPARAM("Skin"));
                SendDlgItemMessage(dlg, kKind, CB_SETCURSEL, 0, 0);
                SetDlgItemText(dlg, kName, "crate");
                // Apply starts disabled and follows the check box from then on, so a press before
                // the box is ticked must not be counted.
                EnableWindow(GetDlgItem(dlg, kApply), FALSE);
                return TRUE;
            }
            if (msg == WM_COMMAND) {
                const int id = LOWORD(wp);
                if (id == kCheck)
                    EnableWindow(GetDlgItem(dlg, kApply), IsDlgButtonChecked(dlg, kCheck));
                if (id == kApply)
                    ++seen.applies;
                // OK and Cancel both record the controls, so the cancelled cases can check their
                // state too. The reading is done before EndDialog closes the dialog.
                if (id == IDOK || id == IDCANCEL) {
                    char buf[64];
                    GetDlgItemText(dlg, kName, buf, sizeof buf);
                    seen.name = buf;
                    seen.flip = IsDlgButtonChecked(dlg, kCheck) == BST_CHECKED;
                    seen.kind = int(SendDlgItemMessage(dlg, kKind, CB_GETCURSEL, 0, 0));
                    EndDialog(dlg, id);
                    return TRUE;
                }
            }
            return FALSE;
        },
        0);
}

} // namespace

TEST(TerminalUI, DialogsAreWorkedFromTypedCommands) {
    struct Case {
        const char* what;
        bool show;
        std::string input;
        INT_PTR result;
        Seen expected;
        const char* shown;
    };
    // In "worked and accepted" the first 104 is refused because Apply is disabled, 101 ticks the
    // box and enables it, and the second 104 brings applies to 1. 103:2 counts from one and so
    // selects index 1, "Skin"; 103:9 is past the two entries. An empty line accepts the dialog,
    // while the end of input cancels it.
    const std::vector<Case> cases = {
        {"accepted at once without --dialog", false, "", IDOK, {false, "crate", 0, 0}, ""},
        {"worked and accepted",
         true,
         "104\n101\n104\n102=barrel 2\n103:2\nok\n",
         IDOK,
         {true, "barrel 2", 1, 1},
         "control 104 is disabled"},
        {"the OK button", true, "101\n1\n", IDOK, {true, "crate", 0, 0}, "[x] Flip UVs"},
        {"cancelled", true, "101\ncancel\n", IDCANCEL, {true, "crate", 0, 0}, "Test Options"},
        {"end of input cancels", true, "", IDCANCEL, {false, "crate", 0, 0}, "Name [crate]"},
        {"bad commands are refused", true, "77\n103:9\n101=x\n\n", IDOK, {false, "crate", 0, 0}, "no control 77"},
        // The keys shown (a check box, an edit, a combo box, three buttons),
        // the texts without their accelerator marks.
        {"worked by the keys shown",
         true,
         "a\nb=barrel\nC:2\nd\ne\n",
         IDOK,
         {true, "barrel", 1, 1},
         "     a  [ ] Flip UVs  check\n"},
        {"an unknown key", true, "zz\n\n", IDOK, {false, "crate", 0, 0}, "no control zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture err;
        Input in(c.input);
        TerminalOptions o = Options(err, in, false, true);
        o.showDialogs = c.show;
        TerminalHostUI ui(o);
        // RunTestDialog is passed no UI, so this scope is what makes its dialog use ui. Declared
        // after ui, it ends before ui does.
        ScopedHostUI scope(&ui);
        Seen seen;
        EXPECT_EQ(RunTestDialog(seen), c.result);
        EXPECT_EQ(seen.flip, c.expected.flip);
        EXPECT_EQ(seen.name, c.expected.name);
        EXPECT_EQ(seen.kind, c.expected.kind);
        EXPECT_EQ(seen.applies, c.expected.applies);
        // An empty shown text is found in any output; the case that has one is held to no output
        // at all further down.
        EXPECT_NE(err.text().find(c.shown), std::string::npos) << err.text();
        // Neither the dialog ids nor the "&" marks are shown.
        EXPECT_EQ(err.text().find("101  "), std::string::npos) << err.text();
        EXPECT_EQ(err.text().find('&'), std::string::npos) << err.text();
        if (!c.show) {
            EXPECT_EQ(err.text(), "");
        }
    }
}
