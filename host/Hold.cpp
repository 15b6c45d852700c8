/*
 * Gathers restore records into one open group per thread and keeps accepted groups on two stacks.
 * nesting_ counts open Begin calls and suspend_ blocks recording; Put keeps a record only when the
 * first is above zero and the second is zero. Undo and Redo refuse to run while a group is open.
 */
#include "host/Hold.h"

thread_local Hold theHold;

Hold::Hold() = default;
Hold::~Hold() = default;

void Hold::Begin() { ++nesting_; }

int Hold::Holding() const { return nesting_ > 0 && suspend_ == 0; }

void Hold::Put(RestoreObj* rob) {
    if (!rob)
        return;
    if (!Holding()) {
        delete rob;
        return;
    }
    open_.emplace_back(rob);
}

void Hold::Accept(const char* name) {
    if (nesting_ == 0)
        return;
    // Only the outermost Accept closes the group: after two Begins the first Accept takes nesting_
    // from 2 to 1 and its name is dropped.
    if (--nesting_ > 0)
        return;
    if (open_.empty())
        return;
    Group g;
    g.name = name ? name : "";
    g.records = std::move(open_);
    open_.clear();
    // nesting_ is already 0 here, so a record put from EndHold is deleted.
    for (auto& r : g.records)
        r->EndHold();
    undo_.push_back(std::move(g));
    redo_.clear();
}

void Hold::Restore() {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        (*it)->Restore(FALSE);
}

void Hold::Release() { open_.clear(); }

void Hold::Cancel() {
    if (nesting_ == 0)
        return;
    Restore();
    open_.clear();
    nesting_ = 0;
}

BOOL Hold::Undo() {
    if (undo_.empty() || nesting_ > 0)
        return FALSE;
    Group g = std::move(undo_.back());
    undo_.pop_back();
    ++suspend_; // nothing the records do is itself recorded
    for (auto it = g.records.rbegin(); it != g.records.rend(); ++it)
        (*it)->Restore(TRUE);
    --suspend_;
    redo_.push_back(std::move(g));
    return TRUE;
}

BOOL Hold::Redo() {
    if (redo_.empty() || nesting_ > 0)
        return FALSE;
    Group g = std::move(redo_.back());
    redo_.pop_back();
    ++suspend_;
    for (auto& r : g.records)
        r->Redo();
    --suspend_;
    undo_.push_back(std::move(g));
    return TRUE;
}

std::vector<std::string> Hold::UndoNames() const {
    std::vector<std::string> names;
    for (const auto& g : undo_)
        names.push_back(g.name);
    return names;
}

void Hold::Clear() {
    open_.clear();
    undo_.clear();
    redo_.clear();
    nesting_ = 0;
    suspend_ = 0;
}
