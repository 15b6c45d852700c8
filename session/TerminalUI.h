// The UI services of the program, on the terminal.
//
// - Progress bar and prompt line: drawn on one line of standard error when
//   it is a terminal, rewritten in place; nothing when it is not (a log or a
//   pipe gets no control characters).
// - Message boxes: "caption: text" lines on standard error. An error box
//   marks the run failed, so the program exits non-zero (ErrorShown).
// - Yes/no questions: answered by --yes or --no; otherwise asked at the
//   terminal when standard input is one; otherwise answered with the
//   question's default, and the answer said on standard error.
// - Modal dialogs: by default a dialog is accepted as the plug-in fills it
//   (as if OK were pressed at once); with --dialog it is drawn on the
//   terminal and worked with commands (see RunDialog). Tests press buttons
//   through the host's dialog object directly or feed commands as input.
#pragma once

#include "host/UI.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::app {

enum class Answer { Ask, Yes, No };

struct TerminalOptions {
    Answer answer = Answer::Ask; // --yes / --no
    bool showDialogs = false;    // --dialog
    std::FILE* err = stderr;     // where everything is shown
    std::FILE* in = stdin;       // where answers and dialog commands come from
    // Whether `err` / `in` are terminals: -1 asks the system (isatty).
    int errIsTerminal = -1;
    int inIsTerminal = -1;
    int width = 0; // columns of the progress line; 0 asks the terminal (else 80)
    // The command running ("import"): when set, an error box is told as the
    // command's one failure line, "tarnwick import: FILE: text" (see
    // session/Failure.h), with the file set by SetFile.
    std::string command;
};

// One control of a dialog as the terminal shows it.
struct FormControl {
    enum class Kind { Label, Group, Button, Check, Radio, Edit, Spinner, Combo, List };
    int id = 0;
    Kind kind = Kind::Label;
    std::string text; // caption, or an edit's text
    bool enabled = true;
    bool checked = false;           // checks and radios
    std::string value;              // edits and spinners: the value shown
    std::vector<std::string> items; // combo and list boxes
    int selected = -1;              // combo and list boxes
};

// What the terminal needs from a dialog: its controls now, and the user's
// actions on them. The host's dialog object implements it.
class TerminalForm {
public:
    virtual ~TerminalForm() = default;
    virtual std::string Title() const = 0;
    virtual std::vector<FormControl> Controls() const = 0;
    // Clicks a button, check box or radio button.
    virtual void Press(int id) = 0;
    // Sets an edit's text or a spinner's value; false when refused.
    virtual bool SetValue(int id, const std::string& value) = 0;
    // Selects an item of a combo or list box.
    virtual bool Select(int id, int item) = 0;
    // Ends the dialog: OK (true) or Cancel (false).
    virtual void End(bool ok) = 0;
    virtual bool Ended() const = 0;
    // Whether it ended with OK (by End(true) or by its own OK button).
    virtual bool Accepted() const = 0;
};

class TerminalUI {
public:
    explicit TerminalUI(TerminalOptions options = {});
    ~TerminalUI();
    TerminalUI(const TerminalUI&) = delete;
    TerminalUI& operator=(const TerminalUI&) = delete;

    bool ErrIsTerminal() const { return errTerminal_; }
    bool InIsTerminal() const { return inTerminal_; }
    const TerminalOptions& Options() const { return options_; }

    // Progress bar.
    void ProgressStart(const std::string& title);
    void ProgressUpdate(int percent, const std::string& title = {});
    void ProgressEnd();
    bool ProgressActive() const { return progress_; }

    // Prompt line: a stack of texts, the top one shown.
    void PushPrompt(const std::string& text);
    void PopPrompt();
    void ReplacePrompt(const std::string& text);
    std::string Prompt() const { return prompts_.empty() ? std::string() : prompts_.back(); }

    // Message boxes.
    enum class Box { Info, Warning, Error };
    void Message(Box kind, const std::string& caption, const std::string& text);
    bool ErrorShown() const { return errorShown_; }
    void MarkError() { errorShown_ = true; }
    // The file the command works on now, named in its failure line.
    void SetFile(std::string file) { file_ = std::move(file); }

