// Host scene -> glTF document: everything in glTF's own terms, the game's
// tags as flat custom properties, and only the few facts neither says as
// flat `tarnwick_*` keys (docs/gltf-mapping.md).
#include "gltf/CodePage.h"
#include "gltf/GltfMapping.h"
#include "gltf/GltfScene.h"
#include "gltf/SlotTextureName.h"

#include "format/NodeTags.h"
#include "host/Controller.h"
#include "host/INode.h"
#include "host/Material.h"
#include "host/Object.h"
#include "host/Scene.h"
#include "host/Skin.h"
#include "format/NoCase.h"
#include "format/TextureNames.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>

namespace tarnwick::gltf {

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The game's name of a texture file: no folder, no image file extension.
std::string GameTextureName(const std::string& path) { return TextureGameName(BaseName(path)); }

// A user-property value as JSON: canonical integers as numbers, the rest
// as text.
Json PropValue(const std::string& v) {
    if (!v.empty() && v.size() < 19) {
        std::size_t i = v[0] == '-' ? 1 : 0;
        bool digits = i < v.size();
        for (std::size_t k = i; k < v.size(); ++k)
            digits = digits && std::isdigit(static_cast<unsigned char>(v[k]));
        if (digits) {
            const long long n = std::stoll(v);
            if (std::to_string(n) == v)
                return n;
        }
    }
    return Cp1252ToUtf8(v);
}

std::string PropOf(INode* n, const char* key) {
    TSTR value;
    return n->GetUserPropString(TSTR(key), value) ? value.str() : std::string();
}

bool HasKeys(Control* c) {
    if (!c)
        return false;
    if (c->NumKeys() > 0)
        return true;
    for (int i = 0; i < c->NumSubs(); ++i)
        if (auto* sub = dynamic_cast<Control*>(c->SubAnim(i)); sub && HasKeys(sub))
            return true;
    return false;
}

void KeyTimes(Control* c, std::set<TimeValue>& times) {
    if (!c)
        return;
    for (int i = 0; i < c->NumKeys(); ++i)
        times.insert(c->GetKeyTime(i));
    for (int i = 0; i < c->NumSubs(); ++i)
        if (auto* sub = dynamic_cast<Control*>(c->SubAnim(i)))
            KeyTimes(sub, times);
}

Json ColorJson(const Color& c) { return {c.r, c.g, c.b}; }

bool InUnit(float v) { return v >= 0.0f && v <= 1.0f; }

float Unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

class Exporter {
public:
    Exporter(Scene& scene, Document& d, const WriteOptions& options) : scene_(scene), d_(d), options_(options) {}

    IoResult Run() {
        IoResult result;
        d_ = Document{};
        d_.generator = std::string(kOwnGenerator) + "2.0.1.0";
        d_.sceneName = "Scene";
        std::vector<INode*> order;
        Collect(scene_.GetRootNode(), order);
        for (std::size_t i = 0; i < order.size(); ++i)
            index_[order[i]] = int(i);
        d_.nodes.resize(order.size());
        INode* root = scene_.GetRootNode();
        for (int i = 0; i < root->NumberOfChildren(); ++i)
            d_.sceneNodes.push_back(index_[root->GetChildNode(i)]);
        // Skins first: their joints are bones, not helpers.
        for (INode* n : order)
            FindSkin(n);
        for (INode* n : order)
            WriteNode(n);
        RecordAlphaModes();
        WriteSkeletons(order);
        GiveSkinsCommonRoots();
        WriteAnimations(order);
        result.warnings = warnings_;
        result.error = Unwritable();
        return result;
    }

private:
    void Warn(const std::string& text) { warnings_.push_back(text); }

