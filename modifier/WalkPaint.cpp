/*
 * Works out which of the twelve walk surfaces a mesh face shows, selects faces by material name
 * and repaints selected ones. A face stores only a material id, so its surface depends on the
 * node's material too: FaceWalkSurface turns that pair into a number from 0 to 11, and selecting
 * and painting both rely on it. Selection and painting act on the mesh at the bottom of the node's
 * stack and report failure through the return value and an error text. Painting rewrites ids so
 * that id and surface are the same number, then gives the node a material laid out that way if it
 * lacks one.
 */
#include "modifier/WalkPaint.h"

#include "common/ParamBlocks.h"
#include "common/WalkSurface.h"
#include "common/WildcardMatch.h"
#include "host/INode.h"
#include "host/Material.h"
#include "host/Object.h"
#include "host/Scene.h"
#include "format/NoCase.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace tarnwick::modifier {

namespace {

bool SameText(const std::string& a, const std::string& b) { return EqualNoCase(a, b); }

// The editable mesh at the bottom of the node's stack, or null.
TriObject* BaseMesh(INode* node) {
    Object* obj = node != nullptr ? node->GetObjectRef() : nullptr;
    if (obj == nullptr)
        return nullptr;
    // The cast gives null for a base object of another class, which callers report as having no
    // editable mesh.
    return dynamic_cast<TriObject*>(obj->FindBaseObject());
}

MultiMtl* AsMulti(Mtl* material) {
    return material != nullptr && material->IsMultiMtl() ? static_cast<MultiMtl*>(material) : nullptr;
}

// Whether the material already is the twelve-surface layout: slot k shows
// surface k for every k.
bool IsSurfaceLayout(Mtl* material) {
    MultiMtl* multi = AsMulti(material);
    if (multi == nullptr || multi->NumSubMtls() < kWalkSurfaceCount)
        return false;
    // The test goes through FaceWalkSurface, so slot 5 also passes when no name is recognised and
    // its index decides.
    for (int k = 0; k < kWalkSurfaceCount; ++k)
        if (FaceWalkSurface(multi, static_cast<MtlID>(k)) != k)
            return false;
    return true;
}

// The names a face's material goes by: its slot's and its sub-material's.
std::vector<std::string> FaceMaterialNames(Mtl* material, MtlID id) {
    std::vector<std::string> names;
    if (MultiMtl* multi = AsMulti(material)) {
        TSTR slot;
        multi->GetSubMtlName(static_cast<int>(id), slot);
        names.push_back(slot.str());
        // An id past the last sub-material contributes only its slot name.
        if (static_cast<int>(id) < multi->NumSubMtls())
            if (Mtl* sub = multi->GetSubMtl(static_cast<int>(id)))
                names.push_back(sub->GetName().str());
    } else if (material != nullptr) {
        names.push_back(material->GetName().str());
    }
    return names;
}

} // namespace

// The slot name decides first, then the sub-material's name, then the id itself. Whatever matches
// nothing ends as surface 0, so the result can always index the twelve surfaces.
int FaceWalkSurface(Mtl* material, MtlID id) {
    MultiMtl* multi = AsMulti(material);
    if (multi == nullptr) {
        const int single = material != nullptr ? WalkSurfaceByName(material->GetName().c_str()) : -1;
        return single >= 0 ? single : 0;
    }
    const int index = static_cast<int>(id);
    TSTR slot;
    multi->GetSubMtlName(index, slot);
    const bool rawFlags = WildcardMatch("0x*", slot.c_str());
    int surface = WalkSurfaceByName(slot.c_str());
    // A slot named like "0x..." skips the sub-material's name and is resolved from its index
    // below.
    if (surface < 0 && !rawFlags && index < multi->NumSubMtls())
        if (Mtl* sub = multi->GetSubMtl(index))
            surface = WalkSurfaceByName(sub->GetName().c_str());
    if (surface >= 0)
        return surface;
    if (rawFlags) {
        // The index is looked up as a flag value, except that index 1 is looked up as 0.
        const int fromFlags = WalkMaterialId(index == 1 ? 0u : static_cast<std::uint32_t>(index));
        return fromFlags < kWalkSurfaceCount ? fromFlags : 0;
    }
    return index < kWalkSurfaceCount ? index : 0;
}