    // A yes/no question; the answer.
    bool YesNo(const std::string& caption, const std::string& question, bool defaultAnswer = false);

    // Runs a modal dialog. Without --dialog the form is ended with OK at
    // once. With --dialog it is drawn, each control that takes an action
    // with a key (a, b, ... z, aa, ...; texts without their "&" accelerator
    // marks), and commands are read from the input until it ends:
    //   <key>           press the button, check box or radio button
    //   <key>=<text>    set the edit or spinner
    //   <key>:<n>       select item n (from 1) of the combo or list box
    //   ok | cancel     end the dialog (also: an empty line is ok)
    // A control's dialog id works in place of its key. End of input
    // cancels. Returns whether the dialog ended with OK.
    bool RunDialog(TerminalForm& form);

    // Draws a form as text (what RunDialog shows).
    static std::string Render(const TerminalForm& form);

    // A plain line on standard error, keeping the progress line intact.
    void Print(const std::string& line);

private:
    void DrawStatus();
    void ClearStatus();
    std::optional<std::string> ReadLine();

    TerminalOptions options_;
    bool errTerminal_ = false;
    bool inTerminal_ = false;
    int width_ = 80;
    bool progress_ = false;
    int percent_ = 0;
    std::string progressTitle_;
    std::vector<std::string> prompts_;
    bool statusShown_ = false;
    bool errorShown_ = false;
    std::string file_;
};

// The host's UI services on a TerminalUI: what plug-ins show through
// GetHostUI() while the program runs.
class TerminalHostUI : public HostUI {
public:
    explicit TerminalHostUI(TerminalOptions options = {}) : ui_(options) {}
    TerminalUI& Terminal() { return ui_; }
    bool ErrorShown() const { return ui_.ErrorShown(); }
    void SetFile(std::string file) { ui_.SetFile(std::move(file)); }
    // Message boxes shown so far (a plug-in's failure box says why itself).
    int BoxesShown() const { return boxes_; }

    void ProgressStart(const std::string& title) override { ui_.ProgressStart(title); }
    void ProgressUpdate(int percent, const std::string& caption) override { ui_.ProgressUpdate(percent, caption); }
    void ProgressEnd() override { ui_.ProgressEnd(); }
    bool CancelRequested() override { return false; }
    void PromptChanged(const std::string& text) override { ui_.ReplacePrompt(text); }
    // OK boxes are messages; Yes/No, OK/Cancel and Retry/Cancel boxes are
    // questions (Cancel answers No). An error icon marks the run failed.
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override;
    INT_PTR RunModalDialog(HostWindow* dialog) override;
    // Log lines go to standard error, warnings marked as such.
    void LogEntry(LogKind kind, const std::string& text) override {
        ui_.Message(kind == LogKind::Warning ? TerminalUI::Box::Warning : TerminalUI::Box::Info, "", text);
    }

private:
    TerminalUI ui_;
    int boxes_ = 0;
};

// A live host dialog as the terminal sees it.
class HostDialogForm : public TerminalForm {
public:
    explicit HostDialogForm(HostWindow* dialog) : dialog_(dialog) {}
    std::string Title() const override;
    std::vector<FormControl> Controls() const override;
    void Press(int id) override;
    bool SetValue(int id, const std::string& value) override;
    bool Select(int id, int item) override;
    void End(bool ok) override;
    bool Ended() const override;
    bool Accepted() const override;

private:
    HostWindow* dialog_;
};

// Adds the UI flags to a command (a CLI11 App): --yes, --no (not both),
// --dialog.
template <class App>
void AddTerminalFlags(App* command, TerminalOptions& options) {
    auto* yes = command->add_flag_callback(
        "--yes", [&options] { options.answer = Answer::Yes; }, "Answer yes to every question");
    auto* no = command->add_flag_callback(
        "--no", [&options] { options.answer = Answer::No; }, "Answer no to every question");
    yes->excludes(no);
    command->add_flag("--dialog", options.showDialogs, "Show option dialogs on the terminal and work them there");
}

} // namespace tarnwick::app
