/*
 * Walks two scenes in step and turns each mismatch it meets into a line of text of the form
 * "where: what". A Comparer first numbers the nodes of both hierarchies, then works through node
 * pairs from an explicit stack, and each pair leads on to its controllers, objects, modifiers,
 * meshes and materials. Items are matched by index, so an inserted element shifts those after it.
 * The comparison methods report through one list whose length limit also ends the longer loops
 * early. Class checks come before the casts, and node references are compared by number because
 * pointers from two scenes can't match.
 */
#include "host/SceneCompare.h"

#include "host/Controller.h"
#include "host/INode.h"
#include "host/Material.h"
#include "host/NoteTrack.h"
#include "host/Scene.h"
#include "host/Skin.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace {

// Holds the state of one comparison. The scenes are kept by reference and must outlive it, and
// their hierarchies must not change between construction and Run, since the node numbers are taken
// once in the constructor.
class Comparer {
public:
    // Both indexes must be filled before Run, because node references in parameter blocks, skin
    // bones and the selection can point at nodes the pair walk hasn't reached yet.
    Comparer(Scene& a, Scene& b, const SceneCompareOptions& o) : a_(a), b_(b), opt_(o) {
        IndexNodes(a.GetRootNode(), "", pathA_);
        IndexNodes(b.GetRootNode(), "", pathB_);
    }

    // Meant to be called once per Comparer: the result is moved out at the end. Nodes go first, so
    // their differences use up the limit before those of the animation range, selection or
    // library.
    std::vector<std::string> Run() {
        Nodes(a_.GetRootNode(), b_.GetRootNode(), "root");
        Interval ra = a_.GetAnimRange(), rb = b_.GetAnimRange();
        if (!(ra == rb))
            Diff("scene", "animation range " + std::to_string(ra.Start()) + ".." + std::to_string(ra.End()) +
                              " != " + std::to_string(rb.Start()) + ".." + std::to_string(rb.End()));
        if (opt_.compareSelection) {
            if (a_.SelectionCount() != b_.SelectionCount())
                Diff("scene", "selection count differs");
            // Selections are compared in order, so the same nodes selected in another order count
            // as different. When the counts differ, only the common leading part is compared.
            for (int i = 0; i < std::min(a_.SelectionCount(), b_.SelectionCount()); ++i)
                if (PathOf(a_.Selected(i), pathA_) != PathOf(b_.Selected(i), pathB_))
                    Diff("scene", "selected node " + std::to_string(i) + " differs");
        }
        if (opt_.compareMaterialLibrary) {
            auto& la = a_.GetMaterialLibrary();
            auto& lb = b_.GetMaterialLibrary();
            if (la.Count() != lb.Count())
                Diff("material library", "count " + std::to_string(la.Count()) + " != " + std::to_string(lb.Count()));
            // Library entries are paired by index, not by name, so a material inserted at the
            // front makes the later pairs differ too.
            for (int i = 0; i < std::min(la.Count(), lb.Count()); ++i)
                MtlBases(la[i], lb[i], "material library [" + std::to_string(i) + "]");
        }
        // out_ is a member, not a local, so without std::move the whole list would be copied.
        return std::move(out_);
    }

private:
    // -- helpers --
    bool Full() const { return opt_.maxDifferences && out_.size() >= opt_.maxDifferences; }
    void Diff(const std::string& where, const std::string& what) {
        if (!Full())
            out_.push_back(where + ": " + what);
    }
    // The tolerance is absolute, not relative: with 0.001, 1.0 and 1.0005 are equal, and so are
    // 0.0001 and 0.0009. NaN is settled first because each comparison with it is false.
    bool FEq(float x, float y) const {
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        // The test for equality is needed besides the tolerance: two equal infinities subtract to
        // NaN, which would fail the second test.
        return x == y || std::fabs(x - y) <= opt_.tolerance;
    }
    // Nine significant digits tell any two different floats apart, so a mismatch never prints as
    // two identical numbers, even with a tolerance of 0. The longest result, with sign, point and
    // exponent, is well under 32 characters.
    static std::string F(float v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
        return buf;
    }
    static std::string P(const Point3& p) { return "(" + F(p.x) + ", " + F(p.y) + ", " + F(p.z) + ")"; }
    static std::string Q(const Quat& q) { return "(" + F(q.x) + ", " + F(q.y) + ", " + F(q.z) + ", " + F(q.w) + ")"; }
    bool PEq(const Point3& a, const Point3& b) const { return FEq(a.x, b.x) && FEq(a.y, b.y) && FEq(a.z, b.z); }
    // Compares component by component, so a quaternion and its negation count as different
    // although they describe the same rotation.
    bool QEq(const Quat& a, const Quat& b) const {
        return FEq(a.x, b.x) && FEq(a.y, b.y) && FEq(a.z, b.z) && FEq(a.w, b.w);
    }
    void Float(const std::string& where, const char* what, float x, float y) {
        if (!FEq(x, y))
            Diff(where, std::string(what) + " " + F(x) + " != " + F(y));
    }
    // Takes long long so that counts, flags, booleans and 32-bit unsigned values such as colours
    // fit without loss, whatever type the caller has.
    void Int(const std::string& where, const char* what, long long x, long long y) {
        if (x != y)
            Diff(where, std::string(what) + " " + std::to_string(x) + " != " + std::to_string(y));
    }
    void Str(const std::string& where, const char* what, const std::string& x, const std::string& y) {
        if (x != y)
            Diff(where, std::string(what) + " \"" + x + "\" != \"" + y + "\"");
    }
    void Point(const std::string& where, const char* what, const Point3& x, const Point3& y) {
        if (!PEq(x, y))
            Diff(where, std::string(what) + " " + P(x) + " != " + P(y));
    }
    // Stops at the first row that differs, so one matrix adds at most one line. If rows 1 and 3
    // both differ, only row 1 is named.
    void Matrix(const std::string& where, const char* what, const Matrix3& x, const Matrix3& y) {
        for (int r = 0; r < 4; ++r)
            if (!PEq(x[r], y[r])) {
                Diff(where, std::string(what) + " row " + std::to_string(r) + " " + P(x[r]) + " != " + P(y[r]));
                return;
            }
    }
    // Gives a readable class for messages, with "none" for null, so SameClass can print a pair in
    // which one side is absent. Three values of eight hex digits make 35 characters, which fits
    // the buffer.
    static std::string ClassText(Animatable* a) {
        if (!a)
            return "none";
        char buf[64];
        Class_ID c = a->ClassID();
        std::snprintf(buf, sizeof buf, "0x%x:(0x%x, 0x%x)", a->SuperClassID(), c.PartA(), c.PartB());
        return buf;
    }
    // Gate for the typed comparisons. True means both pointers are set and have equal super-class
    // and class ids. Callers rely on that when they test only x with dynamic_cast and then use
    // static_cast on y. False covers two cases: both null, which is no difference, and a mismatch,
    // which has already been reported here. Callers simply return on false and add no line of
    // their own.
    bool SameClass(Animatable* x, Animatable* y, const std::string& where, const char* what) {
        if (!x && !y)
            return false;
        if (!x || !y || x->SuperClassID() != y->SuperClassID() || x->ClassID() != y->ClassID()) {
            Diff(where, std::string(what) + " class " + ClassText(x) + " != " + ClassText(y));
            return false;
        }
        return true;
    }

