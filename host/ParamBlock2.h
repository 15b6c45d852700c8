// Parameter blocks: a static description (ParamBlockDesc2) of each option of
// a plug-in (id, script name, type, default, range, dialog control, label,
// accessor), and the blocks of values (IParamBlock2) made from it.
//
// Reading a value fetches the stored value, then lets the parameter's
// accessor adjust it (PBAccessor::Get). Storing a value clamps it to the
// parameter's range, lets the accessor see (and adjust) it first
// (PBAccessor::Set), stores it, records an undo step when the undo system is
// holding, and notifies the block's dependents (REFMSG_CHANGE).
// Booleans are stored as integers 0 or 1. Integer, boolean and float setters
// convert between the three numeric types; text never converts to a number.
//
// A description is a static table:
//
//   static ParamBlockDesc2 exportDesc(
//       {.id = 0, .int_name = "parameters", .local_name = 0, .cd = &exportClassDesc,
//        .flags = P_CLASS_PARAMS | P_AUTO_UI, .dialog = 11000, .title = 11004,
//        .accessor = &expAccessor},
//       {
//           ParamDef::String(0, "shortDescription", "NWN2 MDB Exporter").Label(11001),
//           ParamDef::Bool(1, "flipUV", true).Label(11005).CheckBox(11004),
//           ParamDef::Float(3, "walkmeshLimit", -50.0f).Range(-1000000.0f, -1.0f)
//               .Spinner(EDITTYPE_FLOAT, 11497, 11498, 0.0f).Label(11011),
//       });
//
// Class parameters (P_CLASS_PARAMS) exist once per class: the block is made
// on first use and reached through ParamBlockDesc2::ClassParams() or the
// class descriptor's GetParamBlock / GetParamBlockByID. Other blocks are made
// per object by ClassDesc2::MakeAutoParamBlocks or CreateParameterBlock2.
// Descriptions and descriptors may be constructed in any order at start-up.
#pragma once

#include "host/Animatable.h"
#include "host/MaxTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ClassDesc2;
class INode;
class Mtl;
class Texmap;
class Point3;
class ParamMap2UserDlgProc;
class IParamMap2;

using ParamID = short;
using BlockID = short;

enum ParamType2 {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_RGBA = 2,
    TYPE_POINT3 = 3,
    TYPE_BOOL = 4,
    TYPE_ANGLE = 5,
    TYPE_PCNT_FRAC = 6,
    TYPE_WORLD = 7,
    TYPE_STRING = 8,
    TYPE_FILENAME = 9,
    TYPE_HSV = 10,
    TYPE_COLOR_CHANNEL = 11,
    TYPE_TIMEVALUE = 12,
    TYPE_RADIOBTN_INDEX = 13,
    TYPE_MTL = 14,
    TYPE_TEXMAP = 15,
    TYPE_BITMAP = 16,
    TYPE_INODE = 17,
    TYPE_REFTARG = 18,
    TYPE_INDEX = 19,
    TYPE_MATRIX3 = 20,
    TYPE_PBLOCK2 = 21,
    TYPE_POINT4 = 22,
    TYPE_FRGBA = 23,
    TYPE_ENUM = 24,
    TYPE_VOID = 25,
    TYPE_INTERVAL = 26,
    TYPE_ANGAXIS = 27,
    TYPE_QUAT = 28,
    TYPE_RAY = 29,
    TYPE_POINT2 = 30,
    TYPE_BITARRAY = 31,
    TYPE_CLASS = 32,
    TYPE_MESH = 33,
    TYPE_OBJECT = 34,
    TYPE_CONTROL = 35,
    TYPE_POINT = 36,
    TYPE_TSTR = 37,
    TYPE_IOBJECT = 38,
    TYPE_INTERFACE = 39,
    TYPE_HWND = 40,
    TYPE_NAME = 41,
    TYPE_COLOR = 42,
    TYPE_FPVALUE = 43,
    TYPE_VALUE = 44,
    TYPE_DWORD = 45,
    TYPE_bool = 46,
    TYPE_INTPTR = 47,
    TYPE_INT64 = 48,
    TYPE_DOUBLE = 49,
};
// Basic type of a (possibly by-value / by-reference) published type.
inline constexpr int TYPE_BV = 0x8000;
inline constexpr int TYPE_TSTR_BV = TYPE_TSTR | TYPE_BV;
inline constexpr int TYPE_POINT3_BV = TYPE_POINT3 | TYPE_BV;

