// Note tracks: timed text notes attached to an animatable.
#pragma once

#include "host/MaxTypes.h"

#include <vector>

class NoteKey {
public:
    NoteKey(TimeValue t, const char* text, DWORD flags = 0) : time(t), note(text), flags(flags) {}
    TimeValue time;
    TSTR note;
    DWORD flags;
};

class NoteTrack {
public:
    virtual ~NoteTrack() = default;
    virtual NoteTrack* Copy() const { return new NoteTrack(*this); }

    int NumKeys() const { return static_cast<int>(keys.size()); }
    // Keeps the keys sorted by time; equal times keep insertion order.
    void AddNewKey(TimeValue t, const char* text, DWORD flags = 0);
    // Removes every key (the note-track form of DeleteKeys).
    void DeleteKeys() { keys.clear(); }
    void DeleteKeyByIndex(int i);

    std::vector<NoteKey> keys;
};

class DefNoteTrack : public NoteTrack {
public:
    NoteTrack* Copy() const override { return new DefNoteTrack(*this); }
};

NoteTrack* NewDefaultNoteTrack();