    // Nodes are named by their place in a depth-first walk ("#0" is the
    // root), the same for both scenes when their hierarchies agree. (A full
    // path per node would cost the square of the depth.)
    static void IndexNodes(INode* root, const std::string&, std::map<const INode*, std::string>& out) {
        // An explicit stack keeps deep hierarchies from exhausting the call stack. The root must
        // not be null, as it is dereferenced at once.
        std::vector<INode*> stack{root};
        std::size_t order = 0;
        while (!stack.empty()) {
            INode* n = stack.back();
            stack.pop_back();
            out[n] = "#" + std::to_string(order++);
            // Pushed last to first so that the first child is popped first. For a root with
            // children A and B, where A has a child C, the numbers are root #0, A #1, C #2, B #3.
            for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
                stack.push_back(n->GetChildNode(i));
        }
    }
    // Turns a node pointer into text that can be compared across scenes. The index passed in must
    // belong to the same scene as the node. Null and unindexed nodes get fixed words, so two null
    // references are equal, and so are two references that both lead outside their scenes.
    static std::string PathOf(const INode* n, const std::map<const INode*, std::string>& idx) {
        if (!n)
            return "none";
        auto it = idx.find(n);
        return it == idx.end() ? "outside the scene" : it->second;
    }

    // -- nodes --
    void Node(INode* x, INode* y, const std::string& where) {
        if (Full())
            return;
        Str(where, "name", x->GetName(), y->GetName());
        // Only x is asked, since the walk starts with the two roots and pairs children with
        // children. For the root, just the name, note tracks and children are compared.
        if (!x->IsRootNode()) {
            // Transforms are sampled at time 0 only. Differences at other times show up through
            // the controller's keys instead.
            Matrix(where, "local transform", x->GetLocalTM(0), y->GetLocalTM(0));
            Point(where, "object offset position", x->GetObjOffsetPos(), y->GetObjOffsetPos());
            if (!QEq(x->GetObjOffsetRot(), y->GetObjOffsetRot()))
                Diff(where, "object offset rotation " + Q(x->GetObjOffsetRot()) + " != " + Q(y->GetObjOffsetRot()));
            Point(where, "object offset scale", x->GetObjOffsetScale().s, y->GetObjOffsetScale().s);
            Str(where, "user properties", x->GetUserPropBuffer().str(), y->GetUserPropBuffer().str());
            Int(where, "hidden", x->IsHidden(), y->IsHidden());
            Int(where, "renderable", x->Renderable(), y->Renderable());
            Int(where, "see-through", x->GetXRayMtl(), y->GetXRayMtl());
            Int(where, "box mode", x->GetBoxMode(), y->GetBoxMode());
            Int(where, "ignore extents", x->GetIgnoreExtents(), y->GetIgnoreExtents());
            Int(where, "bone display", x->GetBoneVis(), y->GetBoneVis());
            Int(where, "bone as line", x->GetBoneAsLine(), y->GetBoneAsLine());
            Int(where, "bone on", x->GetBoneNodeOnOff(), y->GetBoneNodeOnOff());
            Int(where, "vertex-colour display", x->GetCVertMode(), y->GetCVertMode());
            Int(where, "shaded vertex colours", x->GetShadeCVerts(), y->GetShadeCVerts());
            Int(where, "wire colour", x->GetWireColor(), y->GetWireColor());
            Controller(x->GetTMController(), y->GetTMController(), where + ": transform");
            Objects(x->GetObjectRef(), y->GetObjectRef(), where + ": object");
            MtlBases(x->GetMtl(), y->GetMtl(), where + ": material");
        }
        NoteTracks(x, y, where);
        Int(where, "children", x->NumberOfChildren(), y->NumberOfChildren());
        // Queued in reverse, so that the stack yields the first child first and the report follows
        // depth-first order. With 3 children against 2, pairs 1 and 0 are queued, and the third
        // child shows only in the count line above.
        for (int i = std::min(x->NumberOfChildren(), y->NumberOfChildren()) - 1; i >= 0; --i) {
            INode* cx = x->GetChildNode(i);
            // The label starts afresh from the node's own name and number instead of extending the
            // parent's label, so its length doesn't grow with depth. The name and number come from
            // the first scene; the number tells apart nodes that share a name.
            pending_.push_back(
                {cx, y->GetChildNode(i), "node '" + std::string(cx->GetName()) + "' (" + PathOf(cx, pathA_) + ")"});
        }
    }
    // Node pairs still to compare (an explicit stack: hierarchies can be deep).
    struct Pending {
        INode* x;
        INode* y;
        std::string where;
    };
    std::vector<Pending> pending_;
    // Drives the hierarchy walk. At the limit it stops with pairs still in pending_, which are
    // then abandoned.
    void Nodes(INode* x, INode* y, const std::string& where) {
        pending_.push_back({x, y, where});
        while (!pending_.empty() && !Full()) {
            // The pair is moved out and popped before Node runs, because Node pushes children onto
            // the same vector. A reference to the back element would be left dangling if the
            // vector grew.
            Pending p = std::move(pending_.back());
            pending_.pop_back();
            Node(p.x, p.y, p.where);
        }
    }

