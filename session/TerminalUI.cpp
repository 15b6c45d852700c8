/*
 * Plays the part of a windowed host on a plain terminal: messages, questions, progress and dialogs
 * go out as text on the err stream, and answers come back line by line from the in stream.
 * TerminalHostUI turns Win32-style calls into TerminalUI calls, and HostDialogForm presents a
 * HostWindow tree as a form that RunDialog prints and drives until it has ended. The status line,
 * made of progress and the current prompt, shares the stream with ordinary output, so it is
 * cleared before other text and drawn again afterwards; statusShown_ tracks whether it is there.
 */
#include "session/TerminalUI.h"

#include "session/Failure.h"

#include "host/Dialog.h"
#include "format/NoCase.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarnwick::app {

namespace {

bool IsTty(std::FILE* f) { return f && ::isatty(::fileno(f)) == 1; }

// The casts matter: isspace is undefined for a negative char, which a byte above 127 can be.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// The whole text must be the number: "12" passes, while "12x", "" and " 12" fail, so callers trim
// first. A failed parse may still have changed `out` ("12x" leaves 12 in it).
bool ParseInt(const std::string& s, int& out) {
    const char* b = s.data();
    const char* e = b + s.size();
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

const char* KindName(FormControl::Kind k) {
    switch (k) {
    case FormControl::Kind::Label:
        return "";
    case FormControl::Kind::Group:
        return "";
    case FormControl::Kind::Button:
        return "button";
    case FormControl::Kind::Check:
        return "check";
    case FormControl::Kind::Radio:
        return "radio";
    case FormControl::Kind::Edit:
        return "edit";
    case FormControl::Kind::Spinner:
        return "spinner";
    case FormControl::Kind::Combo:
        return "combo";
    case FormControl::Kind::List:
        return "list";
    }
    return "";
}

} // namespace

TerminalUI::TerminalUI(TerminalOptions options) : options_(options) {
    // A negative option means ask the system; 0 or a positive value forces the answer, whatever
    // the stream is.
    errTerminal_ = options_.errIsTerminal < 0 ? IsTty(options_.err) : options_.errIsTerminal != 0;
    inTerminal_ = options_.inIsTerminal < 0 ? IsTty(options_.in) : options_.inIsTerminal != 0;
    width_ = options_.width;
    if (width_ <= 0) {
        width_ = 80;
        winsize ws{};
        // The terminal may be forced by option, in which case the ioctl can fail and 80 columns
        // stay. Reported widths of 20 or less, 0 among them, are ignored too.
        if (errTerminal_ && options_.err && ::ioctl(::fileno(options_.err), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20)
            width_ = ws.ws_col;
    }
}

// Leaves no half-drawn progress line for whatever writes to the terminal next.
TerminalUI::~TerminalUI() { ClearStatus(); }

// ---------------------------------------------------------------- status line

void TerminalUI::ClearStatus() {
    // Carriage return, then the escape that erases to the end of the line. Nothing is sent unless
    // a status line is there, so output to a file stays free of escapes.
    if (statusShown_ && options_.err) {
        std::fprintf(options_.err, "\r\x1b[K");
        std::fflush(options_.err);
    }
    statusShown_ = false;
}

void TerminalUI::DrawStatus() {
    if (!errTerminal_ || !options_.err)
        return;
    std::string line;
    if (progress_) {
        // A quarter of the width, within 10 to 40 cells: 80 columns give 20 cells, and 45 percent
        // fills 20 * 45 / 100 = 9 of them.
        const int bar = std::clamp(width_ / 4, 10, 40);
        const int filled = bar * std::clamp(percent_, 0, 100) / 100;
        line = "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(bar - filled), '.') + "] ";
        char pct[8];
        // The clamp also bounds the text: "100% " and its terminator take 6 of the 8 bytes.
        std::snprintf(pct, sizeof pct, "%3d%% ", std::clamp(percent_, 0, 100));
        line += pct;
        line += progressTitle_;
    }
    const std::string prompt = Prompt();
    if (!prompt.empty()) {
        if (!line.empty())
            line += "  ";
        line += prompt;
    }
    // One column stays free so that the line does not wrap; after a wrap, the carriage return
    // would reach just the last row and leave the rest on screen.
    if (line.size() > std::size_t(width_ - 1))
        line.resize(std::size_t(width_ - 1));
    std::fprintf(options_.err, "\r\x1b[K%s", line.c_str());
    std::fflush(options_.err);
    // With neither progress nor prompt the line was merely erased, which counts as not shown.
    statusShown_ = !line.empty();
}

void TerminalUI::Print(const std::string& line) {
    if (!options_.err)
        return;
    // Read before ClearStatus, which resets the flag.
    const bool redraw = statusShown_;
    ClearStatus();
    std::fprintf(options_.err, "%s\n", line.c_str());
    std::fflush(options_.err);
    if (redraw)
        DrawStatus();
}

void TerminalUI::ProgressStart(const std::string& title) {
    progress_ = true;
    percent_ = 0;
    progressTitle_ = title;
    DrawStatus();
}

void TerminalUI::ProgressUpdate(int percent, const std::string& title) {
    if (!progress_)
        return;
    // Updates outside ProgressStart and ProgressEnd are dropped above; within them an empty title
    // keeps the one shown.
    percent_ = std::clamp(percent, 0, 100);
    if (!title.empty())
        progressTitle_ = title;
    DrawStatus();
}

void TerminalUI::ProgressEnd() {
    if (!progress_)
        return;
    progress_ = false;
    ClearStatus();
    // Progress is off by now, so this brings back a prompt that is still pending.
    DrawStatus();
}

void TerminalUI::PushPrompt(const std::string& text) {
    prompts_.push_back(text);
    DrawStatus();
}

void TerminalUI::PopPrompt() {
    if (!prompts_.empty())
        prompts_.pop_back();
    ClearStatus();
    DrawStatus();
}

void TerminalUI::ReplacePrompt(const std::string& text) {
    // With nothing to replace this acts as a push, so a later PopPrompt has an entry to take.
    if (prompts_.empty())
        prompts_.push_back(text);
    else
        prompts_.back() = text;
    ClearStatus();
    DrawStatus();
}

// ---------------------------------------------------------------- boxes, questions

void TerminalUI::Message(Box kind, const std::string& caption, const std::string& text) {
    // Recorded before the text is formatted, so both ways of printing an error below count.
    if (kind == Box::Error)
        errorShown_ = true;
    if (kind == Box::Error && !options_.command.empty()) {
        // The plug-in's caption ("Import Error") is the command's name here.
        Print(FailureText(options_.command, file_, WithoutFileName(text, file_)));
        return;
    }
    std::string line = caption.empty() ? text : caption + ": " + text;
    if (kind == Box::Warning && caption.empty())
        line = "warning: " + line;
    if (kind == Box::Error && caption.empty())
        line = "error: " + line;
    Print(line);
}

// Tells end of input from an empty line: nullopt means no character was left, "" means the user
// just pressed Enter. A last line without a newline is still returned.
std::optional<std::string> TerminalUI::ReadLine() {
    if (!options_.in)
        return std::nullopt;
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(options_.in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // What exceeds 4096 characters is read and dropped, so the tail of a long line is not
        // taken for the next answer.
        if (line.size() < 4096)
            line += char(c);
    }
    if (!any)
        return std::nullopt;
    // Accepts input with Windows line ends.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Settles the answer in a fixed order: the --yes or --no given for the run, then the default when
// input is no terminal, and a real question last. The first two print the answer taken, so a log
// shows what was decided.
bool TerminalUI::YesNo(const std::string& caption, const std::string& question, bool defaultAnswer) {
    const std::string text = caption.empty() ? question : caption + ": " + question;
    if (options_.answer != Answer::Ask) {
        const bool yes = options_.answer == Answer::Yes;
        Print(text + " " + (yes ? "yes" : "no") + " (" + (yes ? "--yes" : "--no") + ")");
        return yes;
    }
    if (!inTerminal_) {
        Print(text + " " + (defaultAnswer ? "yes" : "no") +
              " (the default: not asked without a terminal; use --yes or --no)");
        return defaultAnswer;
    }
    ClearStatus();
    for (;;) {
        std::fprintf(options_.err, "%s [%s] ", text.c_str(), defaultAnswer ? "Y/n" : "y/N");
        std::fflush(options_.err);
        auto line = ReadLine();
        // End of input takes the default; asking again would loop forever.
        if (!line) {
            std::fprintf(options_.err, "\n");
            DrawStatus();
            return defaultAnswer;
        }
        const std::string a = Lower(Trim(*line));
        // An empty answer keeps the default, and any other unknown word asks again.
        bool result = defaultAnswer;
        if (a == "y" || a == "yes")
            result = true;
        else if (a == "n" || a == "no")
            result = false;
        else if (!a.empty())
            continue;
        DrawStatus();
        return result;
    }
}

// ---------------------------------------------------------------- dialogs

namespace {

// A dialog text without its Windows accelerator marks: "&Flip UV" shows as
// "Flip UV", "&&" as "&".
std::string WithoutAccelerators(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The second '&' of a pair is copied and skipped together with the first, so "&&" gives
        // one. A single '&' at the very end matches neither branch and disappears.
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&')
            out += text[++i];
        else if (text[i] != '&')
            out += text[i];
    }
    return out;
}

// Decides which controls use up a key. Render counts by the same division, so a kind added to one
// has to be added to the other, or the keys shown would reach the wrong controls.
bool Actionable(const FormControl& c) {
    return c.kind != FormControl::Kind::Label && c.kind != FormControl::Kind::Group;
}

// The key of the n-th actionable control (from 0), as the terminal shows
// it: a .. z, then aa, ab, ...
std::string ControlKey(std::size_t n) {
    std::string key;
    // Counting in base 26 without a zero digit, hence the ++n and the n - 1. For n = 25: 26 gives
    // 'z' and 25 / 26 ends it, "z". For n = 26: 27 gives 'a', 26 / 26 leaves 1, which gives
    // another 'a', "aa".
    for (++n; n > 0; n = (n - 1) / 26)
        key.insert(key.begin(), char('a' + (n - 1) % 26));
    return key;
}

} // namespace

std::string TerminalUI::Render(const TerminalForm& form) {
    std::string out = "== " + WithoutAccelerators(form.Title()) + " ==\n";
    std::size_t actionable = 0;
    // Each control is taken by value, as its texts are rewritten for display.
    for (FormControl c : form.Controls()) {
        c.text = WithoutAccelerators(c.text);
        for (auto& item : c.items)
            item = WithoutAccelerators(item);
        std::string line;
        switch (c.kind) {
        case FormControl::Kind::Label:
            // HostDialogForm::Controls empties a label once its text has become another control's
            // caption; it would otherwise print as a blank line.
            if (c.text.empty())
                continue;
            line = "        " + c.text;
            break;
        case FormControl::Kind::Group:
            line = "  -- " + c.text + " --";
            break;
        default: {
            // The control's key, which the dialog's commands take.
            const std::string key = ControlKey(actionable++);
            // Right-aligned in 6 columns plus 2 spaces, which puts the text under that of labels
            // with their 8 spaces.
            line = std::string(key.size() < 6 ? 6 - key.size() : 0, ' ') + key + "  ";
            switch (c.kind) {
            case FormControl::Kind::Button:
                line += "[" + c.text + "]";
                break;
            case FormControl::Kind::Check:
                line += std::string(c.checked ? "[x] " : "[ ] ") + c.text;
                break;
            case FormControl::Kind::Radio:
                line += std::string(c.checked ? "(*) " : "( ) ") + c.text;
                break;
            case FormControl::Kind::Edit:
            case FormControl::Kind::Spinner:
                line += (c.text.empty() ? std::string() : c.text + " ") + "[" + c.value + "]";
                break;
            case FormControl::Kind::Combo:
            case FormControl::Kind::List: {
                line += c.text.empty() ? std::string() : c.text + " ";
                line += "<";
                // No selection, or one out of range, shows as "<>". The choices are numbered from
                // 1, and RunDialog takes the 1 off again.
                line += (c.selected >= 0 && std::size_t(c.selected) < c.items.size()) ? c.items[c.selected] : "";
                line += ">";
                for (std::size_t i = 0; i < c.items.size(); ++i)
                    line += " " + std::to_string(i + 1) + "=" + c.items[i];
                break;
            }
            default:
                break;
            }
            line += std::string("  ") + KindName(c.kind);
            if (!c.enabled)
                line += " (disabled)";
        }
        }
        out += line + "\n";
    }
    return out;
}

// Runs a form to its end and tells whether it was accepted. Each round prints the form, reads one
// command and applies it; a command that cannot be carried out is reported and the form shown
// again.
bool TerminalUI::RunDialog(TerminalForm& form) {
    if (!options_.showDialogs) {
        // With dialogs switched off the form is accepted with the values it already holds.
        if (!form.Ended())
            form.End(true);
        return form.Accepted();
    }
    ClearStatus();
    const std::string help = "commands: <key> press, <key>=<text> set, <key>:<n> select, ok, cancel";
    while (!form.Ended()) {
        std::fprintf(options_.err, "%s%s\n> ", Render(form).c_str(), help.c_str());
        std::fflush(options_.err);
        auto line = ReadLine();
        // End of input cancels, unlike an empty line, which means ok.
        if (!line) {
            std::fprintf(options_.err, "\n");
            form.End(false);
            break;
        }
        const std::string cmd = Trim(*line);
        const std::string lower = Lower(cmd);
        if (cmd.empty() || lower == "ok") {
            form.End(true);
            break;
        }
        if (lower == "cancel") {
            form.End(false);
            break;
        }
        // Fetched anew each round, since a press may show or hide controls and so move the keys.
        // `find` returns a pointer into this vector, which must stay alive while the command runs.
        const auto controls = form.Controls();
        // A control by the key shown, or (as scripts written for earlier
        // versions give it) by its dialog id.
        auto find = [&](const std::string& name) -> const FormControl* {
            int id = 0;
            // Keys consist of letters alone, so a number can only mean a dialog id.
            const bool byId = ParseInt(name, id);
            std::size_t n = 0;
            for (const auto& c : controls) {
                if (!Actionable(c))
                    continue;
                if (byId ? c.id == id : ControlKey(n) == Lower(name))
                    return &c;
                ++n;
            }
            return nullptr;
        };
        // The first separator decides, so "c=10:30" sets the value "10:30". Without one, substr
        // takes the whole command as the name.
        const auto sep = cmd.find_first_of("=:");
        const std::string name = Trim(cmd.substr(0, sep));
        const FormControl* found = find(name);
        if (!found) {
            std::fprintf(options_.err, "no control %s\n", name.c_str());
            continue;
        }
        const FormControl& c = *found;
        const int id = c.id;
        if (!c.enabled) {
            std::fprintf(options_.err, "control %s is disabled\n", name.c_str());
            continue;
        }
        bool done = true;
        if (sep == std::string::npos) {
            if (c.kind == FormControl::Kind::Button || c.kind == FormControl::Kind::Check ||
                c.kind == FormControl::Kind::Radio)
                form.Press(id);
            else
                done = false;
        } else if (cmd[sep] == '=') {
            done = (c.kind == FormControl::Kind::Edit || c.kind == FormControl::Kind::Spinner) &&
                   form.SetValue(id, Trim(cmd.substr(sep + 1)));
        } else {
            int item = 0;
            // "c:2" becomes Select(id, 1); 0 and numbers past the last item are refused before the
            // form sees them.
            done = (c.kind == FormControl::Kind::Combo || c.kind == FormControl::Kind::List) &&
                   ParseInt(Trim(cmd.substr(sep + 1)), item) && item >= 1 && std::size_t(item) <= c.items.size() &&
                   form.Select(id, item - 1);
        }
        if (!done)
            std::fprintf(options_.err, "cannot do \"%s\" on control %s\n", cmd.c_str(), name.c_str());
    }
    DrawStatus();
    return form.Accepted();
}

// ---------------------------------------------------------------- host UI

int TerminalHostUI::MessageBox(const std::string& text, const std::string& caption, UINT type) {
    ++boxes_;
    const UINT icon = type & MB_ICONMASK;
    const UINT buttons = type & MB_TYPEMASK;
    // Done ahead of the switch, so a question with the error icon counts as an error too.
    if (icon == MB_ICONERROR)
        ui_.MarkError();
    switch (buttons) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        // Three buttons are reduced to two answers: IDCANCEL is not returned here. A box whose
        // second button is the default makes "no" the default.
        return ui_.YesNo(caption, text, (type & MB_DEFBUTTON2) == 0) ? IDYES : IDNO;
    case MB_OKCANCEL:
        return ui_.YesNo(caption, text, (type & MB_DEFBUTTON2) == 0) ? IDOK : IDCANCEL;
    case MB_RETRYCANCEL:
        // Defaults to no, so a run without a terminal and without a fixed answer cancels rather
        // than retries.
        return ui_.YesNo(caption, text + " Retry?", false) ? IDRETRY : IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        // Not asked at all: the text is reported as an error and the caller told to abort.
        ui_.Message(TerminalUI::Box::Error, caption, text);
        return IDABORT;
    default: {
        // The exporter shows its failure in a plain box captioned as one
        // ("Export Error"): a failure of the command all the same.
        const bool failureCaption = caption.size() >= 6 && caption.compare(caption.size() - 6, 6, " Error") == 0;
        const auto kind = icon == MB_ICONERROR || (failureCaption && !ui_.Options().command.empty())
                              ? TerminalUI::Box::Error
                          : icon == MB_ICONWARNING ? TerminalUI::Box::Warning
                                                   : TerminalUI::Box::Info;
        ui_.Message(kind, caption, text);
        return IDOK;
    }
    }
}