    // What the glTF would hold that the format forbids, named by its node,
    // skin or animation; empty when the document may be written. Values that
    // are not finite numbers (a bone read from a damaged file), key times
    // below 0, rotations of length 0. Rotations of other lengths are made
    // unit length here (a rounding away from it is harmless, but glTF wants
    // unit quaternions).
    std::string Unwritable() {
        auto finite = [](auto begin, auto end) {
            return std::all_of(begin, end, [](double v) { return std::isfinite(v); });
        };
        auto unit = [](auto* q) { // x y z w; false when of length 0
            const double len =
                std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
            if (!(len > 1e-12))
                return false;
            if (std::fabs(len - 1.0) > 1e-6)
                for (int k = 0; k < 4; ++k)
                    q[k] = decltype(+q[0])(q[k] / len);
            return true;
        };
        // What the reader would refuse: every node of a scene becomes a node.
        if (d_.nodes.size() > GltfLimits::kMaxNodes)
            return "the scene has " + std::to_string(d_.nodes.size()) + " nodes, more than a scene file may hold (" +
                   std::to_string(GltfLimits::kMaxNodes) + ")";
        const std::string bad = " values that are not finite numbers (a damaged file?)";
        for (const Node& n : d_.nodes) {
            if (!finite(n.translation.begin(), n.translation.end()) || !finite(n.rotation.begin(), n.rotation.end()) ||
                !finite(n.scale.begin(), n.scale.end()) || !finite(n.matrix.begin(), n.matrix.end()))
                return "node '" + n.name + "': its transform holds" + bad;
        }
        for (Node& n : d_.nodes)
            if (!n.hasMatrix && !unit(n.rotation.data()))
                return "node '" + n.name + "': its rotation is a quaternion of length 0";
        for (const MeshEntry& m : d_.meshes)
            for (const Primitive& p : m.primitives)
                for (const auto& [attribute, index] : p.attributes) {
                    const Accessor& a = d_.accessors[std::size_t(index)];
                    if (!finite(a.floats.begin(), a.floats.end()))
                        return "mesh '" + m.name + "': its " + attribute + " holds" + bad;
                }
        // A skin the validator refuses: one listing its own mesh's node as a
        // joint (a bone named as the mesh).
        for (std::size_t i = 0; i < d_.nodes.size(); ++i) {
            const int skin = d_.nodes[i].skin;
            if (skin < 0)
                continue;
            const Skin& k = d_.skins[std::size_t(skin)];
            if (std::find(k.joints.begin(), k.joints.end(), int(i)) != k.joints.end())
                return "node '" + d_.nodes[i].name + "': its skin lists the node itself as a bone";
        }
        for (const Skin& k : d_.skins)
            if (k.inverseBindMatrices >= 0) {
                const Accessor& a = d_.accessors[std::size_t(k.inverseBindMatrices)];
                if (!finite(a.floats.begin(), a.floats.end()))
                    return "skin '" + k.name + "': its inverse bind matrices hold" + bad;
            }
        for (const Animation& anim : d_.animations)
            for (const AnimationChannel& c : anim.channels) {
                const AnimationSampler& sm = anim.samplers[std::size_t(c.sampler)];
                const std::string what = "animation '" + anim.name + "', node '" + d_.nodes[std::size_t(c.node)].name +
                                         "', " + c.path + " keys";
                Accessor& in = d_.accessors[std::size_t(sm.input)];
                Accessor& out = d_.accessors[std::size_t(sm.output)];
                if (!finite(in.floats.begin(), in.floats.end()) || !finite(out.floats.begin(), out.floats.end()))
                    return what + ": they hold" + bad;
                if (!in.floats.empty() && in.floats.front() < 0)
                    return what + ": a key lies before time 0";
                if (c.path == "rotation")
                    for (std::size_t e = 0; e + 4 <= out.floats.size(); e += 4)
                        if (!unit(&out.floats[e]))
                            return what + ": a rotation is a quaternion of length 0";
            }
        return {};
    }

    static void Collect(INode* root, std::vector<INode*>& order) {
        // Depth first, children in order, without recursion.
        std::vector<std::pair<INode*, int>> stack{{root, 0}};
        while (!stack.empty()) {
            auto& [n, next] = stack.back();
            if (next >= n->NumberOfChildren()) {
                stack.pop_back();
                continue;
            }
            INode* c = n->GetChildNode(next++);
            order.push_back(c);
            stack.emplace_back(c, 0);
        }
    }

    std::string NameOf(INode* n) { return Cp1252ToUtf8(n->GetName()); }

    // ---- textures and materials

    // The glTF texture of a map's file, or -1 when it was not found (the
    // material then names it in its extras). The image keeps the game's
    // name: a .dds file's name without extension (what the game reads),
    // any other file's name whole.
    int TextureFor(const std::string& mapName) {
        const std::string file = BaseName(mapName);
        if (file.empty() || !options_.findTexture)
            return -1;
        const std::string key = Lower(file);
        if (auto it = textureByName_.find(key); it != textureByName_.end())
            return it->second;
        int index = -1;
        if (std::optional<TextureImage> found = options_.findTexture(file)) {
            const std::string ext = Lower(file.substr(std::min(file.size(), file.rfind('.'))));
            const std::string name = ext == ".dds" || ext.empty() ? GameTextureName(file) : file;
            Image im;
            im.name = Cp1252ToUtf8(name);
            im.mimeType = "image/png";
            im.data = std::move(found->png);
            d_.images.push_back(std::move(im));
            Texture t;
            t.name = Cp1252ToUtf8(name);
            t.source = int(d_.images.size()) - 1;
            d_.textures.push_back(std::move(t));
            index = int(d_.textures.size()) - 1;
            textureAlpha_[index] = found->hasAlpha;
        }
        textureByName_[key] = index;
        return index;
    }

    // The file a slot's map names: a bitmap, or the bitmap inside a normal
    // bump map.
    static std::string SlotFile(StdMat* m, int slot, bool* normalBump = nullptr) {
        if (!m->MapEnabled(slot))
            return {};
        Texmap* t = m->GetSubTexmap(slot);
        if (auto* nb = dynamic_cast<NormalBumpMap*>(t)) {
            if (normalBump)
                *normalBump = true;
            t = nb->GetSubTexmap(0);
        }
        if (auto* b = dynamic_cast<BitmapTex*>(t))
            return b->GetMapName();
        return {};
    }

    // A slot's texture: the glTF texture when the file was found, else the
    // game's name under `key` in the material's extras; there too when an
    // editor would cut the name at a dot of its own (SlotTextureName.h).
    int SlotTexture(StdMat* m, int slot, const char* key, Json& extras, bool* normalBump = nullptr) {
        const std::string file = SlotFile(m, slot, normalBump);
        if (file.empty())
            return -1;
        const int t = TextureFor(file);
        if (const std::string name = Cp1252ToUtf8(GameTextureName(file)); t < 0 || EditorCutsName(name))
            extras[key] = name;
        return t;
    }