    // Works for anything that is Animatable; nodes, controllers and objects are passed in here.
    // Both pointers must be set, which the callers ensure through SameClass or the node pairing.
    // Tracks and keys are paired by index, so a key added at the start shifts each later pair.
    void NoteTracks(Animatable* x, Animatable* y, const std::string& where) {
        Int(where, "note tracks", x->NumNoteTracks(), y->NumNoteTracks());
        for (int i = 0; i < std::min(x->NumNoteTracks(), y->NumNoteTracks()); ++i) {
            NoteTrack* a = x->GetNoteTrack(i);
            NoteTrack* b = y->GetNoteTrack(i);
            std::string w = where + ": note track " + std::to_string(i);
            Int(w, "keys", a->NumKeys(), b->NumKeys());
            for (int k = 0; k < std::min(a->NumKeys(), b->NumKeys()); ++k) {
                Int(w, "key time", a->keys[static_cast<std::size_t>(k)].time,
                    b->keys[static_cast<std::size_t>(k)].time);
                Str(w, "key note", a->keys[static_cast<std::size_t>(k)].note.str(),
                    b->keys[static_cast<std::size_t>(k)].note.str());
            }
        }
    }

    // -- controllers --
    template <class C, class F>
    void Keys(C* x, C* y, const std::string& where, F each) {
        Int(where, "keys", static_cast<long long>(x->keys.size()), static_cast<long long>(y->keys.size()));
        for (std::size_t k = 0; k < std::min(x->keys.size(), y->keys.size()); ++k) {
            std::string w = where + ": key " + std::to_string(k);
            Int(w, "time", x->keys[k].time, y->keys[k].time);
            Int(w, "flags", x->keys[k].flags, y->keys[k].flags);
            each(x->keys[k], y->keys[k], w);
        }
    }