// Block flags.
inline constexpr int P_CLASS_PARAMS = 0x0002;
inline constexpr int P_AUTO_CONSTRUCT = 0x0004;
inline constexpr int P_AUTO_UI = 0x0008;
inline constexpr int P_USE_PARAMS = 0x0010;
inline constexpr int P_INCLUDE_PARAMS = 0x0020;
inline constexpr int P_VERSION = 0x0800;
// Parameter flags.
inline constexpr int P_ANIMATABLE = 0x0001;
inline constexpr int P_TRANSIENT = 0x0004;
inline constexpr int P_RESET_DEFAULT = 0x0100;

// The control that shows a parameter in a parameter-map dialog.
enum ControlType2 {
    TYPE_NONE = 0,
    TYPE_SPINNER,
    TYPE_RADIO,
    TYPE_SINGLECHEKBOX,
    TYPE_SINGLECHECKBOX = TYPE_SINGLECHEKBOX,
    TYPE_CHECKBUTTON,
    TYPE_EDITBOX,
    TYPE_COMBOBOX,
    TYPE_INTLISTBOX,
    TYPE_COLORSWATCH,
};
enum EditSpinnerType {
    EDITTYPE_NONE = 0,
    EDITTYPE_INT,
    EDITTYPE_FLOAT,
    EDITTYPE_UNIVERSE,
    EDITTYPE_POS_INT,
    EDITTYPE_POS_FLOAT,
    EDITTYPE_POS_UNIVERSE,
    EDITTYPE_TIME,
};
// A spinner scale of this value means "automatic scale".
inline constexpr float SPIN_AUTOSCALE = -1.0f;

// A parameter's value as accessors see it. Text points at storage owned by
// the block (or, after an accessor's Get, by the accessor).
struct PB2Value {
    int i = 0;
    float f = 0.0f;
    const char* s = nullptr;
    Point3* p = nullptr;
    ReferenceTarget* r = nullptr;
};

// Called whenever a parameter is read (Get, with the stored value to adjust)
// or stored (Set, with the new value, before it is stored).
class PBAccessor {
public:
    virtual ~PBAccessor() = default;
    virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) {}
    virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {}
    virtual void DeleteThis() {}
};

// One row of a description.
struct ParamDef {
    ParamID id = -1;
    std::string int_name; // script name
    ParamType2 type = TYPE_INT;
    int flags = 0;
    int local_name = 0; // label: string-table id
    // Default.
    int def_i = 0;
    float def_f = 0.0f;
    std::string def_s;
    // Range (inclusive); applied when has_range.
    bool has_range = false;
    float range_lo = 0.0f;
    float range_hi = 0.0f;
    // Dialog control.
    ControlType2 ctrl_type = TYPE_NONE;
    EditSpinnerType spin_type = EDITTYPE_NONE;
    std::vector<int> ctrl_ids;      // spinner: edit, spinner; radio: one per value; others: one
    float spin_scale = 0.0f;        // SPIN_AUTOSCALE for automatic
    int tooltip = 0;                // string-table id, or 0
    std::vector<ParamID> enables;   // parameters whose controls this one enables (check boxes)
    PBAccessor* accessor = nullptr; // null: the block's accessor
    int map_id = 0;                 // the parameter map (rollup) showing it

    static ParamDef Int(ParamID id, const char* name, int def);
    static ParamDef Bool(ParamID id, const char* name, bool def);
    static ParamDef Float(ParamID id, const char* name, float def);
    static ParamDef String(ParamID id, const char* name, const char* def);
    static ParamDef Node(ParamID id, const char* name);

