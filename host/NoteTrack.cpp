/*
 * Edits a sorted list of timed note keys and creates the default track.
 */
#include "host/NoteTrack.h"

#include <algorithm>

void NoteTrack::AddNewKey(TimeValue t, const char* text, DWORD flags) {
    // Times 0, 10, 20 plus a new 10 put it at index 2.
    auto at = std::upper_bound(keys.begin(), keys.end(), t, [](TimeValue v, const NoteKey& k) { return v < k.time; });
    keys.insert(at, NoteKey(t, text ? text : "", flags));
}

void NoteTrack::DeleteKeyByIndex(int i) {
    if (i >= 0 && static_cast<std::size_t>(i) < keys.size())
        keys.erase(keys.begin() + i);
}

NoteTrack* NewDefaultNoteTrack() { return new DefNoteTrack(); }