    // Compares a controller and, for the compound kinds, those below it by recursion. A type that
    // no branch recognises is still compared by class id and note tracks. The constant value is
    // compared even when there are keys.
    void Controller(Control* x, Control* y, const std::string& where) {
        if (Full() || !SameClass(x, y, where, "controller"))
            return;
        NoteTracks(x, y, where);
        // Only x is tested at run time. The static_cast of y in each branch depends on SameClass
        // having found equal class ids, so that check must stay ahead of this chain.
        if (auto* a = dynamic_cast<BezierFloatControl*>(x)) {
            auto* b = static_cast<BezierFloatControl*>(y);
            Float(where, "value", a->value, b->value);
            Keys(a, b, where, [&](const IBezFloatKey& p, const IBezFloatKey& q, const std::string& w) {
                Float(w, "value", p.val, q.val);
                Float(w, "in tangent", p.intan, q.intan);
                Float(w, "out tangent", p.outtan, q.outtan);
                Float(w, "in length", p.inLength, q.inLength);
                Float(w, "out length", p.outLength, q.outLength);
            });
        } else if (auto* a = dynamic_cast<BezierPositionControl*>(x)) {
            auto* b = static_cast<BezierPositionControl*>(y);
            Point(where, "value", a->value, b->value);
            Keys(a, b, where, [&](const IBezPoint3Key& p, const IBezPoint3Key& q, const std::string& w) {
                Point(w, "value", p.val, q.val);
                Point(w, "in tangent", p.intan, q.intan);
                Point(w, "out tangent", p.outtan, q.outtan);
                Point(w, "in length", p.inLength, q.inLength);
                Point(w, "out length", p.outLength, q.outLength);
            });
        } else if (auto* a = dynamic_cast<QuatRotationControl*>(x)) {
            auto* b = static_cast<QuatRotationControl*>(y);
            if (!QEq(a->value, b->value))
                Diff(where, "value " + Q(a->value) + " != " + Q(b->value));
            Keys(a, b, where, [&](const IBezQuatKey& p, const IBezQuatKey& q, const std::string& w) {
                if (!QEq(p.val, q.val))
                    Diff(w, "value " + Q(p.val) + " != " + Q(q.val));
            });
        } else if (auto* a = dynamic_cast<BezierScaleControl*>(x)) {
            auto* b = static_cast<BezierScaleControl*>(y);
            Point(where, "value", a->value.s, b->value.s);
            if (!QEq(a->value.q, b->value.q))
                Diff(where, "scale axis " + Q(a->value.q) + " != " + Q(b->value.q));
            Keys(a, b, where, [&](const IBezScaleKey& p, const IBezScaleKey& q, const std::string& w) {
                Point(w, "value", p.val.s, q.val.s);
                if (!QEq(p.val.q, q.val.q))
                    Diff(w, "scale axis " + Q(p.val.q) + " != " + Q(q.val.q));
                Point(w, "in tangent", p.intan, q.intan);
                Point(w, "out tangent", p.outtan, q.outtan);
            });
        } else if (auto* a = dynamic_cast<PRSControl*>(x)) {
            Int(where, "inheritance", a->GetInheritanceFlags(), y->GetInheritanceFlags());
        }
        // Sub-controllers (XYZ, PRS).
        if (dynamic_cast<XYZControl*>(x) || dynamic_cast<PRSControl*>(x)) {
            // The count and names come from x alone, which relies on equal classes having the same
            // sub-controller layout. An empty slot stays null through dynamic_cast, and SameClass
            // then accepts it if both are empty or reports it if just one is.
            for (int i = 0; i < x->NumSubs(); ++i)
                Controller(dynamic_cast<Control*>(x->SubAnim(i)), dynamic_cast<Control*>(y->SubAnim(i)),
                           where + ": " + x->SubAnimName(i).str());
        }
    }

