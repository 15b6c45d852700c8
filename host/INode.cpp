/*
 * Implements a scene node in three parts: its references, its place in the hierarchy with the
 * transforms that follow from it, and its user properties. World transforms are not stored but
 * multiplied up the parent chain on demand, so moving a node moves its subtree without touching
 * it. AttachChild maintains the parent and child links and refuses cycles, which the upward walks
 * rely on. User properties live in one text buffer of "key = value" lines that is parsed again on
 * each access; the typed getters and setters go through the string ones.
 */
#include "host/INode.h"

#include "host/Material.h"
#include "host/Scene.h"
#include "format/NoCase.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <unordered_set>

INode::INode(Scene* scene) : scene_(scene) {
    // Nodes belong to their scene, never to the reference graph.
    SetAFlag(A_LOCK_TARGET);
    // A new node starts with a matrix controller in slot 0, so it can be placed at once.
    ReplaceReference(0, NewDefaultMatrix3Controller());
}

// The references are dropped here because virtual calls still reach INode's GetReference and
// SetReference; in a base class destructor they no longer would.
INode::~INode() { DeleteAllRefsFromMe(); }

void INode::DeleteThis() {
    // A node its scene owns must go through the scene, which holds it; a plain delete is only for
    // a node that no scene owns.
    if (scene_ && scene_->Owns(this))
        scene_->DeleteNode(this);
    else
        delete this;
}

// The slot numbers are shared with SetReference, SubAnimName and the ReplaceReference calls below:
// 0 transform, 1 object, 2 material. Change them together.
RefTargetHandle INode::GetReference(int i) {
    switch (i) {
    case 0:
        return tm_;
    case 1:
        return obj_;
    case 2:
        return mtl_;
    default:
        return nullptr;
    }
}

// Only stores the pointer. A target of the wrong kind fails the cast and leaves the slot null,
// which is why the users of these members test them first.
void INode::SetReference(int i, RefTargetHandle rtarg) {
    switch (i) {
    case 0:
        tm_ = dynamic_cast<Control*>(rtarg);
        break;
    case 1:
        obj_ = dynamic_cast<Object*>(rtarg);
        break;
    case 2:
        mtl_ = dynamic_cast<Mtl*>(rtarg);
        break;
    default:
        break;
    }
}

TSTR INode::SubAnimName(int i) {
    switch (i) {
    case 0:
        return TSTR("Transform");
    case 1:
        return TSTR("Object");
    case 2:
        return TSTR("Material");
    default:
        return TSTR();
    }
}

BOOL INode::IsRootNode() const { return scene_ && scene_->GetRootNode() == this ? TRUE : FALSE; }

INode* INode::GetChildNode(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= children_.size())
        return nullptr;
    return children_[static_cast<std::size_t>(i)];
}

// Counts the node itself as well as its parents; a null argument gives false.
bool INode::IsAncestorOrSelf(const INode* node) const {
    for (const INode* n = this; n; n = n->parent_)
        if (n == node)
            return true;
    return false;
}

namespace {
// Whether `node` lies in the subtree of `top` (itself included). Walks up
// from `node` and through the subtree of `top` in turns and stops when
// either walk ends, so the cost is that of the shorter one (attaching a new
// leaf under a very deep chain stays cheap, and so does attaching a large
// subtree near the root).
bool InSubtree(const INode* node, const INode* top) {
    // One step up and one node down per turn. For a new leaf attached under a chain of 10000
    // nodes, the first turn pops the leaf, finds no children and returns false after a single step
    // up.
    const INode* up = node;
    std::vector<const INode*> down{top};
    while (true) {
        if (up) {
            if (up == top)
                return true;
            up = up->GetParentNode();
        } else {
            // The walk passed the topmost parent without meeting `top`, so `node` cannot lie below
            // it.
            return false;
        }
        if (!down.empty()) {
            const INode* d = down.back();
            down.pop_back();
            if (d == node)
                return true;
            for (int i = 0; i < d->NumberOfChildren(); ++i)
                down.push_back(d->GetChildNode(i));
            if (down.empty())
                return false; // the whole subtree seen
        }
    }
}
} // namespace