    ParamDef& Label(int stringId) {
        local_name = stringId;
        return *this;
    }
    ParamDef& Flags(int f) {
        flags |= f;
        return *this;
    }
    ParamDef& Range(float lo, float hi) {
        has_range = true;
        range_lo = lo;
        range_hi = hi;
        return *this;
    }
    ParamDef& Accessor(PBAccessor* a) {
        accessor = a;
        return *this;
    }
    ParamDef& Tooltip(int stringId) {
        tooltip = stringId;
        return *this;
    }
    ParamDef& CheckBox(int ctrlId) {
        ctrl_type = TYPE_SINGLECHEKBOX;
        ctrl_ids = {ctrlId};
        return *this;
    }
    ParamDef& EditBox(int ctrlId) {
        ctrl_type = TYPE_EDITBOX;
        ctrl_ids = {ctrlId};
        return *this;
    }
    ParamDef& Combo(int ctrlId) {
        ctrl_type = TYPE_COMBOBOX;
        ctrl_ids = {ctrlId};
        return *this;
    }
    ParamDef& Radio(std::vector<int> ctrlIds) {
        ctrl_type = TYPE_RADIO;
        ctrl_ids = std::move(ctrlIds);
        return *this;
    }
    ParamDef& Spinner(EditSpinnerType kind, int editId, int spinId, float scale) {
        ctrl_type = TYPE_SPINNER;
        spin_type = kind;
        ctrl_ids = {editId, spinId};
        spin_scale = scale;
        return *this;
    }
    ParamDef& Map(int mapId) {
        map_id = mapId;
        return *this;
    }
    ParamDef& Enables(std::vector<ParamID> ids) {
        enables = std::move(ids);
        return *this;
    }
};

class IParamBlock2;

class ParamBlockDesc2 {
public:
    struct Setup {
        BlockID id = 0;
        const char* int_name = "";
        int local_name = 0;             // string-table id of the block's name
        ClassDesc2* cd = nullptr;       // the class this block belongs to
        int flags = 0;                  // P_CLASS_PARAMS, P_AUTO_CONSTRUCT, P_AUTO_UI
        int ref_no = 0;                 // the owner's reference number (P_AUTO_CONSTRUCT)
        int dialog = 0;                 // dialog template id of the rollout (P_AUTO_UI)
        int title = 0;                  // string-table id of the rollout title
        PBAccessor* accessor = nullptr; // accessor of every parameter without its own
    };

    ParamBlockDesc2(const Setup& setup, std::vector<ParamDef> params);
    ~ParamBlockDesc2();
    ParamBlockDesc2(const ParamBlockDesc2&) = delete;
    ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

    BlockID ID = 0;
    std::string int_name;
    int local_name = 0;
    int flags = 0;
    int ref_no = 0;
    int dialog_template = 0;
    int title = 0;
    PBAccessor* accessor = nullptr;

    int Count() const { return static_cast<int>(params_.size()); }
    const ParamDef& GetParamDef(int index) const { return params_[static_cast<std::size_t>(index)]; }
    // Null when the id is not in the table.
    const ParamDef* GetParamDefByID(ParamID id) const;
    int IDtoIndex(ParamID id) const;
    ParamID IndextoID(int index) const;
    // The parameter's accessor: its own, else the block's, else null.
    PBAccessor* AccessorFor(ParamID id) const;

    // The class this description belongs to (null when none).
    ClassDesc2* GetClassDesc() const;
    // Attaches the description to a class descriptor (a descriptor calls it
    // from its constructor; passing cd in the Setup does the same).
    void SetClassDesc(ClassDesc2* cd);

    // The single block of a class-parameters description, made on first use.
    IParamBlock2* ClassParams();