    int MaterialFor(Mtl* m, INode* user) {
        auto* s = dynamic_cast<StdMat*>(m);
        if (!s) {
            if (m && !warnedMtl_.count(m)) {
                warnedMtl_.insert(m);
                Warn("material '" + Cp1252ToUtf8(m->GetName().str()) + "' is of a class glTF files do not keep");
            }
            return -1;
        }
        if (auto it = mtlIndex_.find(m); it != mtlIndex_.end())
            return it->second;
        Material g;
        g.name = Cp1252ToUtf8(m->GetName().str());
        const Color diffuse = s->GetDiffuse(0, FALSE);
        const Color ambient = s->GetAmbient(0, FALSE);
        const float opacity = s->GetOpacity(0);
        g.baseColorFactor = {Unit(diffuse.r), Unit(diffuse.g), Unit(diffuse.b), Unit(opacity)};
        g.metallicFactor = 0.0;
        const float gloss = s->GetShininess(0, FALSE);
        g.roughnessFactor = 1.0 - double(Unit(gloss));
        const double glow = Unit(s->GetSelfIllum(0));
        g.emissiveFactor = {Unit(diffuse.r) * glow, Unit(diffuse.g) * glow, Unit(diffuse.b) * glow};
        g.doubleSided = s->GetTwoSided() != 0;

        // What glTF has no word for: the game's specular numbers, colours
        // outside 0..1, and the names of textures that were not found.
        Json extras = Json::object();
        extras["specularColor"] = ColorJson(s->GetSpecular(0, FALSE));
        extras["specularLevel"] = s->GetShinStr(0, FALSE);
        if (!InUnit(gloss))
            extras["glossiness"] = gloss;
        if (!InUnit(diffuse.r) || !InUnit(diffuse.g) || !InUnit(diffuse.b))
            extras["diffuseColor"] = ColorJson(diffuse);
        if (ambient.r != diffuse.r || ambient.g != diffuse.g || ambient.b != diffuse.b)
            extras["ambientColor"] = ColorJson(ambient);
        g.baseColorTexture.index = SlotTexture(s, ID_DI, "diffuseMap", extras);
        bool normalBump = false;
        g.normalTexture.index = SlotTexture(s, ID_BU, "normalMap", extras, &normalBump);
        if (normalBump)
            extras["normalBump"] = 1;
        g.emissiveTexture.index = SlotTexture(s, ID_SI, "glowMap", extras);
        if (g.emissiveTexture.index >= 0)
            g.emissiveFactor = {1, 1, 1};
        // The tint map has no glTF slot: its name, always.
        if (const std::string tint = SlotFile(s, ID_FI); !tint.empty())
            extras["tintMap"] = Cp1252ToUtf8(GameTextureName(tint));

        // The game's transparency flags choose how a viewer blends.
        const bool alphaTest = PropOf(user, NWN2::Tags::Trans) == "1";
        const bool alphaBlend = PropOf(user, NWN2::Tags::AlphaBlend) == "1";
        const bool textureAlpha = g.baseColorTexture.index >= 0 && textureAlpha_.count(g.baseColorTexture.index) &&
                                  textureAlpha_[g.baseColorTexture.index];
        if (opacity < 1.0f || (alphaBlend && textureAlpha))
            g.alphaMode = "BLEND";
        else if (alphaTest && textureAlpha)
            g.alphaMode = "MASK";
        if (!InUnit(opacity))
            extras["opacity"] = opacity;
        g.extras = std::move(extras);
        d_.materials.push_back(std::move(g));
        const int index = int(d_.materials.size()) - 1;
        mtlIndex_[m] = index;
        return index;
    }

    // The glTF material of material id `id` under a node's material.
    int MaterialForId(Mtl* m, MtlID id, INode* user) {
        if (!m)
            return -1;
        if (auto* multi = dynamic_cast<MultiMtl*>(m)) {
            if (multi->NumSubMtls() == 0)
                return -1;
            return MaterialFor(multi->GetSubMtl(int(id) % multi->NumSubMtls()), user);
        }
        return MaterialFor(m, user);
    }

    // Collision meshes have no material of their own; viewers get a
    // see-through one so the model stays visible, one colour for COL2 and
    // another for COL3 so that the two can be told apart. It is marked so
    // that reading the file gives the mesh no material again.
    int CollisionViewMaterial(bool col3) {
        int& index = collisionMaterial_[col3 ? 1 : 0];
        if (index >= 0)
            return index;
        Material g;
        g.name = col3 ? "Collision3" : "Collision2";
        g.baseColorFactor =
            col3 ? std::array<double, 4>{0.95, 0.55, 0.15, 0.35} : std::array<double, 4>{0.2, 0.55, 0.95, 0.35};
        g.metallicFactor = 0.0;
        g.roughnessFactor = 1.0;
        g.alphaMode = "BLEND";
        g.doubleSided = true;
        g.extras = {{"viewOnly", 1}};
        d_.materials.push_back(std::move(g));
        index = int(d_.materials.size()) - 1;
        return index;
    }

    static bool IsCollision(INode* n) {
        const std::string type = Lower(PropOf(n, NWN2::Tags::Type));
        if (type == "col2" || type == "col3")
            return true;
        Object* obj = n->GetObjectRef();
        return obj && dynamic_cast<SphereObject*>(obj->FindBaseObject()) && n->UserPropExists(NWN2::Tags::GR2Index);
    }

    static bool IsWalk(INode* n) { return Lower(PropOf(n, NWN2::Tags::Type)) == "walk"; }

    // ---- skins

