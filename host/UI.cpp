/*
 * Sends message boxes and log lines to the calling thread's current HostUI, or to one process-wide
 * DefaultUI when that thread has set none. The base class answers by itself; DefaultUI records
 * what happens and lets its hooks act before falling back to the base. The current pointer owns
 * nothing, so an installed UI must live until it is replaced.
 */
#include "host/UI.h"

#include "host/Dialog.h"

#include <algorithm>

int HostUI::DefaultAnswer(UINT type) {
    // The mask drops the icon and default-button bits: 0x0124 (yes/no, question icon, second
    // button) becomes 4, and the second-button bit then selects IDNO.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return (type & MB_DEFBUTTON2) ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return (type & MB_DEFBUTTON2) ? IDNO : IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

int HostUI::MessageBox(const std::string&, const std::string&, UINT type) { return DefaultAnswer(type); }

INT_PTR HostUI::RunModalDialog(HostWindow* dialog) {
    if (!dialog)
        return 0;
    // OK goes first so the dialog's own handling can set the result. Ending it with 1 covers a
    // dialog that OK leaves open; one already ended keeps its result.
    if (!dialog->ended)
        PressButton(dialog, IDOK);
    if (!dialog->ended)
        EndDialog(dialog, 1);
    return dialog->result;
}

// ---- DefaultUI ----

void DefaultUI::ProgressStart(const std::string& title) {
    ++progressStarts;
    progressTitles.push_back(title);
}

void DefaultUI::ProgressUpdate(int percent, const std::string& caption) { progressValues.push_back(percent); }

void DefaultUI::ProgressEnd() { ++progressEnds; }

void HostLog(LogKind kind, const std::string& text) { GetHostUI().LogEntry(kind, text); }

int DefaultUI::MessageBox(const std::string& text, const std::string& caption, UINT type) {
    Message m{text, caption, type, 0};
    // The hook sees answer 0, and the message joins messages only after the hook returns.
    m.answer = onMessage ? onMessage(m) : DefaultAnswer(type);
    messages.push_back(m);
    return m.answer;
}

INT_PTR DefaultUI::RunModalDialog(HostWindow* dialog) {
    if (!dialog)
        return 0;
    dialogsShown.push_back(dialog->tmpl ? dialog->tmpl->id : dialog->id);
    if (onDialog)
        onDialog(dialog);
    return HostUI::RunModalDialog(dialog);
}

void DefaultUI::RollupOpened(HostWindow* rollup) { rollups.push_back(rollup); }

void DefaultUI::RollupClosing(HostWindow* rollup) {
    rollups.erase(std::remove(rollups.begin(), rollups.end(), rollup), rollups.end());
}

// ---- the UI in use ----

namespace {
// Per thread, as the active scene is.
HostUI*& Current() {
    // Each thread starts at null, so a UI set on one thread is not seen by another.
    static thread_local HostUI* ui = nullptr;
    return ui;
}
} // namespace

DefaultUI& GetDefaultUI() {
    static DefaultUI* ui = new DefaultUI(); // lives for the whole process
    return *ui;
}

HostUI& GetHostUI() {
    HostUI* ui = Current();
    return ui ? *ui : GetDefaultUI();
}

void SetHostUI(HostUI* ui) { Current() = ui; }

// Saves the old UI before installing the new one. Nested scopes must end in reverse order, on the
// thread that opened them.
ScopedHostUI::ScopedHostUI(HostUI* ui) : previous_(Current()) { SetHostUI(ui); }
ScopedHostUI::~ScopedHostUI() { SetHostUI(previous_); }

int MessageBox(HWND, const char* text, const char* caption, UINT type) {
    // A null pointer becomes an empty text, since std::string cannot be built from null.
    return GetHostUI().MessageBox(text ? text : "", caption ? caption : "", type);
}

int MessageBoxA(HWND parent, const char* text, const char* caption, UINT type) {
    return MessageBox(parent, text, caption, type);
}