void INode::AttachChild(INode* child, int keepTM) {
    if (!child || child == this || child->IsRootNode())
        return;
    // A child that already has this node in its subtree would close a loop, and GetNodeTM would
    // then never end.
    if (child->scene_ != scene_ || InSubtree(this, child))
        return;
    // Must be read before the links change, since it depends on the old parent.
    Matrix3 world = keepTM ? child->GetNodeTM(0) : Matrix3();
    // Leaving the old parent first keeps a node in one child list only. Attaching a child to the
    // parent it already has moves it to the end of that list.
    if (child->parent_) {
        auto& sib = child->parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), child), sib.end());
    }
    child->parent_ = this;
    children_.push_back(child);
    // SetNodeTM solves for the local transform against the current parent, so the parent must be
    // set by now. A child at world x = 10 put under a parent at x = 4 gets local x = 6.
    if (keepTM)
        child->SetNodeTM(0, world);
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

// A detached node becomes a child of the scene's root instead of losing its parent. The root
// itself and a node without a scene stay as they are.
void INode::Detach(TimeValue t, int keepTM) {
    if (scene_ && !IsRootNode())
        scene_->GetRootNode()->AttachChild(this, keepTM);
}

// Relative to the parent. A PRSControl builds its matrix directly, other controllers are asked
// through GetValue, and a node without a controller yields the identity.
Matrix3 INode::GetLocalTM(TimeValue t) {
    Matrix3 m;
    if (auto* prs = dynamic_cast<PRSControl*>(tm_))
        return prs->LocalMatrix(t);
    if (tm_) {
        Interval valid = FOREVER;
        tm_->GetValue(t, &m, valid, CTRL_ABSOLUTE);
    }
    return m;
}

// Returns false and leaves `local` untouched until a pose has been set.
bool INode::GetSkinPose(Matrix3& local) const {
    if (!hasSkinPose_)
        return false;
    local = skinPose_;
    return true;
}

void INode::SetSkinPose(const Matrix3& local) {
    skinPose_ = local;
    hasSkinPose_ = true;
}

Matrix3 INode::GetParentTM(TimeValue t) { return parent_ ? parent_->GetNodeTM(t) : Matrix3(); }

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) {
    if (valid)
        *valid = FOREVER;
    // Up the chain without recursion (a hierarchy read from a file can be
    // very deep; AttachChild refuses cycles).
    Matrix3 m;
    // With row vectors the node's own transform comes first and each parent multiplies on the
    // right: local x = 2 under a parent at x = 5 gives world x = 7. The root ends the walk, so its
    // own transform never counts.
    for (INode* n = this; n && !n->IsRootNode(); n = n->parent_)
        m = m * n->GetLocalTM(t);
    return m;
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm) {
    if (IsRootNode() || !tm_)
        return;
    // World is local times parent, so local is world times the inverse of the parent. The children
    // keep their local transforms and move along.
    Matrix3 local = tm * GetParentTM(t).Inverse();
    tm_->SetValue(t, &local, 1, CTRL_ABSOLUTE);
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

// Scale applies first, then rotation; the position is added last, so neither of them changes it.
// With scale 2, no rotation and position (1, 0, 0), the point (3, 0, 0) lands at (7, 0, 0).
Matrix3 INode::GetObjOffsetTM() const {
    Matrix3 m = ScaleValueMatrix(offsetScale_);
    Matrix3 r = offsetRot_.MakeMatrix();
    m = m * r;
    m.SetTrans(m.GetTrans() + offsetPos_);
    return m;
}

// The offset moves only the object's geometry. Children do not inherit it, because GetNodeTM
// leaves it out.
Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) { return GetObjOffsetTM() * GetNodeTM(t, valid); }

// Refuses null and controllers of another super class, so the node keeps the controller it has.
BOOL INode::SetTMController(Control* c) {
    if (!c || c->SuperClassID() != CTRL_MATRIX3_CLASS_ID)
        return FALSE;
    ReplaceReference(0, c);
    return TRUE;
}

void INode::DeleteKeys(DWORD flags) {
    if (tm_)
        tm_->DeleteKeys(flags);
}

