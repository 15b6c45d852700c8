// glTF document -> host scene. Every file is read from its glTF form, ours
// or made elsewhere, so that what an artist edited comes back as edited.
#include "gltf/CodePage.h"
#include "gltf/GltfMapping.h"
#include "gltf/GltfScene.h"
#include "gltf/SlotTextureName.h"

#include "host/Controller.h"
#include "host/INode.h"
#include "host/Material.h"
#include "host/Object.h"
#include "host/Scene.h"
#include "host/Skin.h"
#include "format/NodeTags.h"
#include "format/NoCase.h"
#include "format/TextureNames.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <array>
#include <stdexcept>

namespace tarnwick::gltf {

namespace {

// The text of a custom property.
std::string PropText(const Json& v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "1" : "0";
    return v.dump();
}

const Json& At(const Json& object, const char* key) {
    static const Json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

std::string StringAt(const Json& object, const char* key) {
    const Json& v = At(object, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

bool ColorAt(const Json& object, const char* key, Color& out) {
    const Json& v = At(object, key);
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
        return false;
    out = Color(Num(v[0], 0.0f), Num(v[1], 0.0f), Num(v[2], 0.0f));
    return true;
}

Matrix3 LocalOf(const Node& g) {
    if (g.hasMatrix)
        return MatrixFromGltf(g.matrix);
    return ComposeFromGltf(g.translation, g.rotation, g.scale);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The 2x3 affine map of a KHR_texture_transform, in glTF texture space.
std::array<double, 6> UvAffine(const TextureRef& t) {
    const double c = std::cos(t.uvRotation), s = std::sin(t.uvRotation);
    // uv' = offset + R * (scale * uv), R = [[c, s], [-s, c]] as the extension defines it.
    return {c * t.uvScale[0], s * t.uvScale[1], t.uvOffset[0], -s * t.uvScale[0], c * t.uvScale[1], t.uvOffset[1]};
}

class Importer {
public:
    Importer(const Document& d, Scene& scene, const std::string& name) : d_(d), scene_(scene), name_(name) {}

    IoResult Run() {
        IoResult result;
        if (std::string why = SharedMeshesTooMany(); !why.empty()) {
            result.Fail(tarnwick::ErrorKind::TooLarge, name_ + ": " + why, name_);
            return result;
        }
        made_.assign(d_.nodes.size(), nullptr);
        for (const Skin& s : d_.skins)
            for (int j : s.joints)
                joints_.insert(j);
        // Nodes first (so that skins find their bones), then what they hold.
        MakeNodes();
        for (std::size_t i = 0; i < d_.nodes.size(); ++i)
            if (made_[i])
                FillNode(int(i));
        for (auto& f : after_)
            f();
        Animations();
        result.warnings = warnings_;
        return result;
    }

    // Deletes the nodes made so far (children before their parents).
    void Remove() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (*it && scene_.Owns(*it))
                scene_.DeleteNode(*it);
        made_.clear();
    }

private:
    void Warn(const std::string& text) { warnings_.push_back(name_ + ": " + text); }

    // Nodes that share meshes may not multiply the file's triangles beyond
    // the limit (every node becomes a mesh of its own).
    std::string SharedMeshesTooMany() const {
        std::vector<std::size_t> triangles(d_.meshes.size(), 0);
        std::size_t stored = 0, shown = 0;
        for (std::size_t m = 0; m < d_.meshes.size(); ++m) {
            for (const Primitive& p : d_.meshes[m].primitives) {
                auto pos = p.attributes.find("POSITION");
                triangles[m] += p.indices >= 0              ? d_.accessors[std::size_t(p.indices)].count / 3
                                : pos != p.attributes.end() ? d_.accessors[std::size_t(pos->second)].count / 3
                                                            : 0;
            }
            stored += triangles[m];
        }
        for (const Node& n : d_.nodes)
            if (n.mesh >= 0)
                shown += triangles[std::size_t(n.mesh)];
        if (shown <= stored * GltfLimits::kMaxSharedMeshFactor + GltfLimits::kFreeShownTriangles)
            return {};
        return "its nodes show " + std::to_string(shown) + " triangles of the " + std::to_string(stored) +
               " it stores (meshes shared by many nodes); at most " + std::to_string(GltfLimits::kMaxSharedMeshFactor) +
               " times as many are read";
    }

    // A text in the game's code page. What it cannot hold becomes '?';
    // the scene check (session/SceneCheck.h) tells the user before a model
    // is written, once, with what to do, so reading says nothing of it.
    std::string Text(const std::string& utf8) { return Utf8ToCp1252(utf8); }

    static bool IsOffsetHolder(const Node& g) { return Num(At(g.extras, kOffsetOfKey), 0) != 0; }

    // Nodes in the hierarchy, parents before children, without recursion.
    // A common root our writer added above a skin's joints is left out: its
    // children stand at the scene's top, as they did when written.
    void MakeNodes() {
        std::vector<std::pair<int, INode*>> stack;
        for (auto it = d_.sceneNodes.rbegin(); it != d_.sceneNodes.rend(); ++it)
            stack.emplace_back(*it, scene_.GetRootNode());
        std::vector<char> leftOut(d_.nodes.size(), 0);
        while (!stack.empty()) {
            auto [i, parent] = stack.back();
            stack.pop_back();
            const Node& g = d_.nodes[std::size_t(i)];
            if (made_[std::size_t(i)] || leftOut[std::size_t(i)] ||
                (IsOffsetHolder(g) && parent != scene_.GetRootNode()))
                continue; // an object-offset holder is read with its owner
            if (parent == scene_.GetRootNode() && g.mesh < 0 && g.skin < 0 &&
                Num(At(g.extras, kCommonRootKey), 0) != 0) {
                leftOut[std::size_t(i)] = 1;
                for (auto c = g.children.rbegin(); c != g.children.rend(); ++c)
                    stack.emplace_back(*c, parent);
                continue;
            }
            INode* n = scene_.CreateNode(nullptr, Text(g.name).c_str());
            if (parent != scene_.GetRootNode())
                parent->AttachChild(n, 0);
            made_[std::size_t(i)] = n;
            for (auto c = g.children.rbegin(); c != g.children.rend(); ++c)
                stack.emplace_back(*c, n);
        }
    }

    // ---- materials

    // A texture's game name (its image's name, else its image's file name,
    // else the texture's name; without an image file's extension) and the file the bitmap
    // names: the image's own file when it is one beside the scene, else
    // the game's name as the game reads it, NAME.dds.
    struct TextureFile {
        std::string name, file;
    };
    TextureFile TextureOf(int texture) {
        TextureFile out;
        if (texture < 0 || std::size_t(texture) >= d_.textures.size())
            return out;
        const Texture& t = d_.textures[std::size_t(texture)];
        const int image = t.source >= 0 ? t.source : t.ddsSource;
        std::string uriFile;
        if (image >= 0) {
            const Image& im = d_.images[std::size_t(image)];
            if (!im.uri.empty() && im.uri.rfind("data:", 0) != 0)
                uriFile = DecodeUri(im.uri);
            out.name = !im.name.empty() ? im.name : BaseName(uriFile);
        }
        if (out.name.empty())
            out.name = t.name;
        // The file the bitmap names: the name itself when it has an image
        // file's extension; the image's own file when it is named after it
        // (as Blender names the files it writes); else the game's file,
        // NAME.dds. A name's other dots are the game's ("c_foo.v2").
        out.name = BaseName(out.name);
        if (out.name.empty())
            return out;
        if (ImageExtensionLength(out.name) > 0)
            out.file = out.name;
        else if (!uriFile.empty() && WithoutImageExtension(BaseName(uriFile)) == out.name)
            out.file = uriFile;
        else
            out.file = TextureGameName(out.name) + ".dds";
        out.name = TextureGameName(out.name);
        return out;
    }

    BitmapTex* Bitmap(const TextureFile& t) {
        if (t.name.empty())
            return nullptr;
        BitmapTex* b = NewDefaultBitmapTex();
        b->SetName(Text(t.name).c_str());
        b->SetMapName(Text(t.file).c_str());
        b->SetAlphaAsMono(TRUE);
        b->SetAlphaSource(ALPHA_FILE);
        return b;
    }

    // A slot's bitmap: from its glTF texture, else from the name the
    // material's extras keep for a texture that was not found.
    BitmapTex* SlotBitmap(const TextureRef& ref, const Json& extras, const char* key) {
        TextureFile t = TextureOf(ref.index);
        if (t.name.empty())
            t = NamedTexture(StringAt(extras, key));
        else if (std::string kept = SlotTextureName(t.name, extras, key); kept != t.name)
            t = NamedTexture(kept);
        return Bitmap(t);
    }

    static TextureFile NamedTexture(const std::string& name) {
        return name.empty() ? TextureFile{} : TextureFile{name, name + ".dds"};
    }

    static void SetSlot(StdMat2* s, int slot, Texmap* t) {
        if (!t)
            return;
        s->SetSubTexmap(slot, t);
        s->EnableMap(slot, TRUE);
    }

    // The host material of a glTF material; null for the see-through
    // stand-ins written for meshes that have none.
    Mtl* MaterialOf(int index) {
        if (index < 0 || std::size_t(index) >= d_.materials.size())
            return nullptr;
        if (auto it = materials_.find(index); it != materials_.end())
            return it->second;
        const Material& g = d_.materials[std::size_t(index)];
        const Json& x = g.extras;
        if (Num(At(x, "viewOnly"), 0) != 0)
            return materials_[index] = nullptr;
        StdMat2* s = NewDefaultStdMat();
        s->SetName(Text(g.name).c_str());
        Color diffuse(float(g.baseColorFactor[0]), float(g.baseColorFactor[1]), float(g.baseColorFactor[2]));
        ColorAt(x, "diffuseColor", diffuse);
        Color ambient = diffuse;
        ColorAt(x, "ambientColor", ambient);
        s->SetDiffuse(diffuse, 0);
        s->SetAmbient(ambient, 0);
        if (Color specular; ColorAt(x, "specularColor", specular))
            s->SetSpecular(specular, 0);
        if (const Json& level = At(x, "specularLevel"); level.is_number())
            s->SetShinStr(Num(level, 0.0f), 0);
        const Json& gloss = At(x, "glossiness");
        s->SetShininess(gloss.is_number() ? Num(gloss, 0.0f) : float(1.0 - std::clamp(g.roughnessFactor, 0.0, 1.0)), 0);
        const Json& opacity = At(x, "opacity");
        s->SetOpacity(opacity.is_number() ? Num(opacity, 1.0f)
                                          : (g.alphaMode == "OPAQUE" ? 1.0f : float(g.baseColorFactor[3])),
                      0);
        s->SetTwoSided(g.doubleSided);
        // Emission is the diffuse colour times the self-illumination.
        if (g.emissiveTexture.index < 0) {
            int c = 0;
            for (int k = 1; k < 3; ++k)
                if (g.emissiveFactor[k] > g.emissiveFactor[c])
                    c = k;
            const double e = g.emissiveFactor[c], base = g.baseColorFactor[c];
            const double glow = base > 0 ? e / base : e;
            if (glow > 0)
                s->SetSelfIllum(float(std::min(glow, 1.0)), 0);
        }

        SetSlot(s, ID_DI, SlotBitmap(g.baseColorTexture, x, "diffuseMap"));
        if (BitmapTex* normal = SlotBitmap(g.normalTexture, x, "normalMap")) {
            if (Num(At(x, "normalBump"), 0) != 0) {
                auto* nb = new NormalBumpMap();
                nb->SetName(normal->GetName());
                nb->SetSubTexmap(0, normal);
                SetSlot(s, ID_BU, nb);
            } else {
                SetSlot(s, ID_BU, normal);
            }
        }
        SetSlot(s, ID_SI, SlotBitmap(g.emissiveTexture, x, "glowMap"));
        SetSlot(s, ID_FI, Bitmap(NamedTexture(StringAt(x, "tintMap"))));
        return materials_[index] = s;
    }

    // ---- objects

    // The node whose mesh draws node i's object: itself, or the child that
    // holds its object offset.
    int MeshHolder(int i) {
        const Node& g = d_.nodes[std::size_t(i)];
        if (g.mesh >= 0)
            return i;
        for (int c : g.children)
            if (IsOffsetHolder(d_.nodes[std::size_t(c)]) && d_.nodes[std::size_t(c)].mesh >= 0)
                return c;
        return -1;
    }

    // A triangle mesh from the glTF mesh, one material id per distinct
    // glTF material, and the node's material.
    TriObject* MeshObject(int holder, INode* n, std::vector<int>* vertexOf) {
        const MeshEntry& gm = d_.meshes[std::size_t(d_.nodes[std::size_t(holder)].mesh)];
        std::vector<int> distinct; // glTF materials, in order of first use
        std::vector<MtlID> ids;
        std::vector<std::optional<std::array<double, 6>>> uv;
        for (const Primitive& p : gm.primitives) {
            auto it = std::find(distinct.begin(), distinct.end(), p.material);
            if (it == distinct.end()) {
                distinct.push_back(p.material);
                it = distinct.end() - 1;
            }
            ids.push_back(MtlID(it - distinct.begin()));
            std::optional<std::array<double, 6>> affine;
            if (p.material >= 0 && std::size_t(p.material) < d_.materials.size())
                if (const TextureRef& t = d_.materials[std::size_t(p.material)].baseColorTexture; t.transformed)
                    affine = UvAffine(t);
            uv.push_back(affine);
        }
        TriObject* tri = CreateNewTriObject();
        std::string why;
        if (!MeshFromPrimitives(d_, gm, ids, uv, tri->mesh, vertexOf, why))
            Warn("node '" + d_.nodes[std::size_t(holder)].name + "': " + why);
        for (std::size_t v = 0; v < tri->mesh.verts.size(); ++v) {
            const Point3& p = tri->mesh.verts[v];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                tri->DeleteThis();
                throw std::runtime_error("node '" + d_.nodes[std::size_t(holder)].name + "': vertex " +
                                         std::to_string(v) + " has a position that is not a finite number");
            }
        }
        std::vector<Mtl*> mtls;
        for (int m : distinct)
            mtls.push_back(MaterialOf(m));
        if (mtls.size() == 1) {
            n->SetMtl(mtls[0]);
        } else if (std::any_of(mtls.begin(), mtls.end(), [](Mtl* m) { return m != nullptr; })) {
            MultiMtl* mm = NewDefaultMultiMtl();
            mm->SetName((std::string(n->GetName()) + " materials").c_str());
            mm->SetNumSubMtls(int(mtls.size()));
            for (std::size_t k = 0; k < mtls.size(); ++k)
                mm->SetSubMtlAndName(int(k), mtls[k], mtls[k] ? mtls[k]->GetName() : TSTR(""));
            n->SetMtl(mm);
        }
        return tri;
    }

    // A skinned mesh: the joints become the Skin modifier's bones, the
    // inverse bind matrices their bind places, JOINTS_n/WEIGHTS_n (up to
    // eight influences) the vertices' weights.
    Object* Skinned(int i, INode* n, TriObject* tri, const std::vector<int>& vertexOf) {
        const Node& g = d_.nodes[std::size_t(i)];
        const Skin& s = d_.skins[std::size_t(g.skin)];
        IDerivedObject* derived = CreateDerivedObject(tri);
        auto* skin = new SkinModifier();
        derived->AddModifier(skin, nullptr, 0);
        // Bones once every node is placed.
        after_.push_back([this, skin, n, &s, &g, vertexOf] {
            // glTF ignores the transform of a skinned mesh's node and of
            // its parents: the joints and their inverse bind matrices alone
            // place the positions. Blender puts the mesh under its
            // armature's node, which an artist may have moved; the node
            // goes to the origin so that the shape the mesh is bound in is
            // the one glTF shows, not moved once more by the armature.
            n->SetNodeTM(0, Matrix3());
            const Matrix3 base = n->GetObjectTM(0);
            // The model's bone numbers: by joint name, or joint k is bone k.
            const Json& named = At(g.extras, kBoneIndicesKey);
            const bool byGameIndex = named.is_object() || Num(named, 0) != 0;
            std::vector<int> jointSlot(s.joints.size(), -1);
            for (std::size_t k = 0; k < s.joints.size(); ++k) {
                INode* bn = made_[std::size_t(s.joints[k])];
                if (!bn || !skin->AddBoneEx(bn, FALSE))
                    continue;
                jointSlot[k] = skin->FindBone(bn);
                if (named.is_object()) {
                    const int index = NumAt(named, d_.nodes[std::size_t(s.joints[k])].name.c_str(), -1);
                    if (index >= 0)
                        skin->SetBoneGameIndex(jointSlot[k], index);
                } else if (byGameIndex) {
                    skin->SetBoneGameIndex(jointSlot[k], int(k));
                }
                if (s.inverseBindMatrices >= 0) {
                    std::array<double, 16> ibm;
                    const Accessor& a = d_.accessors[std::size_t(s.inverseBindMatrices)];
                    for (int e = 0; e < 16; ++e)
                        ibm[std::size_t(e)] = a.f(k, e);
                    const Matrix3 bind = Inverse(MatrixFromGltf(ibm)) * base;
                    skin->SetBoneTm(bn, bind, bind);
                }
            }
            SkinContextData* ctx = skin->ContextFor(n, true);
            if (!ctx)
                return;
            ctx->skinBaseTM = base;
            ctx->hasBaseTM = true;
            const MeshEntry& gm = d_.meshes[std::size_t(g.mesh)];
            std::size_t v = 0;
            std::vector<bool> done(ctx->points.size(), false);
            for (const Primitive& p : gm.primitives) {
                if (p.mode != 4 && p.mode != 5 && p.mode != 6)
                    continue;
                auto pos = p.attributes.find("POSITION");
                if (pos == p.attributes.end())
                    continue;
                const std::size_t count = d_.accessors[std::size_t(pos->second)].count;
                std::vector<std::pair<const Accessor*, const Accessor*>> sets;
                for (const char* suffix : {"0", "1"}) {
                    auto ji = p.attributes.find(std::string("JOINTS_") + suffix);
                    auto wi = p.attributes.find(std::string("WEIGHTS_") + suffix);
                    if (ji == p.attributes.end() || wi == p.attributes.end())
                        break;
                    const Accessor* J = &d_.accessors[std::size_t(ji->second)];
                    const Accessor* W = &d_.accessors[std::size_t(wi->second)];
                    if (J->isFloat() || !W->isFloat() || J->components != 4 || W->components != 4 || J->count < count ||
                        W->count < count)
                        break;
                    sets.emplace_back(J, W);
                }
                for (std::size_t e = 0; e < count; ++e, ++v) {
                    if (v >= vertexOf.size())
                        continue;
                    const auto hv = std::size_t(vertexOf[v]);
                    if (hv >= ctx->points.size() || done[hv])
                        continue; // a welded vertex keeps its first weights
                    done[hv] = true;
                    for (const auto& [J, W] : sets)
                        for (int c = 0; c < 4; ++c) {
                            const std::uint32_t joint = J->i(e, c);
                            const float w = W->f(e, c);
                            if (w > 0 && joint < jointSlot.size() && jointSlot[joint] >= 0)
                                ctx->points[hv].push_back({jointSlot[joint], w});
                        }
                }
            }
        });
        return derived;
    }

    // ---- nodes

    void UserProps(INode* n, const Json& extras) {
        if (!extras.is_object())
            return;
        std::vector<std::pair<std::string, std::string>> props;
        for (auto it = extras.begin(); it != extras.end(); ++it) {
            if (it.key().rfind(kOwnKeyPrefix, 0) == 0 || it->is_object() || it->is_array() || it->is_null())
                continue;
            props.emplace_back(Text(it.key()), Text(PropText(it.value())));
        }
        n->SetUserPropStrings(props);
    }

    // A mesh node takes its transparency tags from how its materials blend
    // where an editor changed that (Blender's Alpha Clip is MASK, Alpha
    // Blend BLEND), or, in a scene made elsewhere, where the node has no
    // such tag of its own, so that the game draws what the scene shows
    // (AlphaTagsFromMaterials).
    void TransparencyTags(INode* n, const Node& g, int holder) {
        if (holder < 0)
            return;
        const AlphaTags tags =
            AlphaTagsFromMaterials(d_, g, d_.meshes[std::size_t(d_.nodes[std::size_t(holder)].mesh)]);
        if (tags.trans)
            n->SetUserPropInt(NWN2::Tags::Trans, *tags.trans ? 1 : 0);
        if (tags.alphaBlend)
            n->SetUserPropInt(NWN2::Tags::AlphaBlend, *tags.alphaBlend ? 1 : 0);
    }

    void ObjectOffset(INode* n, const Node& holder) {
        Trs trs;
        if (holder.hasMatrix) {
            DecomposeToGltf(MatrixFromGltf(holder.matrix), trs);
        } else {
            trs.t = holder.translation;
            trs.r = holder.rotation;
            trs.s = holder.scale;
        }
        n->SetObjOffsetPos(FromGltf(float(trs.t[0]), float(trs.t[1]), float(trs.t[2])));
        n->SetObjOffsetRot(Quat(ComposeFromGltf({0, 0, 0}, trs.r, {1, 1, 1})));
        // glTF y is the host's z, glTF z the host's -y.
        n->SetObjOffsetScale(ScaleValue(Point3(float(trs.s[0]), float(trs.s[2]), float(trs.s[1]))));
    }

    void FillNode(int i) {
        const Node& g = d_.nodes[std::size_t(i)];
        INode* n = made_[std::size_t(i)];
        UserProps(n, g.extras);
        Matrix3 local = LocalOf(g);
        n->GetTMController()->SetValue(0, &local);
        // A shear, which the node's scale cannot hold, is kept as its rest
        // (a bone's rest goes from there to the game's skeleton).
        if (Trs trs; g.hasMatrix && !DecomposeToGltf(local, trs))
            n->SetSkinPose(local);
        if (Num(At(g.extras, kHiddenKey), 0) != 0)
            n->Hide(TRUE);

        const std::string kind = StringAt(g.extras, kObjectKey);
        const int holder = MeshHolder(i);
        TransparencyTags(n, g, holder);
        if (holder >= 0 && holder != i)
            ObjectOffset(n, d_.nodes[std::size_t(holder)]);
        Object* obj = nullptr;
        if (kind == "sphere") {
            auto* s = new SphereObject();
            const Json& r = At(g.extras, kRadiusKey);
            s->SetRadius(r.is_number() ? Num(r, 1.0f) : MeshRadius(holder), 0);
            obj = s;
        } else if (kind == "bone") {
            obj = new BoneObject();
        } else if (kind == "point") {
            obj = new PointHelpObject();
        } else if (holder >= 0) {
            std::vector<int> vertexOf;
            TriObject* tri = MeshObject(holder, n, &vertexOf);
            obj = tri;
            if (g.skin >= 0 && holder == i)
                obj = Skinned(i, n, tri, vertexOf);
        } else if (kind == "mesh") {
            obj = CreateNewTriObject();
        } else if (joints_.count(i)) {
            obj = new BoneObject();
        } else {
            obj = new PointHelpObject(); // an empty: the host's point helper
        }
        n->SetObjectRef(obj);
    }

    // A sphere's radius from the mesh drawn for it (a sphere made elsewhere).
    float MeshRadius(int holder) {
        if (holder < 0)
            return 1.0f;
        float r = 0;
        for (const Primitive& p : d_.meshes[std::size_t(d_.nodes[std::size_t(holder)].mesh)].primitives)
            if (auto pos = p.attributes.find("POSITION"); pos != p.attributes.end()) {
                const Accessor& a = d_.accessors[std::size_t(pos->second)];
                for (std::size_t e = 0; e < a.count; ++e)
                    r = std::max(r, std::sqrt(a.f(e, 0) * a.f(e, 0) + a.f(e, 1) * a.f(e, 1) + a.f(e, 2) * a.f(e, 2)));
            }
        return r > 0 ? r : 1.0f;
    }

    // ---- animations

    // The keys of one channel: times in ticks and values in host terms.
    template <class V>
    using Keys = std::vector<std::pair<TimeValue, V>>;
    // Samples a cubic-spline span is read as.
    static constexpr int kCubicSteps = 8;

    // Reads channel `ch` of animation `a` into keys; false (with a warning)
    // when it does not fit. A key time or value that is not a finite number,
    // or times that do not increase, refuse the scene (naming the animation
    // and the node). Stepped keys get a second key one tick before the next
    // one, holding their value; cubic splines are sampled between their keys
    // (kCubicSteps a span), so that what plays between keys is what the file
    // says, not a straight line.
    template <class V, class Make>
    bool ReadKeys(const Animation& a, const AnimationChannel& ch, int comps, Make make, Keys<V>& out) {
        const AnimationSampler& s = a.samplers[std::size_t(ch.sampler)];
        const Accessor& in = d_.accessors[std::size_t(s.input)];
        const Accessor& val = d_.accessors[std::size_t(s.output)];
        const bool cubic = s.interpolation == "CUBICSPLINE";
        const bool step = s.interpolation == "STEP";
        const std::size_t per = cubic ? 3 : 1;
        if (val.components != comps || !val.isFloat() || in.components != 1 || !in.isFloat() ||
            val.count < in.count * per) {
            Warn("animation '" + a.name + "': a channel's values do not fit its key times; left out");
            return false;
        }
        const std::string node = d_.nodes[std::size_t(ch.node)].name;
        auto tickOf = [](double seconds) {
            return TimeValue(std::clamp<long>(std::lround(seconds * TIME_TICKSPERSEC), -(1L << 30), 1L << 30));
        };
        for (std::size_t k = 0; k < in.count; ++k) {
            if (!std::isfinite(in.f(k, 0)))
                throw std::runtime_error("animation '" + a.name + "': a key time of node '" + node +
                                         "' is not a finite number");
            if (k > 0 && !(in.f(k, 0) > in.f(k - 1, 0)))
                throw std::runtime_error("animation '" + a.name + "': the key times of node '" + node +
                                         "' are not in increasing order");
            for (std::size_t e = k * per; e < (k + 1) * per; ++e)
                for (int c = 0; c < comps; ++c)
                    if (!std::isfinite(val.f(e, c)))
                        throw std::runtime_error("animation '" + a.name + "': a key of node '" + node +
                                                 "' is not a finite number");
        }
        std::array<float, 4> v{};
        auto push = [&](TimeValue tick) {
            if (comps == 4) {
                const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
                if (n > 0)
                    for (float& x : v)
                        x /= n;
            }
            if (out.empty() || tick > out.back().first)
                out.emplace_back(tick, make(v[0], v[1], v[2], v[3]));
        };
        for (std::size_t k = 0; k < in.count; ++k) {
            const std::size_t e = k * per + (cubic ? 1 : 0);
            for (int c = 0; c < comps; ++c)
                v[std::size_t(c)] = val.f(e, c);
            push(tickOf(in.f(k, 0)));
            if (k + 1 == in.count)
                break;
            const TimeValue next = tickOf(in.f(k + 1, 0));
            if (step) {
                push(next - 1);
            } else if (cubic) {
                // Hermite between value k (out-tangent b_k) and value k+1
                // (in-tangent a_k+1), the tangents scaled by the span.
                const double t0 = in.f(k, 0), dt = double(in.f(k + 1, 0)) - t0;
                for (int j = 1; j < kCubicSteps; ++j) {
                    const double u = double(j) / kCubicSteps, u2 = u * u, u3 = u2 * u;
                    const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2,
                                 h11 = u3 - u2;
                    for (int c = 0; c < comps; ++c)
                        v[std::size_t(c)] = float(h00 * val.f(k * 3 + 1, c) + h10 * dt * val.f(k * 3 + 2, c) +
                                                  h01 * val.f((k + 1) * 3 + 1, c) + h11 * dt * val.f((k + 1) * 3, c));
                    push(tickOf(t0 + u * dt));
                }
            }
        }
        return true;
    }

    // Every animation of the file: the first keys the scene's controllers;
    // a file of several animations (or one named other than "Scene", which
    // is what a scene's own keys are written as) also gives the scene one
    // animation clip per animation.
    void Animations() {
        const bool clips = d_.animations.size() > 1 || (d_.animations.size() == 1 && d_.animations[0].name != "Scene");
        TimeValue first = TIME_PosInfinity, last = TIME_NegInfinity;
        for (std::size_t ai = 0; ai < d_.animations.size(); ++ai) {
            const Animation& a = d_.animations[ai];
            std::map<INode*, AnimationClip::Track> tracks;
            AnimationClip clip;
            clip.name = Text(a.name);
            clip.sourceName = Text(StringAt(a.extras, kSourceNameKey));
            TimeValue start = TIME_PosInfinity, end = TIME_NegInfinity;
            for (const AnimationChannel& ch : a.channels) {
                INode* n = made_[std::size_t(ch.node)];
                if (!n)
                    continue;
                Keys<Point3> points;
                Keys<Quat> quats;
                Keys<ScaleValue> scales;
                bool read = false;
                if (ch.path == "translation")
                    read = ReadKeys(
                        a, ch, 3, [](float x, float y, float z, float) { return FromGltf(x, y, z); }, points);
                else if (ch.path == "rotation")
                    read = ReadKeys(
                        a, ch, 4, [](float x, float y, float z, float w) { return QuatFromGltf(x, y, z, w); }, quats);
                else if (ch.path == "scale")
                    // glTF x, y, z are the host's x, z, y for a scale.
                    read = ReadKeys(
                        a, ch, 3, [](float x, float y, float z, float) { return ScaleValue(Point3(x, z, y)); }, scales);
                if (!read)
                    continue;
                auto span = [&](const auto& keys) {
                    for (const auto& k : keys) {
                        start = std::min(start, k.first);
                        end = std::max(end, k.first);
                    }
                };
                span(points);
                span(quats);
                span(scales);
                AnimationClip::Track& track = tracks[n];
                track.node = n;
                if (!points.empty())
                    track.position = points;
                if (!quats.empty())
                    track.rotation = quats;
                if (!scales.empty()) {
                    track.scale.clear();
                    for (const auto& [t, v] : scales)
                        track.scale.emplace_back(t, v.s);
                }
                if (ai == 0) {
                    // The node's glTF transform is its rest; the keys play over it.
                    n->SetSkinPose(LocalOf(d_.nodes[std::size_t(ch.node)]));
                    KeyController(n, points, quats, scales);
                }
            }
            if (ai == 0 && start <= end) {
                first = start;
                last = end;
            }
            if (clips && start <= end) {
                clip.range = Interval(start, end);
                // The clip's own end where it is not the last key's.
                if (const double at = NumAt(a.extras, kClipEndKey, -1.0); at >= 0 && at * TIME_TICKSPERSEC < 2e9)
                    clip.range = Interval(start, std::max(start, TimeValue(std::llround(at * TIME_TICKSPERSEC))));
                for (auto& [n, track] : tracks)
                    if (!track.position.empty() || !track.rotation.empty() || !track.scale.empty())
                        clip.tracks.push_back(std::move(track));
                scene_.AnimationClips().push_back(std::move(clip));
            }
        }
        if (first <= last)
            scene_.SetAnimRange(Interval(first, last));
    }

    // A keyed controller of class Ctrl holding `keys`.
    template <class Ctrl, class Key, class V>
    static Ctrl* Keyed(const Keys<V>& keys) {
        auto* c = new Ctrl();
        for (const auto& [t, v] : keys) {
            Key key;
            key.time = t;
            key.val = v;
            c->keys.push_back(key);
        }
        c->SortKeys();
        return c;
    }

    static void KeyController(INode* n, const Keys<Point3>& points, const Keys<Quat>& quats,
                              const Keys<ScaleValue>& scales) {
        auto* prs = dynamic_cast<PRSControl*>(n->GetTMController());
        if (!prs)
            return;
        if (!points.empty())
            prs->SetPositionController(Keyed<BezierPositionControl, IBezPoint3Key>(points));
        if (!quats.empty())
            prs->SetRotationController(Keyed<QuatRotationControl, IBezQuatKey>(quats));
        if (!scales.empty())
            prs->SetScaleController(Keyed<BezierScaleControl, IBezScaleKey>(scales));
    }

    const Document& d_;
    Scene& scene_;
    std::string name_;
    std::map<int, Mtl*> materials_;
    std::vector<INode*> made_;
    std::set<int> joints_;
    std::vector<std::function<void()>> after_;
    std::vector<std::string> warnings_;
};

} // namespace

bool TagsFromAlphaModes(const Document& doc, const Json& nodeExtras) {
    if (doc.generator.rfind(kOwnGenerator, 0) == 0)
        return false;
    if (nodeExtras.is_object())
        for (auto it = nodeExtras.begin(); it != nodeExtras.end(); ++it)
            for (const char* tag :
                 {NWN2::Tags::Trans, NWN2::Tags::AlphaBlend, NWN2::Tags::AddBlend, NWN2::Tags::UIFlag})
                if (EqualNoCase(it.key(), tag))
                    return false;
    return true;
}

IoResult DocumentToScene(const Document& doc, Scene& scene, const std::string& name) {
    Importer importer(doc, scene, name);
    try {
        return importer.Run();
    } catch (const std::exception& e) {
        // Data that is not what it should be: nothing of the file stays.
        importer.Remove();
        IoResult result;
        result.Fail(tarnwick::ErrorKind::BadValue, name + ": unreadable scene data (" + e.what() + ")", name);
        return result;
    }
}

} // namespace tarnwick::gltf