INT_PTR TerminalHostUI::RunModalDialog(HostWindow* dialog) {
    if (!dialog)
        return IDCANCEL;
    HostDialogForm form(dialog);
    ui_.RunDialog(form);
    // The caller must get a result from a closed dialog, so one still open at this point is closed
    // as cancelled.
    if (!dialog->ended) {
        dialog->ended = true;
        dialog->result = IDCANCEL;
    }
    return dialog->result;
}

// The window's current text wins over the title of its template.
std::string HostDialogForm::Title() const {
    if (!dialog_->text.empty())
        return dialog_->text;
    return dialog_->tmpl ? dialog_->tmpl->title : std::string("Dialog");
}

namespace {

std::string SpinnerText(const HostWindow& w) {
    // The cast drops any fraction: 2.9 shows as 2.
    if (w.spinIsInt)
        return std::to_string(static_cast<long long>(w.spinValue));
    char buf[48];
    // Six significant digits, so a float of 0.1 shows as "0.1" without its rounding tail.
    std::snprintf(buf, sizeof buf, "%g", double(w.spinValue));
    return buf;
}

// Walks the window tree depth first and appends the visible controls in child order, the order
// that keys and label folding depend on. Skipping a hidden window skips its children with it.
void CollectControls(const HostWindow& w, std::vector<FormControl>& out) {
    for (const auto& child : w.children) {
        const HostWindow& c = *child;
        if (!c.visible)
            continue;
        FormControl f;
        f.id = c.id;
        f.text = c.text;
        f.enabled = c.enabled;
        switch (c.kind) {
        case ControlKind::Dialog:
            // A nested dialog is no control itself; its children are listed as if they belonged to
            // the outer one.
            CollectControls(c, out);
            continue;
        case ControlKind::Static:
            f.kind = FormControl::Kind::Label;
            break;
        case ControlKind::GroupBox:
            f.kind = FormControl::Kind::Group;
            break;
        case ControlKind::PushButton:
        case ControlKind::CustButton:
            f.kind = FormControl::Kind::Button;
            break;
        case ControlKind::CheckBox:
            f.kind = FormControl::Kind::Check;
            f.checked = c.checked == BST_CHECKED;
            break;
        case ControlKind::RadioButton:
            f.kind = FormControl::Kind::Radio;
            f.checked = c.checked == BST_CHECKED;
            break;
        case ControlKind::Edit:
        case ControlKind::CustEdit:
            f.kind = c.linkedSpinner ? FormControl::Kind::Spinner : FormControl::Kind::Edit;
            // An edit box tied to a spinner shows the spinner's number but keeps the edit's own
            // id, so SetValue later types into the edit.
            f.value = c.linkedSpinner ? SpinnerText(*c.linkedSpinner) : c.text;
            // An edit's text is its value, not a caption. Left empty, the caption can take the
            // label in front of it.
            f.text.clear();
            f.enabled = c.enabled && (!c.linkedSpinner || c.linkedSpinner->enabled);
            break;
        case ControlKind::Spinner:
            // Listing both halves would show the same value twice, under two keys.
            if (c.linkedEdit)
                continue; // shown through its edit box
            f.kind = FormControl::Kind::Spinner;
            f.value = SpinnerText(c);
            f.text.clear();
            break;
        case ControlKind::ComboBox:
        case ControlKind::ListBox:
            f.kind = c.kind == ControlKind::ComboBox ? FormControl::Kind::Combo : FormControl::Kind::List;
            f.items = c.items;
            f.selected = c.curSel;
            f.text.clear();
            break;
        }
        out.push_back(std::move(f));
        if (!c.children.empty())
            CollectControls(c, out);
    }
}

} // namespace