int ParseWalkSurface(const std::string& text) {
    const int byName = WalkSurfaceByName(text.c_str());
    if (byName >= 0)
        return byName;
    int number = -1;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, number);
    // The whole text must be a number in range: "7" gives 7, while "7a" stops before the end and
    // "12" is too large, so both give -1.
    if (r.ec != std::errc() || r.ptr != end || number < 0 || number >= kWalkSurfaceCount)
        return -1;
    return number;
}

bool FacesOfMaterial(INode* node, const std::string& name, BitArray* faces, std::string* error) {
    TriObject* tri = BaseMesh(node);
    if (tri == nullptr) {
        *error = "has no editable mesh";
        return false;
    }
    const Mesh& mesh = tri->GetMesh();
    Mtl* material = node->GetMtl();
    const int surface = WalkSurfaceByName(name.c_str());
    faces->SetSize(mesh.getNumFaces());
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const MtlID id = mesh.getFaceMtlIndex(f);
        bool match = false;
        // A surface name selects by the surface shown, whatever the face's material is called;
        // other names are compared with the slot and sub-material names, ignoring case.
        if (surface >= 0) {
            match = FaceWalkSurface(material, id) == surface;
        } else {
            for (const std::string& n : FaceMaterialNames(material, id))
                match = match || SameText(n, name);
        }
        if (match)
            faces->Set(f);
    }
    if (faces->IsEmpty()) {
        *error = "has no face of the material \"" + name + "\"";
        return false;
    }
    return true;
}

bool PaintWalkSurface(INode* node, const BitArray& faces, int surface, int* painted, std::string* error) {
    if (painted != nullptr)
        *painted = 0;
    if (surface < 0 || surface >= kWalkSurfaceCount) {
        *error = "surface " + std::to_string(surface) + " is not one of 0 to 11";
        return false;
    }
    TriObject* tri = BaseMesh(node);
    if (tri == nullptr) {
        *error = "has no editable mesh";
        return false;
    }
    Mesh& mesh = tri->GetMesh();
    // The loop below reads one bit per mesh face, so a selection made for another face count is
    // refused before anything changes.
    if (faces.GetSize() != mesh.getNumFaces()) {
        *error = "the selection has " + std::to_string(faces.GetSize()) + " faces, the mesh " +
                 std::to_string(mesh.getNumFaces());
        return false;
    }

    Mtl* material = node->GetMtl();
    // Surfaces are read through the old material before any id is written. With id 14 showing
    // surface 3, an unselected face becomes id 3 and keeps its surface under the new layout.
    const bool layout = IsSurfaceLayout(material);
    // Every face first shows the surface it showed under the old material.
    std::vector<MtlID> ids(static_cast<std::size_t>(mesh.getNumFaces()));
    for (int f = 0; f < mesh.getNumFaces(); ++f)
        ids[static_cast<std::size_t>(f)] = static_cast<MtlID>(FaceWalkSurface(material, mesh.getFaceMtlIndex(f)));
    int count = 0;
    for (int f = 0; f < mesh.getNumFaces(); ++f)
        if (faces[f]) {
            ids[static_cast<std::size_t>(f)] = static_cast<MtlID>(surface);
            // Counts selected faces, including those that already had this surface.
            ++count;
        }
    for (int f = 0; f < mesh.getNumFaces(); ++f)
        mesh.setFaceMtlIndex(f, ids[static_cast<std::size_t>(f)]);

    if (!layout) {
        IParamBlock2* import = ImportParamBlockDesc().ClassParams();
        float opacity = import != nullptr ? import->GetFloat(ImportParam::walkmeshOpacity, 0) : 0.5f;
        // An opacity of zero is replaced by full opacity; without a parameter block it is 0.5.
        if (opacity == 0.0f)
            opacity = 1.0f;
        MultiMtl* multi = BuildWalkSurfaceMaterial(node->GetName(), opacity);
        if (Scene* scene = node->GetScene())
            scene->GetMaterialLibrary().Add(multi);
        node->SetMtl(multi);
    }
    // Sent last, so dependents find the new ids and material together.
    tri->NotifyDependents(FOREVER, PART_TOPO | PART_MTL, REFMSG_CHANGE);
    if (painted != nullptr)
        *painted = count;
    return true;
}

} // namespace tarnwick::modifier
