/*
 * Follows a node's object reference down through nested derived objects, testing modifiers in
 * index order by class ID.
 */
#include "common/SkinModifier.h"

#include "host/ClassIDs.h"
#include "host/INode.h"
#include "host/Object.h"

Modifier* FindSkinModifier(INode* node) {
    Object* obj = node->GetObjectRef();
    // A null reference or a base object ends the walk, giving null.
    while (obj != nullptr && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
        auto* derived = static_cast<IDerivedObject*>(obj);
        for (int i = 0; i < derived->NumModifiers(); ++i) {
            Modifier* mod = derived->GetModifier(i);
            if (mod != nullptr && mod->ClassID() == SKIN_CLASSID)
                return mod;
        }
        obj = derived->GetObjRef();
    }
    return nullptr;
}