std::vector<FormControl> HostDialogForm::Controls() const {
    std::vector<FormControl> out;
    CollectControls(*dialog_, out);
    // A label next to an edit or spinner names it: the template puts the
    // label first. Fold it into the control's caption.
    for (std::size_t i = 1; i < out.size(); ++i)
        if ((out[i].kind == FormControl::Kind::Edit || out[i].kind == FormControl::Kind::Spinner ||
             out[i].kind == FormControl::Kind::Combo || out[i].kind == FormControl::Kind::List) &&
            out[i].text.empty() && out[i - 1].kind == FormControl::Kind::Label && out[i - 1].id == -1) {
            // Only a label directly in front counts, and one with an id other than -1 stays a line
            // of its own, as the dialog may address it.
            out[i].text = out[i - 1].text;
            // Emptied rather than erased, so the indexes of this loop stay valid.
            out[i - 1].text.clear();
        }
    return out;
}

void HostDialogForm::Press(int id) { PressButton(dialog_, id); }

bool HostDialogForm::SetValue(int id, const std::string& value) {
    HostWindow* w = dialog_->Child(id);
    if (!w)
        return false;
    // Reached for a spinner without an edit box. The whole text must be a number: "" stops strtof
    // at its start and "1.5x" leaves a rest, and both are refused. Other controls get the text as
    // typed.
    if (w->kind == ControlKind::Spinner) {
        char* end = nullptr;
        const float v = std::strtof(value.c_str(), &end);
        if (end == value.c_str() || *end != '\0')
            return false;
        return SetSpinner(dialog_, id, v);
    }
    return TypeText(dialog_, id, value);
}