    struct SkinUse {
        SkinModifier* skin = nullptr;
        SkinContextData* ctx = nullptr;
    };

    void FindSkin(INode* n) {
        auto* derived = dynamic_cast<IDerivedObject*>(n->GetObjectRef());
        if (!derived)
            return;
        for (int i = 0; i < derived->NumModifiers(); ++i)
            if (auto* skin = dynamic_cast<SkinModifier*>(derived->GetModifier(i)))
                if (SkinContextData* ctx = skin->ContextFor(n, false)) {
                    skins_[n] = {skin, ctx};
                    for (int b = 0; b < skin->GetNumBones(); ++b)
                        if (INode* bone = skin->GetBone(b))
                            joints_.insert(bone);
                    return;
                }
    }

    static int BoneIndexOf(INode* bone) {
        const std::string v = PropOf(bone, NWN2::Tags::MDBBoneIndex);
        if (v.empty() || v.size() > 6 || !std::all_of(v.begin(), v.end(), ::isdigit))
            return -1;
        return std::stoi(v);
    }

    // The skin's joints: where the bones carry their index in the model's
    // bone table, joint k is the bone of index k (so JOINTS_0 holds the
    // model's own indices), with the other bones of the scene filling gaps;
    // else the skin's own bone order. slotOfBone maps a skin bone slot to
    // its joint.
    std::vector<INode*> JointOrder(SkinModifier* skin, std::vector<int>& slotOfBone, bool& byGameIndex) {
        const int count = skin->GetNumBones();
        std::vector<INode*> own(static_cast<std::size_t>(count), nullptr);
        for (int b = 0; b < count; ++b)
            own[std::size_t(b)] = skin->GetBone(b);
        // A bone's index: the one the skin kept from its model (another skin
        // on the same bones may have retagged them), else its tag.
        std::map<int, INode*> byIndex;
        bool tagged = count > 0;
        for (int b = 0; b < count && tagged; ++b) {
            INode* bone = own[std::size_t(b)];
            const int kept = skin->GetBoneGameIndex(b);
            const int k = kept >= 0 ? kept : bone ? BoneIndexOf(bone) : -1;
            if (k < 0 || byIndex.count(k) || !bone)
                tagged = false;
            else
                byIndex[k] = bone;
        }
        std::vector<INode*> joints;
        if (tagged && byIndex.rbegin()->first < 4096) {
            const int top = byIndex.rbegin()->first;
            joints.assign(std::size_t(top) + 1, nullptr);
            for (auto& [k, bone] : byIndex)
                joints[std::size_t(k)] = bone;
            // Gaps: other bones of the scene with those indices.
            for (auto& [node, unused] : index_) {
                (void)unused;
                if (!dynamic_cast<BoneObject*>(node->GetObjectRef()) && !joints_.count(node))
                    continue;
                const int k = BoneIndexOf(node);
                if (k >= 0 && k <= top && !joints[std::size_t(k)] &&
                    std::find(joints.begin(), joints.end(), node) == joints.end())
                    joints[std::size_t(k)] = node;
            }
            if (std::find(joints.begin(), joints.end(), nullptr) != joints.end())
                joints.clear();
        }
        byGameIndex = !joints.empty();
        if (joints.empty())
            joints = own;
        slotOfBone.assign(std::size_t(count), -1);
        for (int b = 0; b < count; ++b)
            slotOfBone[std::size_t(b)] =
                int(std::find(joints.begin(), joints.end(), own[std::size_t(b)]) - joints.begin());
        return joints;
    }