    // -- parameter blocks --
    void Block(IParamBlock2* x, IParamBlock2* y, const std::string& where) {
        if (!x && !y)
            return;
        if (!x || !y) {
            Diff(where, "parameter block missing on one side");
            return;
        }
        // Descriptions are compared by address, so both blocks must share one description object.
        // This is what makes it valid to walk x's parameter list and use its ids on y as well.
        if (x->GetDesc() != y->GetDesc()) {
            Diff(where, "parameter blocks of different descriptions");
            return;
        }
        for (int i = 0; i < x->NumParams(); ++i) {
            const ParamDef& d = x->GetDesc()->GetParamDef(i);
            std::string w = where + ": " + d.int_name;
            // The declared type picks the getter and the comparison: float kinds go through the
            // tolerance, text is compared exactly, and types not listed are compared as integers.
            // A new parameter type that isn't held as an integer needs its own case here.
            switch (d.type) {
            case TYPE_FLOAT:
            case TYPE_ANGLE:
            case TYPE_WORLD:
            case TYPE_PCNT_FRAC:
                Float(w, "value", x->StoredFloat(d.id), y->StoredFloat(d.id));
                break;
            case TYPE_STRING:
            case TYPE_FILENAME:
                Str(w, "value", x->StoredStr(d.id), y->StoredStr(d.id));
                break;
            case TYPE_POINT3:
                Point(w, "value", x->GetPoint3(d.id), y->GetPoint3(d.id));
                break;
            case TYPE_INODE:
                // Each side is looked up in its own index. A target at #4 in both scenes is equal
                // although the pointers differ, and a target at #4 against one at #5 is reported.
                Str(w, "node", PathOf(x->GetINode(d.id), pathA_), PathOf(y->GetINode(d.id), pathB_));
                break;
            default:
                Int(w, "value", x->StoredInt(d.id), y->StoredInt(d.id));
                break;
            }
        }
    }

    // -- objects --
    void Objects(Object* x, Object* y, const std::string& where) {
        if (Full() || !SameClass(x, y, where, "object"))
            return;
        NoteTracks(x, y, where);
        if (auto* a = dynamic_cast<TriObject*>(x)) {
            MeshDiff(a->mesh, static_cast<TriObject*>(y)->mesh, where + ": mesh");
        } else if (auto* a = dynamic_cast<IDerivedObject*>(x)) {
            auto* b = static_cast<IDerivedObject*>(y);
            Int(where, "modifiers", a->NumModifiers(), b->NumModifiers());
            for (int i = 0; i < std::min(a->NumModifiers(), b->NumModifiers()); ++i)
                ModifierDiff(a->GetModifier(i), b->GetModifier(i), a->GetModContext(i), b->GetModContext(i),
                             where + ": modifier " + std::to_string(i));
            Objects(a->GetObjRef(), b->GetObjRef(), where + ": base");
        } else {
            // Runs to the larger count so that a block held by one side alone still reaches Block,
            // which reports the null on the other side. GetParamBlock is therefore called with
            // indexes beyond the smaller object's own count.
            for (int i = 0; i < std::max(x->NumParamBlocks(), y->NumParamBlocks()); ++i)
                Block(x->GetParamBlock(i), y->GetParamBlock(i), where + ": parameters");
        }
    }

