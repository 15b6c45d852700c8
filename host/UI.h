// UI services of the host: progress bar, prompt line, message boxes, yes/no
// questions, modal dialogs and the command panel's rollups. All of them go
// through one HostUI object that the application supplies (SetHostUI); the
// default one shows nothing, answers every question with its default and
// presses OK in every modal dialog, so plug-ins run unattended in tests.
// Tests put hooks into a DefaultUI to "press" buttons and read what was shown.
#pragma once

#include "host/MaxTypes.h"

#include <functional>
#include <string>
#include <vector>

struct HostWindow;

// Message box types and icons.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
inline constexpr UINT MB_TYPEMASK = 0x000F;
inline constexpr UINT MB_ICONERROR = 0x0010;
inline constexpr UINT MB_ICONSTOP = MB_ICONERROR;
inline constexpr UINT MB_ICONHAND = MB_ICONERROR;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONWARNING = 0x0030;
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_ICONMASK = 0x00F0;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;

// Kinds of log lines.
enum class LogKind { Info, Warning };

class HostUI {
public:
    virtual ~HostUI() = default;

    // Progress bar: a title, then updates in percent, then the end.
    virtual void ProgressStart(const std::string& title) {}
    virtual void ProgressUpdate(int percent, const std::string& caption) {}
    virtual void ProgressEnd() {}
    // Whether the user asked to cancel the running operation.
    virtual bool CancelRequested() { return false; }

    // The prompt line (a stack of texts; the top one shows).
    virtual void PromptChanged(const std::string& text) {}

    // A message box; returns the button pressed (IDOK, IDYES, ...).
    virtual int MessageBox(const std::string& text, const std::string& caption, UINT type);

    // Runs a modal dialog until it ends (HostWindow::ended); returns its
    // result. The dialog has been initialised; the UI shows it and acts on it
    // through the Press*/Type*/Choose* functions of host/Dialog.h.
    virtual INT_PTR RunModalDialog(HostWindow* dialog);

    // The command panel: a rollup was opened or is about to close.
    virtual void RollupOpened(HostWindow* rollup) {}
    virtual void RollupClosing(HostWindow* rollup) {}

    // A line for the host's log: what a run found or chose that needs no
    // answer (which file it read, what it left out). Never interrupts.
    virtual void LogEntry(LogKind kind, const std::string& text) {}

    // The default answer of a message box type: OK, Yes, Retry ...
    static int DefaultAnswer(UINT type);
};

// A UI that shows nothing and records everything, with hooks for tests.
class DefaultUI : public HostUI {
public:
    struct Message {
        std::string text;
        std::string caption;
        UINT type = 0;
        int answer = 0;
    };

    void ProgressStart(const std::string& title) override;
    void ProgressUpdate(int percent, const std::string& caption) override;
    void ProgressEnd() override;
    bool CancelRequested() override { return cancel; }
    void PromptChanged(const std::string& text) override { prompts.push_back(text); }
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override;
    INT_PTR RunModalDialog(HostWindow* dialog) override;
    void RollupOpened(HostWindow* rollup) override;
    void RollupClosing(HostWindow* rollup) override;
    void LogEntry(LogKind kind, const std::string& text) override { log.push_back({kind, text}); }

    // Hooks. onMessage answers a message box (else its default answer);
    // onDialog acts on a modal dialog (press buttons, type text); if the
    // dialog has not ended when it returns, OK is pressed for it.
    std::function<int(const Message&)> onMessage;
    std::function<void(HostWindow*)> onDialog;

    // What was shown.
    std::vector<Message> messages;
    std::vector<std::string> prompts;
    std::vector<std::string> progressTitles;
    std::vector<int> progressValues;
    int progressStarts = 0;
    int progressEnds = 0;
    std::vector<int> dialogsShown;    // template ids, in order
    std::vector<HostWindow*> rollups; // open rollups
    struct LogLine {
        LogKind kind = LogKind::Info;
        std::string text;
    };
    std::vector<LogLine> log;
    bool cancel = false;
};

// The UI in use (never null: a process-wide DefaultUI until one is set).
HostUI& GetHostUI();
// Sets the UI in use (null: back to the process-wide default). The caller
// keeps ownership.
void SetHostUI(HostUI* ui);
// The process-wide default UI.
DefaultUI& GetDefaultUI();

// Installs a UI for a scope and restores the previous one at its end.
class ScopedHostUI {
public:
    explicit ScopedHostUI(HostUI* ui);
    ~ScopedHostUI();
    ScopedHostUI(const ScopedHostUI&) = delete;
    ScopedHostUI& operator=(const ScopedHostUI&) = delete;

private:
    HostUI* previous_;
};

// A line in the log of the UI in use.
void HostLog(LogKind kind, const std::string& text);

// The Windows message box, through the UI in use.
int MessageBox(HWND parent, const char* text, const char* caption, UINT type);
int MessageBoxA(HWND parent, const char* text, const char* caption, UINT type);