    // A glTF skin for a skinned node: joints (see JointOrder), inverse bind
    // matrices taking the mesh from its bind place to each bone's, and the
    // four largest weights of each vertex, normalised as glTF wants.
    int WriteSkin(INode* n, const SkinUse& use, MeshEntry& me,
                  const std::vector<std::vector<std::uint32_t>>& hostVerts) {
        SkinModifier* skin = use.skin;
        std::vector<int> slotOfBone;
        bool byGameIndex = false;
        const std::vector<INode*> joints = JointOrder(skin, slotOfBone, byGameIndex);
        std::vector<int> jointNodes;
        std::vector<float> ibm;
        const Matrix3 base = use.ctx->hasBaseTM ? use.ctx->skinBaseTM : n->GetObjectTM(0);
        for (INode* bn : joints) {
            auto it = bn ? index_.find(bn) : index_.end();
            if (it == index_.end()) {
                Warn("node '" + NameOf(n) + "': a skin bone is not in the scene; written without its skin");
                return -1;
            }
            jointNodes.push_back(it->second);
            // A joint the skin does not weight (the model's bone table
            // lists every bone) binds where it stands at rest, not where
            // an animation has it at time 0.
            Matrix3 bind;
            if (!skin->GetBoneInitTM(bn, bind))
                bind = RestWorld(bn);
            for (double v : MatrixToGltf(base * Inverse(bind)))
                ibm.push_back(float(v));
        }
        if (jointNodes.empty())
            return -1;
        std::vector<SkinContextData::Weight> w; // one vertex's, reused
        for (std::size_t p = 0; p < me.primitives.size(); ++p) {
            std::vector<std::uint32_t> jv;
            std::vector<float> wv;
            jv.reserve(4 * hostVerts[p].size());
            wv.reserve(4 * hostVerts[p].size());
            for (std::uint32_t hv : hostVerts[p]) {
                // One weight per joint (glTF forbids a joint twice in a vertex).
                w.clear();
                if (hv < use.ctx->points.size())
                    for (const auto& x : use.ctx->points[hv]) {
                        if (x.bone < 0 || x.bone >= int(slotOfBone.size()) || !(x.weight > 0) ||
                            !std::isfinite(x.weight))
                            continue;
                        const int joint = slotOfBone[std::size_t(x.bone)];
                        auto same = std::find_if(w.begin(), w.end(), [&](const auto& y) { return y.bone == joint; });
                        if (same != w.end())
                            same->weight += x.weight;
                        else
                            w.push_back({joint, x.weight});
                    }
                // Heaviest first, equal weights in the order they came: a
                // stable insertion sort, as a vertex has a few weights
                // (std::stable_sort takes a buffer from the heap each time).
                for (std::size_t i = 1; i < w.size(); ++i) {
                    const SkinContextData::Weight x = w[i];
                    std::size_t j = i;
                    for (; j > 0 && x.weight > w[j - 1].weight; --j)
                        w[j] = w[j - 1];
                    w[j] = x;
                }
                if (w.size() > 4)
                    w.resize(4);
                float sum = 0;
                for (const auto& x : w)
                    sum += x.weight;
                if (w.empty() || !(sum > 0)) {
                    w = {{0, 1.0f}};
                    sum = 1.0f;
                }
                for (std::size_t k = 0; k < 4; ++k) {
                    jv.push_back(k < w.size() ? std::uint32_t(w[k].bone) : 0u);
                    wv.push_back(k < w.size() ? w[k].weight / sum : 0.0f);
                }
            }
            me.primitives[p].attributes["JOINTS_0"] = AddInts(d_, std::move(jv), 4, 34962, kUnsignedShort);
            me.primitives[p].attributes["WEIGHTS_0"] = AddFloats(d_, std::move(wv), 4, 34962);
        }
        Skin s;
        // Named after the skeleton (viewers name the armature after it).
        std::string skeleton = PropOf(n, NWN2::Tags::Skeleton);
        if (skeleton.empty())
            skeleton = PropOf(n, NWN2::Tags::SkelFile);
        s.name = skeleton.empty() ? NameOf(n) : Cp1252ToUtf8(skeleton);
        s.joints = jointNodes;
        s.inverseBindMatrices = AddFloats(d_, ibm, 16);
        d_.skins.push_back(std::move(s));
        if (byGameIndex) {
            boneIndexed_.insert(n); // joint k is the model's bone k
            // Bones of a game skeleton are also named with their numbers:
            // Blender writes a skin's joints in its armature's order, which
            // is the skeleton's, not the model's. (Stand-in bones are made
            // in the model's order.)
            if (std::any_of(joints.begin(), joints.end(),
                            [](INode* j) { return j->UserPropExists(NWN2::Tags::GR2BoneIndex); })) {
                Json names = Json::object();
                for (std::size_t k = 0; k < joints.size(); ++k)
                    names[NameOf(joints[k])] = int(k);
                if (names.size() == joints.size())
                    boneIndexNames_[n] = std::move(names);
            }
        }
        for (INode* bn : joints)
            writtenJoints_.insert(bn);
        return int(d_.skins.size()) - 1;
    }

    // Bones no skin lists (a skeleton imported on its own) go into one skin
    // without a mesh, so that viewers such as Blender show an armature.
    void WriteSkeletons(const std::vector<INode*>& order) {
        std::vector<int> loose;
        std::vector<float> ibm;
        for (INode* n : order) {
            if (!dynamic_cast<BoneObject*>(n->GetObjectRef()) || writtenJoints_.count(n))
                continue;
            loose.push_back(index_[n]);
            for (double v : MatrixToGltf(Inverse(RestWorld(n))))
                ibm.push_back(float(v));
        }
        if (loose.empty())
            return;
        Skin s;
        s.name = "Skeleton";
        s.joints = loose;
        s.inverseBindMatrices = AddFloats(d_, ibm, 16);
        d_.skins.push_back(std::move(s));
    }

    // glTF wants the joints of a skin under one node (one of them or above
    // them all); bones at the scene's top (a skeleton of several roots, a
    // parent cycle broken in a damaged file) have none. Such a skin's trees
    // go under a node of their own, of no transform (so nothing moves),
    // marked for reading to leave out.
    void GiveSkinsCommonRoots() {
        const std::size_t count = d_.nodes.size();
        // The top of each node's tree; then, as trees are joined, the node
        // each top went under (a top maps to itself until then).
        std::vector<int> top(count, -1);
        for (int t : d_.sceneNodes) {
            std::vector<int> stack{t};
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                if (top[std::size_t(i)] >= 0)
                    continue;
                top[std::size_t(i)] = t;
                for (int c : d_.nodes[std::size_t(i)].children)
                    stack.push_back(c);
            }
        }
        std::vector<int> joined(count);
        for (std::size_t i = 0; i < count; ++i)
            joined[i] = int(i);
        auto topOf = [&](int i) {
            int t = top[std::size_t(i)];
            while (t >= 0 && joined[std::size_t(t)] != t)
                t = joined[std::size_t(t)] = joined[std::size_t(joined[std::size_t(t)])];
            return t;
        };
        for (std::size_t k = 0; k < d_.skins.size(); ++k) {
            std::set<int> tops;
            for (int j : d_.skins[k].joints)
                tops.insert(topOf(j));
            if (tops.size() < 2 || tops.count(-1))
                continue;
            Node root;
            root.name = d_.skins[k].name + " root";
            root.extras = {{kCommonRootKey, 1}};
            const int index = int(d_.nodes.size());
            // In the scene's order, where the first of them stood.
            std::vector<int> scene;
            for (int n : d_.sceneNodes) {
                if (!tops.count(n)) {
                    scene.push_back(n);
                    continue;
                }
                if (root.children.empty())
                    scene.push_back(index);
                root.children.push_back(n);
                joined[std::size_t(n)] = index;
            }
            d_.sceneNodes = std::move(scene);
            d_.nodes.push_back(std::move(root));
            joined.push_back(index);
        }
    }

