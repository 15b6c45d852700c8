/*
 * Finds the parameter-block descriptions of a class and builds, shows and resets the blocks they
 * describe. The methods fetch the list afresh through Descs and pick entries by flag, index, id or
 * name. P_CLASS_PARAMS decides where a block comes from: the description itself supplies a shared
 * one, while other blocks belong to an object and must be installed there before BeginEditParams
 * can find them by id.
 */
#include "host/ClassDesc.h"

#include "host/ParamMap2.h"

#include <cstring>

namespace tarnwick::host::detail {
std::vector<ParamBlockDesc2*> DescsOf(const ClassDesc2* cd);
}

std::vector<ParamBlockDesc2*> ClassDesc2::Descs() const { return tarnwick::host::detail::DescsOf(this); }

int ClassDesc2::NumParamBlockDescs() { return static_cast<int>(Descs().size()); }

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) {
    auto d = Descs();
    if (i < 0 || static_cast<std::size_t>(i) >= d.size())
        return nullptr;
    return d[static_cast<std::size_t>(i)];
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) {
    for (auto* d : Descs())
        if (d->ID == id)
            return d;
    return nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByName(const char* name) {
    if (!name)
        return nullptr;
    for (auto* d : Descs())
        if (d->int_name == name)
            return d;
    return nullptr;
}

// The index counts class blocks only: with descriptions [object, class, class], i = 1 gives the
// third. A negative or too large index matches nothing and returns null.
IParamBlock2* ClassDesc2::GetParamBlock(int i) {
    int k = 0;
    for (auto* d : Descs()) {
        if (!(d->flags & P_CLASS_PARAMS))
            continue;
        if (k++ == i)
            return d->ClassParams();
    }
    return nullptr;
}

IParamBlock2* ClassDesc2::GetParamBlockByID(BlockID id) {
    for (auto* d : Descs())
        if ((d->flags & P_CLASS_PARAMS) && d->ID == id)
            return d->ClassParams();
    return nullptr;
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    if (!owner)
        return;
    for (auto* d : Descs()) {
        if (!(d->flags & P_AUTO_CONSTRUCT) || (d->flags & P_CLASS_PARAMS))
            continue;
        owner->ReplaceReference(d->ref_no, CreateParameterBlock2(d, owner));
    }
}

void ClassDesc2::BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev) {
    for (auto* d : Descs()) {
        // A description with a map already open is passed over, so a second call opens no
        // duplicate rollout.
        if (!(d->flags & P_AUTO_UI) || d->GetMap())
            continue;
        IParamBlock2* pb = nullptr;
        if (d->flags & P_CLASS_PARAMS)
            pb = d->ClassParams();
        else if (obj)
            pb = obj->GetParamBlockByID(d->ID);
        if (!pb)
            continue;
        CreateCPParamMap2(pb, ip, nullptr, d->dialog_template, d->title, 0, d->GetUserDlgProc());
    }
}

void ClassDesc2::EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next) {
    for (auto* d : Descs()) {
        if (!(d->flags & P_AUTO_UI) || !d->GetMap())
            continue;
        // Ends only when GetMap returns null, so it relies on DestroyCPParamMap2 to detach the map
        // from its description.
        while (IParamMap2* map = d->GetMap())
            DestroyCPParamMap2(map);
    }
}

void ClassDesc2::ResetClassParams(BOOL) {
    for (auto* d : Descs())
        if (d->flags & P_CLASS_PARAMS)
            d->ClassParams()->ResetAll();
}