bool HostDialogForm::Select(int id, int item) { return ChooseItem(dialog_, id, item); }

// Ends the dialog in up to three steps, each tried just if the one before left it open. RunDialog
// stops reading commands after this call, so the dialog should not remain open.
void HostDialogForm::End(bool ok) {
    if (dialog_->ended)
        return;
    const int button = ok ? IDOK : IDCANCEL;
    HostWindow* w = dialog_->Child(button);
    // Pressing the dialog's own button comes first, so that its handler runs as for a user's
    // click. A missing, disabled or hidden button is passed over.
    if (w && w->enabled && w->visible)
        PressButton(dialog_, button);
    if (!dialog_->ended) {
        // The handler may have left the dialog open, or there was no button to press.
        if (ok)
            EndDialog(dialog_, IDOK);
        else
            CloseDialog(dialog_);
    }
    // CloseDialog may leave the dialog open as well; this ends it with the button's code.
    if (!dialog_->ended)
        EndDialog(dialog_, button);
}

bool HostDialogForm::Ended() const { return dialog_->ended; }

// A dialog ended with a code other than IDOK is not accepted here; RunModalDialog hands its caller
// the code itself.
bool HostDialogForm::Accepted() const { return dialog_->ended && dialog_->result == IDOK; }

} // namespace tarnwick::app