    // Compares the modifier's own settings first, then for a skin its bones, and last the
    // per-point weights. The weights live in the ModContext, not in the modifier, which is why
    // both contexts are passed along; either may be null.
    void ModifierDiff(Modifier* x, Modifier* y, ModContext* cx, ModContext* cy, const std::string& where) {
        if (!SameClass(x, y, where, "modifier"))
            return;
        Int(where, "enabled", x->IsEnabled(), y->IsEnabled());
        for (int i = 0; i < std::max(x->NumParamBlocks(), y->NumParamBlocks()); ++i)
            Block(x->GetParamBlock(i), y->GetParamBlock(i), where + ": parameters");
        auto* sa = dynamic_cast<SkinModifier*>(x);
        if (!sa)
            return;
        auto* sb = static_cast<SkinModifier*>(y);
        Int(where, "bones", sa->GetNumBones(), sb->GetNumBones());
        for (int i = 0; i < std::min(sa->GetNumBones(), sb->GetNumBones()); ++i) {
            std::string w = where + ": bone " + std::to_string(i);
            // Bones are matched by slot and identified by their node's walk number, so the same
            // bones listed in another order are reported.
            Str(w, "node", PathOf(sa->GetBone(i), pathA_), PathOf(sb->GetBone(i), pathB_));
            Matrix3 ma, mb;
            // The null test comes first so that an empty bone slot is never looked up. The
            // matrices are compared only when both lookups succeeded, since otherwise one of them
            // holds no bind matrix.
            bool ha = sa->GetBone(i) && sa->GetBoneInitTM(sa->GetBone(i), ma);
            bool hb = sb->GetBone(i) && sb->GetBoneInitTM(sb->GetBone(i), mb);
            if (ha && hb)
                Matrix(w, "bind matrix", ma, mb);
        }
        // A missing context and a context without skin data both end up as null here. If neither
        // side has weights, there is nothing more to compare.
        auto* da = cx ? dynamic_cast<SkinContextData*>(cx->localData) : nullptr;
        auto* db = cy ? dynamic_cast<SkinContextData*>(cy->localData) : nullptr;
        if (!da && !db)
            return;
        if (!da || !db) {
            Diff(where, "weights present on one side only");
            return;
        }
        Int(where, "weighted points", da->GetNumPoints(), db->GetNumPoints());
        if (da->hasBaseTM && db->hasBaseTM)
            Matrix(where, "skin base matrix", da->skinBaseTM, db->skinBaseTM);
        // The limit is tested for each point because a skin can have very many, and each pass
        // builds a label string even when nothing differs.
        for (int v = 0; v < std::min(da->GetNumPoints(), db->GetNumPoints()) && !Full(); ++v) {
            std::string w = where + ": point " + std::to_string(v);
            Int(w, "weights", da->GetNumAssignedBones(v), db->GetNumAssignedBones(v));
            // Influences are compared by slot, not matched by bone. A point with bones 0 and 1 at
            // 0.5 each, against the same bones stored as 1 and 0, gives two "bone" lines and no
            // "weight" line.
            for (int j = 0; j < std::min(da->GetNumAssignedBones(v), db->GetNumAssignedBones(v)); ++j) {
                Int(w, "bone", da->GetAssignedBone(v, j), db->GetAssignedBone(v, j));
                Float(w, "weight", da->GetBoneWeight(v, j), db->GetBoneWeight(v, j));
            }
        }
    }

    // Compares one map channel. Vertices go through the tolerance, whereas faces hold indexes and
    // must match exactly. A channel filled on one side only shows as differences in use or counts,
    // as the loops stop at the smaller size.
    void MapDiff(const MeshMap& x, const MeshMap& y, const std::string& where) {
        Int(where, "used", x.used, y.used);
        Int(where, "vertices", x.getNumVerts(), y.getNumVerts());
        Int(where, "faces", x.getNumFaces(), y.getNumFaces());
        for (int i = 0; i < std::min(x.getNumVerts(), y.getNumVerts()) && !Full(); ++i)
            if (!PEq(x.tv[static_cast<std::size_t>(i)], y.tv[static_cast<std::size_t>(i)]))
                Diff(where, "vertex " + std::to_string(i) + " " + P(x.tv[static_cast<std::size_t>(i)]) +
                                " != " + P(y.tv[static_cast<std::size_t>(i)]));
        for (int i = 0; i < std::min(x.getNumFaces(), y.getNumFaces()) && !Full(); ++i)
            if (!(x.tf[static_cast<std::size_t>(i)] == y.tf[static_cast<std::size_t>(i)]))
                Diff(where, "face " + std::to_string(i) + " differs");
    }

