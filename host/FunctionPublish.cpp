/*
 * Keeps one list of the published core interfaces and answers lookups by id, by name and by index
 * from it. A descriptor built with FP_CORE enters the list in its constructor, and its destructor
 * takes it out again. Named properties are resolved to a getter or setter id and then run through
 * the interface's own Invoke. The list holds plain pointers and owns none of them.
 */
#include "host/FunctionPublish.h"
#include "format/NoCase.h"

#include <algorithm>
#include <strings.h>

namespace {
std::vector<FPInterface*>& CoreInterfaces() {
    // Built on first use, so a static interface that registers during start-up finds a ready list
    // whatever the initialization order.
    static std::vector<FPInterface*> list;
    return list;
}
bool SameName(const std::string& a, const char* b) { return b && tarnwick::EqualNoCase(a, b); }
} // namespace

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, const char* internalName, int descr, ClassDesc* classDesc, ULONG fl,
                                 std::vector<FPFunctionDef> fns, std::vector<FPPropDef> ps)
    : ID(id), internal_name(internalName), description(descr), cd(classDesc), flags(fl), functions(std::move(fns)),
      props(std::move(ps)) {
    if (flags & FP_CORE)
        RegisterCOREInterface(this);
}

// Runs whatever the flags say, so an interface registered by hand leaves the list too; for one
// that was not listed nothing happens.
FPInterfaceDesc::~FPInterfaceDesc() { UnregisterCOREInterface(this); }

FunctionID FPInterfaceDesc::FindFn(const char* name) const {
    for (const auto& f : functions)
        if (SameName(f.name, name))
            return f.id;
    return FP_NO_FUNCTION;
}

const FPPropDef* FPInterfaceDesc::FindProp(const char* name) const {
    for (const auto& p : props)
        if (SameName(p.name, name))
            return &p;
    return nullptr;
}

FPStatus FPInterfaceDesc::GetProperty(const char* name, FPValue& result, TimeValue t) {
    const FPPropDef* p = FindProp(name);
    if (!p || p->getter_id == FP_NO_FUNCTION)
        return FPS_NO_SUCH_FUNCTION;
    return Invoke(p->getter_id, t, result, nullptr);
}

FPStatus FPInterfaceDesc::SetProperty(const char* name, const FPValue& value, TimeValue t) {
    const FPPropDef* p = FindProp(name);
    if (!p || p->setter_id == FP_NO_FUNCTION)
        return FPS_NO_SUCH_FUNCTION;
    // The setter receives the new value as its single parameter, and whatever it returns is
    // dropped.
    FPParams params{value};
    FPValue ignored;
    return Invoke(p->setter_id, t, ignored, &params);
}

FPInterface* GetCOREInterface(Interface_ID id) {
    // When two interfaces share an id, the one registered first wins.
    for (FPInterface* f : CoreInterfaces())
        if (f->GetID() == id)
            return f;
    return nullptr;
}

FPInterface* GetCOREInterfaceByName(const char* name) {
    for (FPInterface* f : CoreInterfaces())
        if (FPInterfaceDesc* d = f->GetDesc(); d && SameName(d->internal_name.str(), name))
            return f;
    return nullptr;
}

int NumCOREInterfaces() { return static_cast<int>(CoreInterfaces().size()); }

FPInterface* GetCOREInterfaceAt(int i) {
    auto& l = CoreInterfaces();
    return (i >= 0 && static_cast<std::size_t>(i) < l.size()) ? l[static_cast<std::size_t>(i)] : nullptr;
}

void RegisterCOREInterface(FPInterface* fpi) {
    auto& l = CoreInterfaces();
    // A second registration of the same pointer is ignored, so indices and counts see it once.
    if (fpi && std::find(l.begin(), l.end(), fpi) == l.end())
        l.push_back(fpi);
}

void UnregisterCOREInterface(FPInterface* fpi) {
    auto& l = CoreInterfaces();
    l.erase(std::remove(l.begin(), l.end(), fpi), l.end());
}