    // ---- nodes

    // A node's transform at rest: its skin pose where it has one (keys put
    // on it by an animation leave that as it was), else its transform at
    // time 0. Animations are said by glTF animations only.
    static Matrix3 RestLocal(INode* n) {
        Matrix3 local;
        return n->GetSkinPose(local) ? local : n->GetLocalTM(0);
    }

    static Matrix3 RestWorld(INode* n) {
        Matrix3 world;
        for (; n && !n->IsRootNode(); n = n->GetParentNode())
            world = world * RestLocal(n);
        return world;
    }

    // The node's keys into `extras` (an empty object): each key is there
    // once (the host's keys differ in more than case), so each is added at
    // the end without a search of the keys before it.
    void WriteUserProps(INode* n, Json& extras) {
        auto& members = static_cast<std::vector<Json::object_t::value_type>&>(extras.get_ref<Json::object_t&>());
        for (const auto& [key, value] : n->UserProps()) {
            if (key.rfind(kOwnKeyPrefix, 0) == 0)
                continue;
            members.emplace_back(Cp1252ToUtf8(key), PropValue(value));
        }
    }

    // The mesh a viewer draws for the node's object (null when none), and
    // what glTF cannot tell of the object.
    const ::Mesh* ObjectMesh(INode* n, Object* obj, Json& extras, ::Mesh& scratch) {
        if (auto* derived = dynamic_cast<IDerivedObject*>(obj)) {
            for (int i = 0; i < derived->NumModifiers(); ++i) {
                Modifier* mod = derived->GetModifier(i);
                if (mod && !dynamic_cast<SkinModifier*>(mod))
                    Warn("node '" + NameOf(n) + "': modifier '" + mod->GetObjectName() + "' is not kept in glTF files");
            }
            return ObjectMesh(n, derived->GetObjRef(), extras, scratch);
        }
        if (!obj)
            return nullptr;
        if (auto* tri = dynamic_cast<TriObject*>(obj))
            return &tri->mesh;
        if (auto* sphere = dynamic_cast<SphereObject*>(obj)) {
            extras[kObjectKey] = "sphere";
            extras[kRadiusKey] = sphere->GetRadius(0);
            sphere->BuildMesh(0, scratch);
            return &scratch;
        }
        if (dynamic_cast<PointHelpObject*>(obj))
            return nullptr; // an empty node
        if (dynamic_cast<BoneObject*>(obj)) {
            extras[kObjectKey] = "bone";
            return nullptr;
        }
        Warn("node '" + NameOf(n) + "' has an object of a class glTF files keep as its mesh only");
        if (auto* geom = dynamic_cast<GeomObject*>(obj)) {
            geom->BuildMesh(0, scratch);
            return &scratch;
        }
        return nullptr;
    }