    // Compares two meshes element by element with no attempt to match shapes: the same surface
    // with its vertices in another order is reported as different. Both counts are reported before
    // the loops, which cover only the common part.
    void MeshDiff(Mesh& x, Mesh& y, const std::string& where) {
        Int(where, "vertices", x.getNumVerts(), y.getNumVerts());
        Int(where, "faces", x.getNumFaces(), y.getNumFaces());
        for (int i = 0; i < std::min(x.getNumVerts(), y.getNumVerts()) && !Full(); ++i)
            if (!PEq(x.verts[static_cast<std::size_t>(i)], y.verts[static_cast<std::size_t>(i)]))
                Diff(where, "vertex " + std::to_string(i) + " " + P(x.verts[static_cast<std::size_t>(i)]) +
                                " != " + P(y.verts[static_cast<std::size_t>(i)]));
        for (int i = 0; i < std::min(x.getNumFaces(), y.getNumFaces()) && !Full(); ++i) {
            const Face& a = x.faces[static_cast<std::size_t>(i)];
            const Face& b = y.faces[static_cast<std::size_t>(i)];
            std::string w = where + ": face " + std::to_string(i);
            for (int c = 0; c < 3; ++c)
                Int(w, "vertex index", a.v[c], b.v[c]);
            Int(w, "smoothing groups", a.smGroup, b.smGroup);
            Int(w, "material id", a.matID, b.matID);
            // The mask keeps just the edge visibility bits. Comparing the whole flag word would
            // mix in its other bits under a misleading label; the hidden state has its own line
            // below.
            Int(w, "edge visibility", a.flags & EDGE_ALL, b.flags & EDGE_ALL);
            Int(w, "hidden", a.Hidden(), b.Hidden());
        }
        // Hidden maps have negative channel numbers, so the loop starts below zero. With two
        // hidden maps and a larger map count of 2, it visits -2, -1, 0 and 1.
        for (int mp = -NUM_HIDDENMAPS; mp < std::max(x.getNumMaps(), y.getNumMaps()); ++mp) {
            // Skipped only when neither mesh has the channel. If one has it, MapDiff reports the
            // gap, so Map is also called on the mesh that doesn't support the channel.
            if (!x.mapSupport(mp) && !y.mapSupport(mp))
                continue;
            MapDiff(x.Map(mp), y.Map(mp), where + ": map channel " + std::to_string(mp));
        }
        const MeshNormalSpec* na = x.GetSpecifiedNormals();
        const MeshNormalSpec* nb = y.GetSpecifiedNormals();
        // The double negation turns each pointer into a boolean, so this compares presence and not
        // addresses.
        if (!!na != !!nb)
            Diff(where, std::string("specified normals ") + (na ? "present" : "absent") +
                            " != " + (nb ? "present" : "absent"));
        if (na && nb) {
            std::string w = where + ": specified normals";
            Int(w, "normals", na->GetNumNormals(), nb->GetNumNormals());
            Int(w, "faces", na->GetNumFaces(), nb->GetNumFaces());
            for (int i = 0; i < std::min(na->GetNumNormals(), nb->GetNumNormals()) && !Full(); ++i) {
                if (!PEq(na->Normal(i), nb->Normal(i)))
                    Diff(w, "normal " + std::to_string(i) + " " + P(na->Normal(i)) + " != " + P(nb->Normal(i)));
                // Reported apart from the direction, since two equal normals can still differ in
                // whether they were set explicitly.
                Int(w, "explicit", na->GetNormalExplicit(i), nb->GetNormalExplicit(i));
            }
            for (int i = 0; i < std::min(na->GetNumFaces(), nb->GetNumFaces()) && !Full(); ++i)
                if (!(na->Face(i) == nb->Face(i)))
                    Diff(w, "face " + std::to_string(i) + " differs");
        }
        // Selections are compared as a whole and give one line each, without naming the elements.
        if (x.vertSel != y.vertSel)
            Diff(where, "vertex selection differs");
        if (x.faceSel != y.faceSel)
            Diff(where, "face selection differs");
        if (x.edgeSel != y.edgeSel)
            Diff(where, "edge selection differs");
        Int(where, "selection level", x.selLevel, y.selLevel);
        Int(where, "display flags", x.GetDispFlags(), y.GetDispFlags());
        Int(where, "vertex-colour channel", x.getVCDisplayChannel(), y.getVCDisplayChannel());
        // The sizes must be equal before the two iterators advance together, because only x's end
        // is tested. Channels {0, 2} against {0, 3} give one line, naming channel 2 from the first
        // mesh. The tolerance plays no part in this comparison.
        if (x.VData().size() != y.VData().size())
            Diff(where, "vertex data channels differ");
        else
            for (auto ia = x.VData().begin(), ib = y.VData().begin(); ia != x.VData().end(); ++ia, ++ib)
                if (ia->first != ib->first || ia->second != ib->second)
                    Diff(where, "vertex data channel " + std::to_string(ia->first) + " differs");
    }

