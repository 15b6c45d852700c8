// The mesh-selection interfaces a selection modifier offers other tools:
// IMeshSelect on the modifier (GetInterface(I_MESHSELECT)) and
// IMeshSelectData on its per-object data (LocalModData::GetInterface(
// I_MESHSELECTDATA)), and the named selection-set lists they hand out.
#pragma once

#include "host/BitArray.h"
#include "host/MaxTypes.h"

#include <string>
#include <vector>

inline constexpr ULONG I_MESHSELECT = 0x10A0;
inline constexpr ULONG I_MESHSELECTDATA = 0x10B0;

// Selection levels answered by IMeshSelect::GetSelLevel.
inline constexpr DWORD IMESHSEL_OBJECT = 0;
inline constexpr DWORD IMESHSEL_VERTEX = 1;
inline constexpr DWORD IMESHSEL_FACE = 2;
inline constexpr DWORD IMESHSEL_EDGE = 3;

// Named selection sets: a name and a bit array each.
class GenericNamedSelSetList {
public:
    int Count() const { return static_cast<int>(names_.size()); }
    const std::string& Name(int i) const { return names_[static_cast<std::size_t>(i)]; }
    BitArray* GetSet(int i) { return i >= 0 && i < Count() ? &sets_[static_cast<std::size_t>(i)] : nullptr; }
    BitArray* GetSet(const std::string& name);
    void AppendSet(const BitArray& set, const std::string& name);
    bool RemoveSet(const std::string& name);
    void DeleteAll() {
        names_.clear();
        sets_.clear();
    }

private:
    std::vector<std::string> names_;
    std::vector<BitArray> sets_;
};

class IMeshSelect {
public:
    virtual ~IMeshSelect() = default;
    virtual DWORD GetSelLevel() = 0;
    virtual void SetSelLevel(DWORD level) = 0;
    // The selection of a local data changed: the pipeline must be evaluated again.
    virtual void LocalDataChanged() = 0;
    virtual BOOL HasWeightedVertSel() { return FALSE; }
    virtual BOOL SupportsWeightedVertSel() { return FALSE; }
};

class IMeshSelectData {
public:
    virtual ~IMeshSelectData() = default;
    virtual BitArray GetVertSel() = 0;
    virtual BitArray GetFaceSel() = 0;
    virtual BitArray GetEdgeSel() = 0;
    virtual void SetVertSel(BitArray& set, IMeshSelect* imod, TimeValue t) = 0;
    virtual void SetFaceSel(BitArray& set, IMeshSelect* imod, TimeValue t) = 0;
    virtual void SetEdgeSel(BitArray& set, IMeshSelect* imod, TimeValue t) = 0;
    virtual GenericNamedSelSetList& GetNamedVertSelList() = 0;
    virtual GenericNamedSelSetList& GetNamedEdgeSelList() = 0;
    virtual GenericNamedSelSetList& GetNamedFaceSelList() = 0;
    virtual void GetWeightedVertSel(int nv, float* sel) {}
    virtual void SetWeightedVertSel(int nv, float* sel, IMeshSelect* imod, TimeValue t) {}
};