    void WriteNode(INode* n) {
        const int self = index_[n];
        {
            Node& g = d_.nodes[std::size_t(self)];
            g.name = NameOf(n);
            for (int i = 0; i < n->NumberOfChildren(); ++i)
                g.children.push_back(index_[n->GetChildNode(i)]);
            const Matrix3 local = RestLocal(n);
            Trs trs;
            if (DecomposeToGltf(local, trs) || HasKeys(n->GetTMController())) {
                g.translation = trs.t;
                g.rotation = trs.r;
                g.scale = trs.s;
            } else {
                g.hasMatrix = true;
                g.matrix = MatrixToGltf(local);
            }
        }
        Json extras = Json::object();
        WriteUserProps(n, extras);
        if (n->IsHidden())
            extras[kHiddenKey] = 1;

        Mtl* mtl = n->GetMtl();
        // Spheres of one shape (the collision spheres of a skeleton: one
        // radius, segment count and smoothing) draw one glTF mesh between
        // them, built once.
        std::string sphereKey, sphereShape;
        if (auto* sphere = dynamic_cast<SphereObject*>(n->GetObjectRef());
            sphere && sphere->pblock && !mtl && n->GetObjOffsetTM().IsIdentity() && !skins_.count(n)) {
            const float radius = sphere->GetRadius(0);
            sphereKey = std::to_string(std::clamp(sphere->pblock->GetInt(SPHERE_SEGS, 0), 4, 200)) +
                        (sphere->pblock->GetInt(SPHERE_SMOOTH, 0) ? "s/" : "/") +
                        std::to_string(std::bit_cast<std::uint32_t>(radius)) + (IsCollision(n) ? "c" : "");
            // Spheres of one segment count and smoothing but another radius
            // are one mesh scaled: their render normals are the same but for
            // rounding, so they are computed once. Not for radii so small or
            // large that the arithmetic under- or overflows.
            if (radius >= 1e-4f && radius <= 1e4f)
                sphereShape = sphereKey.substr(0, sphereKey.find('/') + 1);
            if (auto it = sphereMeshes_.find(sphereKey); it != sphereMeshes_.end()) {
                extras[kObjectKey] = "sphere";
                extras[kRadiusKey] = radius;
                d_.nodes[std::size_t(self)].mesh = it->second;
                if (boneIndexed_.count(n))
                    extras[kBoneIndicesKey] = 1;
                d_.nodes[std::size_t(self)].extras = std::move(extras);
                return;
            }
        }
        ::Mesh scratch;
        const ::Mesh* mesh = ObjectMesh(n, n->GetObjectRef(), extras, scratch);
        if (mesh && !mesh->faces.empty()) {
            MeshEntry me;
            me.name = NameOf(n);
            std::vector<std::vector<std::uint32_t>> hostVerts;
            const bool collision = !mtl && IsCollision(n);
            const bool col3 = Lower(PropOf(n, NWN2::Tags::Type)) == "col3";
            MeshToPrimitives(
                *mesh, d_,
                [&](MtlID id) { return collision ? CollisionViewMaterial(col3) : MaterialForId(mtl, id, n); },
                &hostVerts, me.primitives, &me.extras, sphereShape.empty() ? nullptr : &sphereNormals_[sphereShape]);
            if (IsWalk(n) || IsCollision(n))
                SeeThrough(me);
            const int meshIndex = int(d_.meshes.size());
            if (!sphereKey.empty())
                sphereMeshes_[sphereKey] = meshIndex;
            auto skin = skins_.find(n);
            const int skinIndex = skin != skins_.end() ? WriteSkin(n, skin->second, me, hostVerts) : -1;
            d_.meshes.push_back(std::move(me));
            const Matrix3 offset = n->GetObjOffsetTM();
            if (!offset.IsIdentity() && skinIndex < 0) {
                // glTF has no object offset: a child node holds the mesh
                // with the offset as its transform.
                Node child;
                child.name = NameOf(n) + ".object";
                child.mesh = meshIndex;
                child.hasMatrix = true;
                child.matrix = MatrixToGltf(offset);
                child.extras = {{kOffsetOfKey, 1}};
                d_.nodes.push_back(std::move(child));
                d_.nodes[std::size_t(self)].children.push_back(int(d_.nodes.size()) - 1);
            } else {
                d_.nodes[std::size_t(self)].mesh = meshIndex;
                d_.nodes[std::size_t(self)].skin = skinIndex;
            }
        } else if (mesh) {
            // A mesh without faces: nothing to draw, but still a mesh object.
            extras[kObjectKey] = "mesh";
        }
        if (boneIndexed_.count(n)) {
            auto named = boneIndexNames_.find(n);
            extras[kBoneIndicesKey] = named != boneIndexNames_.end() ? std::move(named->second) : Json(1);
        }
        d_.nodes[std::size_t(self)].extras = std::move(extras);
    }

    // Each material says the alpha mode written for it, so that reading the
    // scene back tells a mode an editor set (Blender's Alpha Clip on a model
    // from the game) from the one the node's tags chose
    // (AlphaTagsFromMaterials). Collision view materials are not read.
    // The scene says so too, so that a material without a record is known
    // as one made in the editor.
    void RecordAlphaModes() {
        if (!d_.sceneExtras.is_object())
            d_.sceneExtras = Json::object();
        d_.sceneExtras[kWrittenAlphaModeKey] = 1;
        for (Material& g : d_.materials)
            if (g.extras.is_object() && !g.extras.contains("viewOnly"))
                g.extras[kWrittenAlphaModeKey] = g.alphaMode;
    }

    // Walk and collision meshes' materials are see-through in viewers, so
    // that they do not hide the model, whatever their opacity in the host
    // (kept exactly in the material's extras).
    void SeeThrough(const MeshEntry& me) {
        for (const Primitive& p : me.primitives) {
            if (p.material < 0 || seeThrough_.count(p.material))
                continue;
            seeThrough_.insert(p.material);
            Material& g = d_.materials[std::size_t(p.material)];
            if (g.baseColorFactor[3] > 0.5) {
                if (!g.extras.contains("opacity"))
                    g.extras["opacity"] = g.baseColorFactor[3];
                g.baseColorFactor[3] = 0.5;
            }
            g.alphaMode = "BLEND";
        }
    }

    // ---- animations

    struct Channel {
        std::vector<float> times;  // seconds
        std::vector<float> values; // glTF axes
    };

    // A sampler and channel for `path` of glTF node `node`, when its key
    // times grow strictly (glTF requires it).
    void AddChannel(Animation& anim, int node, const char* path, int components, const Channel& c) {
        if (c.times.empty())
            return;
        for (std::size_t i = 1; i < c.times.size(); ++i)
            if (!(c.times[i] > c.times[i - 1]))
                return;
        const int in = AddFloats(d_, c.times, 1, 0, true);
        anim.samplers.push_back({in, AddFloats(d_, c.values, components), "LINEAR"});
        anim.channels.push_back({int(anim.samplers.size()) - 1, node, path});
    }

    static float Seconds(TimeValue t) { return float(double(t) / TIME_TICKSPERSEC); }

    static void Add(Channel& c, TimeValue t, const Point3& p) {
        const Point3 g = ToGltf(p);
        c.times.push_back(Seconds(t));
        c.values.insert(c.values.end(), {g.x, g.y, g.z});
    }