    // -- materials --
    void MtlBases(MtlBase* x, MtlBase* y, const std::string& where) {
        if (Full() || !SameClass(x, y, where, "material"))
            return;
        Str(where, "name", x->GetName().str(), y->GetName().str());
        Int(where, "flags", x->GetMtlFlags(), y->GetMtlFlags());
        // Kept apart from the chain below so that a standard or multi-material gets these common
        // checks and then its own. Texture maps skip this block.
        if (auto* a = dynamic_cast<Mtl*>(x)) {
            auto* b = static_cast<Mtl*>(y);
            Point(where, "ambient", a->GetAmbient(), b->GetAmbient());
            Point(where, "diffuse", a->GetDiffuse(), b->GetDiffuse());
            Point(where, "specular", a->GetSpecular(), b->GetSpecular());
            Float(where, "glossiness", a->GetShininess(), b->GetShininess());
            Float(where, "specular level", a->GetShinStr(), b->GetShinStr());
        }
        if (auto* a = dynamic_cast<StdMat2*>(x)) {
            auto* b = static_cast<StdMat2*>(y);
            Float(where, "opacity", a->GetOpacity(0), b->GetOpacity(0));
            Float(where, "self-illumination", a->GetSelfIllum(0), b->GetSelfIllum(0));
            Int(where, "faceted", a->GetFaceted(), b->GetFaceted());
            Int(where, "two-sided", a->GetTwoSided(), b->GetTwoSided());
            Int(where, "wire", a->GetWire(), b->GetWire());
            // The switch and amount are compared even for an empty slot, because they belong to
            // the material and not to the map. The recursive call adds nothing when both slots are
            // empty.
            for (int i = 0; i < STD2_NMAX_TEXMAPS; ++i) {
                std::string w = where + ": map " + a->GetSubTexmapSlotName(i).str();
                Int(w, "on", a->MapEnabled(i), b->MapEnabled(i));
                Float(w, "amount", a->GetTexmapAmt(i, 0), b->GetTexmapAmt(i, 0));
                MtlBases(a->GetSubTexmap(i), b->GetSubTexmap(i), w);
            }
        } else if (auto* a = dynamic_cast<MultiMtl*>(x)) {
            auto* b = static_cast<MultiMtl*>(y);
            Int(where, "sub-materials", a->NumSubMtls(), b->NumSubMtls());
            for (int i = 0; i < std::min(a->NumSubMtls(), b->NumSubMtls()); ++i) {
                std::string w = where + ": sub-material " + std::to_string(i);
                Str(w, "slot name", a->GetSubMtlSlotName(i).str(), b->GetSubMtlSlotName(i).str());
                MtlBases(a->GetSubMtl(i), b->GetSubMtl(i), w);
            }
        } else if (auto* a = dynamic_cast<Texmap*>(x)) {
            auto* b = static_cast<Texmap*>(y);
            Float(where, "u offset", a->uOffset, b->uOffset);
            Float(where, "v offset", a->vOffset, b->vOffset);
            Float(where, "u tiling", a->uTiling, b->uTiling);
            Float(where, "v tiling", a->vTiling, b->vTiling);
            Float(where, "w angle", a->wAngle, b->wAngle);
            Int(where, "map channel", a->mapChannel, b->mapChannel);
            if (auto* ba = dynamic_cast<BitmapTex*>(x)) {
                auto* bb = static_cast<BitmapTex*>(y);
                Str(where, "file", ba->GetMapName(), bb->GetMapName());
                Int(where, "alpha as mono", ba->GetAlphaAsMono(TRUE), bb->GetAlphaAsMono(TRUE));
                Int(where, "alpha source", ba->GetAlphaSource(), bb->GetAlphaSource());
                Block(ba->pblock, bb->pblock, where + ": cropping");
            }
            if (auto* na = dynamic_cast<NormalBumpMap*>(x)) {
                auto* nb = static_cast<NormalBumpMap*>(y);
                Float(where, "normal amount", na->normalAmount, nb->normalAmount);
            }
            // The slot count comes from x for both sides, which relies on the equal classes
            // checked at the top.
            for (int i = 0; i < a->NumSubTexmaps(); ++i)
                MtlBases(a->GetSubTexmap(i), b->GetSubTexmap(i), where + ": " + a->GetSubTexmapSlotName(i).str());
        }
    }

    Scene& a_;
    Scene& b_;
    // A copy, so the comparison doesn't depend on the caller's options object staying alive.
    SceneCompareOptions opt_;
    // Walk number of each node, one index per scene. Filled in the constructor and only read
    // afterwards.
    std::map<const INode*, std::string> pathA_, pathB_;
    std::vector<std::string> out_;
};

} // namespace

// Uses a fresh Comparer for each call, so no differences or node numbers carry over from one
// comparison to the next.
std::vector<std::string> CompareScenes(Scene& a, Scene& b, const SceneCompareOptions& options) {
    return Comparer(a, b, options).Run();
}
