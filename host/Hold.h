// Undo: the host's hold system (theHold) and its restore records.
//
// A change that can be undone puts a RestoreObj into theHold while it is
// holding (between Begin and Accept/Cancel, and not suspended). Accept closes
// the group and puts it on the undo stack (calling EndHold on each record);
// Cancel undoes the open group and throws it away. Undo restores the last
// accepted group (records in reverse order, Restore(TRUE)) and moves it to
// the redo stack; Redo replays it (records in order). A new accepted group
// clears the redo stack. Put while not holding deletes the record.
#pragma once

#include "host/MaxTypes.h"

#include <memory>
#include <string>
#include <vector>

class RestoreObj {
public:
    virtual ~RestoreObj() = default;
    // Puts the state back as it was when the record was made. isUndo is TRUE
    // for an undo (the record should save the current state for Redo first).
    virtual void Restore(int isUndo) = 0;
    virtual void Redo() = 0;
    virtual int Size() { return 1; }
    virtual void EndHold() {}
    virtual TSTR Description() { return TSTR("---"); }
};

class Hold {
public:
    Hold();
    ~Hold();

    void Begin();
    // Whether a Put would be recorded now.
    int Holding() const;
    void Put(RestoreObj* rob);
    // Closes the outermost open group and keeps it for undo.
    void Accept(const char* name = nullptr);
    void Accept(int nameStringId) {
        Accept(static_cast<const char*>(nullptr));
        (void)nameStringId;
    }
    // Undoes and discards every record of the open group(s).
    void Cancel();
    // Restores / forgets the records put since Begin without closing the group.
    void Restore();
    void Release();
    // While suspended, Holding() is false.
    void Suspend() { ++suspend_; }
    void Resume() {
        if (suspend_ > 0)
            --suspend_;
    }
    int IsSuspended() const { return suspend_ > 0; }

    // Undoes / redoes the last group; FALSE when there is none.
    BOOL Undo();
    BOOL Redo();
    int UndoDepth() const { return static_cast<int>(undo_.size()); }
    int RedoDepth() const { return static_cast<int>(redo_.size()); }
    // The names of the accepted groups, oldest first.
    std::vector<std::string> UndoNames() const;
    // Forgets everything (a new scene).
    void Clear();

private:
    struct Group {
        std::string name;
        std::vector<std::unique_ptr<RestoreObj>> records;
    };
    int nesting_ = 0;
    int suspend_ = 0;
    std::vector<std::unique_ptr<RestoreObj>> open_;
    std::vector<Group> undo_;
    std::vector<Group> redo_;
};

// One per thread: a thread working on a scene of its own has its own undo.
extern thread_local Hold theHold;
