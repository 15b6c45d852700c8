/*
 * Keeps named selection sets in two parallel vectors paired by index, found by linear search on
 * the exact name.
 */
#include "host/MeshSelect.h"

BitArray* GenericNamedSelSetList::GetSet(const std::string& name) {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name)
            return &sets_[i];
    return nullptr;
}

// An existing name has its set replaced, so names stay unique.
void GenericNamedSelSetList::AppendSet(const BitArray& set, const std::string& name) {
    if (BitArray* existing = GetSet(name)) {
        *existing = set;
        return;
    }
    names_.push_back(name);
    sets_.push_back(set);
}

bool GenericNamedSelSetList::RemoveSet(const std::string& name) {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) {
            // Erase the same index from both, or later names would pair with wrong sets.
            names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
            sets_.erase(sets_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}