// The reference is replaced before the message goes out, so a dependent that reacts to it already
// finds the new object.
void INode::SetObjectRef(Object* obj) {
    ReplaceReference(1, obj);
    NotifyDependents(FOREVER, PART_OBJECT_TYPE, REFMSG_CHANGE);
}

ObjectState INode::EvalWorldState(TimeValue t, BOOL evalHidden) {
    if (!obj_)
        return ObjectState();
    // A derived object is evaluated with this node passed along, while a plain object needs only
    // the time. A node without an object gives an empty state.
    if (auto* d = dynamic_cast<IDerivedObject*>(obj_))
        return d->Evaluate(t, this);
    return obj_->Eval(t);
}

void INode::SetMtl(Mtl* m) {
    ReplaceReference(2, m);
    NotifyDependents(FOREVER, PART_MTL, REFMSG_CHANGE);
}

int INode::Selected() const { return scene_ && scene_->IsSelected(this) ? 1 : 0; }

// ---- user properties ----

namespace {
// The result points into the caller's text and lives no longer than it does. Text of blanks only
// gives an empty view.
std::string_view TrimView(std::string_view s) {
    std::size_t a = 0, b = s.size();
    // The cast matters: std::isspace is undefined for negative values, which bytes above 127 can
    // be where char is signed.
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

// Calls f(begin, end) for each line of `buf` (end before its line break:
// "\n", "\r" or "\r\n"; a last line without one counts, an empty buffer is
// one empty line) until f returns true. Scanned by hand: find_first_of
// would test each character against a set.
template <class F>
void ForEachLine(const std::string& buf, F&& f) {
    std::size_t pos = 0;
    // The "<=" makes the text after a final line break count as a line, and an empty buffer too.
    // "a\r\nb" gives (0, 1) and (3, 4); "a\r\n" gives (0, 1) and the empty line (3, 3).
    while (pos <= buf.size()) {
        std::size_t end = pos;
        while (end < buf.size() && buf[end] != '\r' && buf[end] != '\n')
            ++end;
        if (f(pos, end) || end == buf.size())
            return;
        pos = end + 1;
        if (buf[end] == '\r' && pos < buf.size() && buf[pos] == '\n')
            ++pos;
    }
}

struct PropLine {
    std::size_t begin = 0; // start of the line
    std::size_t end = 0;   // end of the line (before its line break)
    // Key and value are trimmed copies and stay valid when the buffer changes, but the offsets
    // above do not.
    std::string key;
    std::string value;
    // Tells "flag" from "flag =", which both have an empty value.
    bool hasEquals = false;
};

// Returns an entry for every line, blank ones included, so an index in the result is a line number
// in the buffer.
std::vector<PropLine> SplitProps(const std::string& buf) {
    std::vector<PropLine> lines;
    ForEachLine(buf, [&](std::size_t begin, std::size_t end) {
        PropLine line;
        line.begin = begin;
        line.end = end;
        const std::string_view text(buf.data() + begin, end - begin);
        // Only the first "=" separates, so "a = b = c" has the key "a" and the value "b = c".
        const std::size_t eq = text.find('=');
        if (eq != std::string_view::npos) {
            line.hasEquals = true;
            line.key = TrimView(text.substr(0, eq));
            line.value = TrimView(text.substr(eq + 1));
        } else {
            line.key = TrimView(text);
        }
        lines.push_back(std::move(line));
        return false;
    });
    return lines;
}

// The first line whose key is `key` (case-insensitive), read in place (a
// lookup copies no line of the buffer): its value (empty for a line without
// "="), its key as the buffer spells it and where the line starts and ends.
struct PropView {
    std::string_view key, value;
    std::size_t begin = 0, end = 0;
};
// `value` and the views in `line` point into `buf` and must be used or copied before it changes.
// Nothing is written to them when the key is not found, and an empty key is never found.
bool FindPropValue(const std::string& buf, const std::string& key, std::string_view& value, PropView* line = nullptr) {
    const std::string_view k = TrimView(key);
    if (k.empty())
        return false;
    bool found = false;
    ForEachLine(buf, [&](std::size_t begin, std::size_t end) {
        const std::string_view text(buf.data() + begin, end - begin);
        const std::size_t eq = text.find('=');
        const std::string_view lineKey = TrimView(eq == std::string_view::npos ? text : text.substr(0, eq));
        if (lineKey.empty() || !tarnwick::EqualNoCase(lineKey, k))
            return false;
        value = eq == std::string_view::npos ? std::string_view() : TrimView(text.substr(eq + 1));
        if (line)
            *line = {lineKey, value, begin, end};
        found = true;
        return true;
    });
    return found;
}

// A line break inside a key or value would start a new line when the buffer is read back, so each
// break character becomes a space.
std::string OneLine(std::string s) {
    for (auto& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}
} // namespace

// A line without "=" counts as well.
BOOL INode::UserPropExists(const TSTR& key) const {
    std::string_view value;
    return FindPropValue(userProps_, key.str(), value) ? TRUE : FALSE;
}

BOOL INode::GetUserPropString(const TSTR& key, TSTR& value) const {
    std::string_view found;
    if (!FindPropValue(userProps_, key.str(), found))
        return FALSE;
    value = std::string(found);
    return TRUE;
}

// Reads the number at the start of the text and ignores what follows: "12abc" gives 12. Without
// one it returns FALSE and `value` keeps what it held.
BOOL INode::GetUserPropInt(const TSTR& key, int& value) const {
    TSTR s;
    if (!GetUserPropString(key, s))
        return FALSE;
    const char* p = s.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return FALSE;
    // Values outside the int range are clamped, not wrapped: "3000000000" gives 2147483647.
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    value = static_cast<int>(v);
    return TRUE;
}

// Like the int version it takes a leading number, so "2.5 cm" gives 2.5.
BOOL INode::GetUserPropFloat(const TSTR& key, float& value) const {
    TSTR s;
    if (!GetUserPropString(key, s))
        return FALSE;
    const char* p = s.c_str();
    char* end = nullptr;
    float v = std::strtof(p, &end);
    if (end == p)
        return FALSE;
    value = v;
    return TRUE;
}

// The return value says whether a boolean could be read, the parameter which one. Words are tried
// first, in any case, then a number: "off" and "0" give FALSE, "7" gives TRUE, and "maybe" fails.
BOOL INode::GetUserPropBool(const TSTR& key, BOOL& value) const {
    TSTR s;
    if (!GetUserPropString(key, s))
        return FALSE;
    const std::string v = tarnwick::Lower(s.str());
    if (v == "true" || v == "yes" || v == "on") {
        value = TRUE;
        return TRUE;
    }
    if (v == "false" || v == "no" || v == "off") {
        value = FALSE;
        return TRUE;
    }
    int i = 0;
    if (!GetUserPropInt(key, i))
        return FALSE;
    value = i != 0 ? TRUE : FALSE;
    return TRUE;
}

void INode::SetUserPropString(const TSTR& key, const TSTR& value) {
    std::string k = OneLine(Trim(key.str()));
    // A key cannot hold "=" (it would end the key when read back).
    std::replace(k.begin(), k.end(), '=', '_');
    if (k.empty())
        return;
    std::string v = OneLine(value.str());
    std::string line = k + " = " + v;
    std::string_view old;
    // The views in `l` point into userProps_, so the new line is built as a separate string before
    // the replacement starts. The line break lies outside the replaced range and survives.
    if (PropView l; FindPropValue(userProps_, k, old, &l)) {
        // The key keeps the spelling it already has.
        userProps_.replace(l.begin, l.end - l.begin, std::string(l.key) + " = " + v);
        return;
    }
    // Adds a break only where the last line lacks one: "a = 1" becomes "a = 1\r\nb = 2".
    if (!userProps_.empty() && userProps_.back() != '\n' && userProps_.back() != '\r')
        userProps_ += "\r\n";
    userProps_ += line;
}

// Has the effect of calling SetUserPropString for each pair in turn, but parses and rebuilds the
// buffer once instead of once per pair.
void INode::SetUserPropStrings(const std::vector<std::pair<std::string, std::string>>& props) {
    const std::vector<PropLine> lines = SplitProps(userProps_);
    // Where each key lives: a line of the buffer (its first), or a line to
    // append (>= lines.size()).
    std::unordered_map<std::string, std::size_t> where;
    // emplace keeps the first entry for a key, the same line that FindPropValue would pick.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].key.empty())
            where.emplace(tarnwick::Lower(lines[i].key), i);
    std::vector<std::optional<std::string>> replaced(lines.size());
    std::vector<std::pair<std::string, std::string>> appended;
    for (const auto& [key, value] : props) {
        std::string k = OneLine(Trim(key));
        std::replace(k.begin(), k.end(), '=', '_');
        if (k.empty())
            continue;
        std::string v = OneLine(value);
        // Numbers past the buffer's lines stand for appended entries. With 3 lines the first new
        // key gets 3 and the second 4, which is found again at appended[4 - 3]. A key repeated in
        // `props` keeps its first spelling and takes its last value.
        auto [it, added] = where.emplace(tarnwick::Lower(k), lines.size() + appended.size());
        if (added)
            appended.emplace_back(std::move(k), std::move(v));
        else if (it->second < lines.size())
            replaced[it->second] = std::move(v);
        else
            appended[it->second - lines.size()].second = std::move(v);
    }
    std::string out;
    out.reserve(userProps_.size());
    std::size_t copied = 0;
    // Copies the untouched stretches as they are and swaps in the changed lines. For "a = 1\r\nb =
    // 2" with a set to 5, it writes "a = 5", sets `copied` to 5, and the rest follows from the
    // line break on.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (replaced[i]) {
            // The key keeps the spelling it already has.
            out.append(userProps_, copied, lines[i].begin - copied);
            out += lines[i].key + " = " + *replaced[i];
            copied = lines[i].end;
        }
    out.append(userProps_, copied, std::string::npos);
    for (const auto& [k, v] : appended) {
        if (!out.empty() && out.back() != '\n' && out.back() != '\r')
            out += "\r\n";
        out += k + " = " + v;
    }
    // Stored only now, because the offsets in `lines` refer to the old buffer.
    userProps_ = std::move(out);
}

void INode::SetUserPropInt(const TSTR& key, int value) { SetUserPropString(key, TSTR(std::to_string(value))); }

void INode::SetUserPropFloat(const TSTR& key, float value) {
    char buf[64];
    // Nine significant digits are enough to read the same float back: 0.1f is written as
    // 0.100000001.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(value));
    SetUserPropString(key, TSTR(buf));
}

void INode::SetUserPropBool(const TSTR& key, BOOL value) { SetUserPropString(key, TSTR(value ? "true" : "false")); }

// Lists keys in buffer order, each once and in its first spelling with "=". Lines without "=" are
// left out, although UserPropExists finds them.
std::vector<std::string> INode::UserPropKeys() const {
    std::vector<std::string> keys;
    std::unordered_set<std::string> seen;
    for (const auto& l : SplitProps(userProps_))
        if (!l.key.empty() && l.hasEquals && seen.insert(tarnwick::Lower(l.key)).second)
            keys.push_back(l.key);
    return keys;
}

// Returns the same keys as UserPropKeys, each with the value a lookup would give. For
// "size\r\nSize = 3" that is "Size" with an empty value, as the bare first line decides it.
std::vector<std::pair<std::string, std::string>> INode::UserProps() const {
    const std::vector<PropLine> lines = SplitProps(userProps_);
    // A key's value is that of its first line, with "=" or without (as
    // GetUserPropString finds it).
    std::unordered_map<std::string, const std::string*> first;
    for (const auto& l : lines)
        if (!l.key.empty())
            first.emplace(tarnwick::Lower(l.key), &l.value);
    std::vector<std::pair<std::string, std::string>> props;
    std::unordered_set<std::string> seen;
    for (const auto& l : lines)
        if (!l.key.empty() && l.hasEquals)
            if (std::string k = tarnwick::Lower(l.key); seen.insert(k).second)
                props.emplace_back(l.key, *first.at(k));
    return props;
}