    static void Add(Channel& c, TimeValue t, const Quat& q) {
        const auto r = QuatToGltf(q);
        c.times.push_back(Seconds(t));
        c.values.insert(c.values.end(), {r[0], r[1], r[2], r[3]});
    }

    static void AddScale(Channel& c, TimeValue t, const Point3& s) {
        // glTF x, y, z are the host's x, z, y for a scale.
        c.times.push_back(Seconds(t));
        c.values.insert(c.values.end(), {s.x, s.z, s.y});
    }

    // Key times of a controller and its sub-controllers.
    static std::vector<TimeValue> Times(Control* c) {
        std::set<TimeValue> times;
        KeyTimes(c, times);
        return {times.begin(), times.end()};
    }

    // A channel of a keyed controller, its value at each of its key times.
    template <class V, class Put>
    void Sample(Animation& anim, int node, Control* c, const char* path, int components, Put put) {
        if (!HasKeys(c))
            return;
        Channel channel;
        Interval valid;
        for (TimeValue t : Times(c)) {
            V v;
            c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
            put(channel, t, v);
        }
        AddChannel(anim, node, path, components, channel);
    }

    // The scene's animation clips, one glTF animation each; without clips,
    // the keys of the controllers as one animation, "Scene", with a channel
    // for each keyed part of a transform.
    void WriteAnimations(const std::vector<INode*>& order) {
        std::map<std::string, int> names; // animations of one name are told apart by a number
        for (const AnimationClip& clip : scene_.AnimationClips()) {
            Animation anim;
            anim.name = Cp1252ToUtf8(clip.name);
            if (const int seen = names[anim.name]++; seen > 0)
                anim.name += " " + std::to_string(seen + 1);
            if (!clip.sourceName.empty())
                anim.extras = {{kSourceNameKey, Cp1252ToUtf8(clip.sourceName)}};
            TimeValue lastKey = TIME_NegInfinity;
            for (const AnimationClip::Track& track : clip.tracks) {
                for (const auto& k : track.position)
                    lastKey = std::max(lastKey, k.first);
                for (const auto& k : track.rotation)
                    lastKey = std::max(lastKey, k.first);
                for (const auto& k : track.scale)
                    lastKey = std::max(lastKey, k.first);
            }
            // glTF ends an animation at its last key; a clip may end elsewhere.
            if (lastKey != TIME_NegInfinity && clip.range.End() != lastKey) {
                if (!anim.extras.is_object())
                    anim.extras = Json::object();
                anim.extras[kClipEndKey] = double(clip.range.End()) / TIME_TICKSPERSEC;
            }
            for (const AnimationClip::Track& track : clip.tracks) {
                auto it = index_.find(track.node);
                if (it == index_.end())
                    continue;
                Channel t, r, s;
                for (const auto& [time, p] : track.position)
                    Add(t, time, p);
                for (const auto& [time, q] : track.rotation)
                    Add(r, time, q);
                for (const auto& [time, v] : track.scale)
                    AddScale(s, time, v);
                AddChannel(anim, it->second, "translation", 3, t);
                AddChannel(anim, it->second, "rotation", 4, r);
                AddChannel(anim, it->second, "scale", 3, s);
            }
            if (!anim.channels.empty())
                d_.animations.push_back(std::move(anim));
        }
        if (!scene_.AnimationClips().empty())
            return;
        Animation anim;
        anim.name = "Scene";
        for (INode* n : order) {
            auto* prs = dynamic_cast<PRSControl*>(n->GetTMController());
            if (!prs)
                continue;
            const int node = index_[n];
            Sample<Point3>(anim, node, prs->GetPositionController(), "translation", 3,
                           [](Channel& c, TimeValue t, const Point3& p) { Add(c, t, p); });
            Sample<Quat>(anim, node, prs->GetRotationController(), "rotation", 4,
                         [](Channel& c, TimeValue t, const Quat& q) { Add(c, t, q); });
            Sample<ScaleValue>(anim, node, prs->GetScaleController(), "scale", 3,
                               [](Channel& c, TimeValue t, const ScaleValue& v) { AddScale(c, t, v.s); });
        }
        if (!anim.channels.empty())
            d_.animations.push_back(std::move(anim));
    }

    Scene& scene_;
    Document& d_;
    const WriteOptions& options_;
    std::map<INode*, int> index_;
    std::map<Mtl*, int> mtlIndex_;
    std::set<Mtl*> warnedMtl_;
    std::map<std::string, int> textureByName_;
    std::map<int, bool> textureAlpha_;
    std::map<INode*, SkinUse> skins_;
    std::set<INode*> joints_;
    std::set<INode*> writtenJoints_;
    std::set<INode*> boneIndexed_;          // skinned nodes whose joints follow their model's bone numbers
    std::map<INode*, Json> boneIndexNames_; // of those, the number of each joint by name
    std::set<int> seeThrough_;
    int collisionMaterial_[2] = {-1, -1};                      // COL2, COL3
    std::map<std::string, int> sphereMeshes_;                  // glTF mesh of each sphere's size and kind
    std::map<std::string, std::vector<Point3>> sphereNormals_; // render normals of each sphere shape, by vertex
    std::vector<std::string> warnings_;
};

} // namespace

IoResult SceneToDocument(Scene& scene, Document& doc, const WriteOptions& options) {
    Exporter e(scene, doc, options);
    return e.Run();
}

} // namespace tarnwick::gltf