    // The dialog procedure the parameter map of this block uses.
    void SetUserDlgProc(ParamMap2UserDlgProc* proc) { userDlgProc_ = proc; }
    ParamMap2UserDlgProc* GetUserDlgProc() const { return userDlgProc_; }
    // Refreshes the controls of the parameter maps open on the calling
    // thread (of one parameter, or all when id is -1).
    void InvalidateUI(ParamID id = -1);
    // The parameter maps open on this description by the calling thread (the
    // first one, or the one of a map id; null when none is open). A map
    // belongs to the thread whose UI opened it, as the host keeps a UI per
    // thread: one thread's change of a shared block never reaches into
    // another thread's dialog.
    IParamMap2* GetMap() const;
    IParamMap2* GetMap(int mapId) const;
    void AddMap(IParamMap2* map);
    void RemoveMap(IParamMap2* map);

private:
    std::vector<ParamDef> params_;
    std::unique_ptr<IParamBlock2> classParams_;
    ParamMap2UserDlgProc* userDlgProc_ = nullptr;
    mutable std::mutex mapsMutex_;
    std::vector<std::pair<IParamMap2*, std::thread::id>> maps_; // with the thread that opened each
};

class IParamBlock2 : public ReferenceTarget {
public:
    IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
    ~IParamBlock2() override;

    Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    ReferenceTarget* Clone(RemapDir& remap) override;

    ParamBlockDesc2* GetDesc() const { return desc_; }
    BlockID ID() const { return desc_->ID; }
    ReferenceMaker* GetOwner() const { return owner_; }
    void SetOwner(ReferenceMaker* owner) { owner_ = owner; }
    int NumParams() const { return desc_->Count(); }
    ParamID IndextoID(int index) const { return desc_->IndextoID(index); }
    int IDtoIndex(ParamID id) const { return desc_->IDtoIndex(id); }
    // TYPE_VOID when the id is not in the block.
    ParamType2 GetParameterType(ParamID id) const;
    TSTR GetLocalName(ParamID id) const;

    // Values through the accessor. FALSE when the id is unknown or the type
    // does not fit.
    BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, const char*& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, double v, int tabIndex = 0) {
        return SetValue(id, t, static_cast<float>(v), tabIndex);
    }
    BOOL SetValue(ParamID id, TimeValue t, bool v, int tabIndex = 0) { return SetValue(id, t, v ? 1 : 0, tabIndex); }
    BOOL SetValue(ParamID id, TimeValue t, const char* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0);

    // Shorthands (0 / 0.0 / null for unknown ids).
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
    const char* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
    INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Mtl* GetMtl(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0);
    ReferenceTarget* GetReferenceTarget(ParamID id, TimeValue t = 0, int tabIndex = 0);

    // The stored value, without the accessor (what the block holds).
    int StoredInt(ParamID id) const;
    float StoredFloat(ParamID id) const;
    std::string StoredStr(ParamID id) const;

    // Back to the defaults (without the accessors).
    void ResetAll();
    void Reset(ParamID id);
    // The parameter changed by the last SetValue (-1 before any).
    ParamID LastNotifyParamID() const { return lastChanged_; }

private:
    struct Slot;
    friend class ParamRestore;
    Slot* SlotFor(ParamID id);
    const Slot* SlotFor(ParamID id) const;
    BOOL Store(ParamID id, TimeValue t, PB2Value& v, int tabIndex);
    // A copy of a slot's value (or the whole slot) taken under the mutex.
    template <class T>
    T LockedCopy(const T& value) const {
        std::lock_guard<std::mutex> lock(valuesMutex_);
        return value;
    }

    ParamBlockDesc2* desc_;
    ReferenceMaker* owner_;
    // The slots' ids and types are fixed when the block is made; their
    // values are read and stored under the mutex, as a class-parameters
    // block is shared by the plug-ins' runs on every thread.
    mutable std::mutex valuesMutex_;
    std::vector<Slot> slots_;
    std::atomic<ParamID> lastChanged_ = -1;
};

// A new block of the description, owned by whoever references it.
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
