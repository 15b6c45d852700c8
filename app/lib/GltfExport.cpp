// Host scene -> glTF document.
#include "app/lib/GltfMapping.h"
#include "app/lib/GltfScene.h"

#include "host/Controller.h"
#include "host/INode.h"
#include "host/Material.h"
#include "host/Object.h"
#include "host/Scene.h"
#include "host/Skin.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tarnwick::gltf {

// Gives twelve numbers in one flat array, three for each of the four rows, so the value at row r
// and column c sits at r * 3 + c; the last row starts at index 9.
Json MatrixRows(const Matrix3& m)
{
    Json a = Json::array();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            a.push_back(m.GetRow(r)[c]);
    return a;
}

namespace {

Json P3(const Point3& p) { return {p.x, p.y, p.z}; }
Json Q4(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
Json ColorJson(const Color& c) { return {c.r, c.g, c.b}; }
Json ClassJson(Animatable* a)
{
    const Class_ID id = a->ClassID();
    return {id.PartA(), id.PartB()};
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LowerExt(const std::string& name)
{
    const auto dot = name.find_last_of('.');
    std::string e = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // The lambda takes an unsigned char because tolower is undefined for negative char values,
    // which bytes above 127 can be.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

// A user-property value as JSON: canonical integers as numbers, the rest
// as text.
Json PropValue(const std::string& v)
{
    // Under 19 characters there are at most 18 digits, which fit a long long, so stoll below
    // cannot throw for overflow. Longer numbers stay text.
    if (!v.empty() && v.size() < 19) {
        std::size_t i = v[0] == '-' ? 1 : 0;
        // A lone "-" has no digit after its sign and stays text.
        bool digits = i < v.size();
        for (std::size_t k = i; k < v.size(); ++k)
            digits = digits && std::isdigit(static_cast<unsigned char>(v[k]));
        if (digits) {
            const long long n = std::stoll(v);
            // Only text that comes back the same from the number becomes one: "12" does, while
            // "007" (back as "7") and "-0" (back as "0") stay strings and keep their spelling.
            if (std::to_string(n) == v)
                return n;
        }
    }
    return v;
}

// Looks through the whole tree of sub-controllers, since a transform controller may hold no keys
// itself while its parts do. WriteNode and WriteAnimations both ask this, so a node that gets
// animation channels is also one written as translation, rotation and scale.
bool HasKeys(Control* c)
{
    if (!c)
        return false;
    if (c->NumKeys() > 0)
        return true;
    for (int i = 0; i < c->NumSubs(); ++i)
        if (auto* sub = dynamic_cast<Control*>(c->SubAnim(i)); sub && HasKeys(sub))
            return true;
    return false;
}

// Collects the key times of the controller and all controllers below it. The set merges equal
// times and keeps them ascending, which is the order WriteAnimations needs for its samples.
void KeyTimes(Control* c, std::set<TimeValue>& times)
{
    if (!c)
        return;
    for (int i = 0; i < c->NumKeys(); ++i)
        times.insert(c->GetKeyTime(i));
    for (int i = 0; i < c->NumSubs(); ++i)
        if (auto* sub = dynamic_cast<Control*>(c->SubAnim(i)))
            KeyTimes(sub, times);
}

// Holds the state of one export: the index tables that turn host pointers into numbers, and the
// material and map tables that grow while nodes are written. Run clears the document but not these
// tables, so an Exporter serves for one run.
class Exporter {
public:
    Exporter(Scene& scene, Document& d) : scene_(scene), d_(d) { propNode_ = scratch_.CreateNode(); }

    // The order matters: all nodes are numbered before any is written, because children and bones
    // refer to nodes by index, and the scene extras come after the nodes because writing those
    // fills the material and map tables.
    IoResult Run()
    {
        IoResult result;
        d_ = Document{};
        d_.generator = "Tarnwick 2.0.1.0";
        d_.sceneName = "Scene";
        std::vector<INode*> order;
        Collect(scene_.GetRootNode(), order);
        // A node's place in this list is its glTF index. The root is not in the list; its children
        // become the scene's top nodes.
        for (std::size_t i = 0; i < order.size(); ++i)
            index_[order[i]] = int(i);
        // All collected nodes get their slot now, so nodes appended later for object offsets take
        // indices after them and disturb none.
        d_.nodes.resize(order.size());
        INode* root = scene_.GetRootNode();
        for (int i = 0; i < root->NumberOfChildren(); ++i)
            d_.sceneNodes.push_back(index_[root->GetChildNode(i)]);
        for (INode* n : order)
            WriteNode(n);
        WriteAnimations(order);
        const Interval range = scene_.GetAnimRange();
        // The two tables are copied here, so an entry added to them after this point would not
        // reach the document.
        d_.sceneExtras = {{kExtrasKey,
                           {{"version", 1},
                            {"ticksPerFrame", 160},
                            {"animRange", {range.Start(), range.End()}},
                            {"materials", materials_},
                            {"texmaps", texmaps_}}}};
        if (usesDds_)
            d_.extensionsUsed.push_back("MSFT_texture_dds");
        result.warnings = warnings_;
        return result;
    }

private:
    // Depth first, a parent before its children: a root with children A and C, where A has child
    // B, gives A, B, C as 0, 1, 2.
    void Collect(INode* n, std::vector<INode*>& order)
    {
        for (int i = 0; i < n->NumberOfChildren(); ++i) {
            INode* c = n->GetChildNode(i);
            order.push_back(c);
            Collect(c, order);
        }
    }

    // ---- materials and maps

    int TextureFor(const std::string& mapName)
    {
        // The lookup goes by the whole map name, folder included, so maps naming the same path
        // share one texture and one image.
        if (auto it = textureByName_.find(mapName); it != textureByName_.end())
            return it->second;
        const std::string base = BaseName(mapName);
        Image im;
        im.name = base;
        im.uri = EncodeUri(base.empty() ? std::string("unnamed") : base);
        d_.images.push_back(im);
        const int image = int(d_.images.size()) - 1;
        Texture t;
        t.name = base;
        const std::string ext = LowerExt(base);
        // DDS is not an image format of core glTF, so its image is linked through the extension's
        // own source, and usesDds_ makes Run declare the extension. A name with another extension,
        // such as .tga, gets its image and texture but no link between them.
        if (ext == "dds") {
            t.ddsSource = image;
            usesDds_ = true;
        } else if (ext == "png" || ext == "jpg" || ext == "jpeg") {
            t.source = image;
        }
        d_.textures.push_back(t);
        const int index = int(d_.textures.size()) - 1;
        textureByName_[mapName] = index;
        return index;
    }

    // Returns the map's index in texmaps_, or -1 for no map. A map used in several places gets one
    // entry, to which all of them refer.
    int TexmapEntry(Texmap* t)
    {
        if (!t)
            return -1;
        if (auto it = texIndex_.find(t); it != texIndex_.end())
            return it->second;
        // The slot is taken and registered before the map is described, since describing a
        // normal-bump map adds its sub-maps: the normal-bump gets 0 and its normal map 1. It also
        // ends the recursion if a map leads back to itself, because the lookup above then finds
        // it.
        const int k = int(texmaps_.size());
        texIndex_[t] = k;
        texmaps_.push_back(nullptr);
        Json j = {{"classId", ClassJson(t)},
                  {"name", t->GetName().str()},
                  {"flags", t->GetMtlFlags()},
                  {"uOffset", t->uOffset},
                  {"vOffset", t->vOffset},
                  {"uTiling", t->uTiling},
                  {"vTiling", t->vTiling},
                  {"wAngle", t->wAngle},
                  {"mapChannel", t->mapChannel}};
        if (auto* b = dynamic_cast<BitmapTex*>(t)) {
            j["class"] = "bitmap";
            j["mapName"] = std::string(b->GetMapName());
            j["alphaAsMono"] = bool(b->GetAlphaAsMono(TRUE));
            j["alphaSource"] = b->GetAlphaSource();
            j["params"] = ParamBlockToJson(b->pblock);
            j["texture"] = TextureFor(b->GetMapName());
        } else if (auto* nb = dynamic_cast<NormalBumpMap*>(t)) {
            j["class"] = "normalBump";
            j["normalAmount"] = nb->normalAmount;
            j["normal"] = TexmapEntry(nb->GetSubTexmap(0));
            j["bump"] = TexmapEntry(nb->GetSubTexmap(1));
        } else {
            j["class"] = "other";
            j["super"] = t->SuperClassID();
            warnings_.push_back("map '" + t->GetName().str() + "' is of a class glTF files keep by its id only");
        }
        // Stored by index once the sub-maps are done; a reference taken earlier could dangle after
        // the table had grown.
        texmaps_[std::size_t(k)] = std::move(j);
        return k;
    }

    // The glTF texture a map shows (a bitmap, or a normal-bump's normal map).
    int ViewTexture(Texmap* t, bool normal)
    {
        // A plain bitmap counts whatever the flag says; the flag only decides whether a
        // normal-bump map may be looked into. Without it such a map gives -1, so a normal map is
        // not shown as a colour.
        if (auto* b = dynamic_cast<BitmapTex*>(t))
            return TextureFor(b->GetMapName());
        // The inner call passes false, so the search goes one level deep and a normal-bump inside
        // another gives -1.
        if (auto* nb = dynamic_cast<NormalBumpMap*>(t); nb && normal)
            return ViewTexture(nb->GetSubTexmap(0), false);
        return -1;
    }

    int MaterialEntry(Mtl* m)
    {
        if (!m)
            return -1;
        if (auto it = mtlIndex_.find(m); it != mtlIndex_.end())
            return it->second;
        // As in TexmapEntry, the slot comes before the sub-materials: a multi-material with two
        // new subs gets 0 and they get 1 and 2. An empty sub slot is kept with -1, so positions in
        // "subs" stay the host's.
        const int k = int(materials_.size());
        mtlIndex_[m] = k;
        materials_.push_back(nullptr);
        Json j = {{"classId", ClassJson(m)}, {"name", m->GetName().str()}, {"flags", m->GetMtlFlags()}};
        if (auto* multi = dynamic_cast<MultiMtl*>(m)) {
            j["class"] = "multi";
            Json subs = Json::array();
            for (int i = 0; i < multi->NumSubMtls(); ++i) {
                TSTR name;
                multi->GetSubMtlName(i, name);
                subs.push_back({{"name", name.str()}, {"mtl", MaterialEntry(multi->GetSubMtl(i))}});
            }
            j["subs"] = std::move(subs);
        } else if (auto* std = dynamic_cast<StdMat*>(m)) {
            j["class"] = "standard";
            j["ambient"] = ColorJson(std->GetAmbient(0, FALSE));
            j["diffuse"] = ColorJson(std->GetDiffuse(0, FALSE));
            j["specular"] = ColorJson(std->GetSpecular(0, FALSE));
            j["shininess"] = std->GetShininess(0, FALSE);
            j["shinStr"] = std->GetShinStr(0, FALSE);
            j["opacity"] = std->GetOpacity(0);
            j["selfIllum"] = std->GetSelfIllum(0);
            j["faceted"] = bool(std->GetFaceted());
            j["twoSided"] = bool(std->GetTwoSided());
            j["wire"] = bool(std->GetWire());
            Json maps = Json::array();
            // Empty slots are written too, with texmap -1, so the position in "maps" is the slot
            // number.
            for (int slot = 0; slot < STD2_NMAX_TEXMAPS; ++slot) {
                Texmap* t = std->GetSubTexmap(slot);
                maps.push_back({{"on", bool(std->MapEnabled(slot))},
                                {"amount", std->GetTexmapAmt(slot, 0)},
                                {"texmap", TexmapEntry(t)}});
            }
            j["maps"] = std::move(maps);
            // The index kept here is what MaterialForId reads. Entries of the other classes lack
            // the key, and faces using them get no glTF material.
            j["gltf"] = ViewMaterial(std, k);
        } else {
            j["class"] = "other";
            j["super"] = m->SuperClassID();
            warnings_.push_back("material '" + m->GetName().str() + "' is of a class glTF files keep by its id only");
        }
        materials_[std::size_t(k)] = std::move(j);
        return k;
    }

    // A glTF material that looks like a standard material: the diffuse
    // colour and map as base colour, opacity as alpha, glossiness as the
    // inverse of roughness, no metal, self-illumination as emission.
    int ViewMaterial(StdMat* m, int entry)
    {
        Material g;
        g.name = m->GetName().str();
        const Color diffuse = m->GetDiffuse(0, FALSE);
        // The finite test comes first because clamp lets NaN through, and JSON has no way to write
        // one.
        auto unit = [](float v) { return std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0; };
        g.baseColorFactor = {unit(diffuse.r), unit(diffuse.g), unit(diffuse.b), unit(m->GetOpacity(0))};
        g.metallicFactor = 0.0;
        // A shininess of 0.3 gives a roughness of 0.7; one that is not finite counts as 0 and
        // gives 1.
        g.roughnessFactor = 1.0 - unit(m->GetShininess(0, FALSE));
        // Emission is the diffuse colour scaled by the glow: a channel of 0.8 at glow 0.5 emits
        // 0.4.
        const double glow = unit(m->GetSelfIllum(0));
        g.emissiveFactor = {unit(diffuse.r) * glow, unit(diffuse.g) * glow, unit(diffuse.b) * glow};
        if (m->MapEnabled(ID_DI))
            g.baseColorTexture.index = ViewTexture(m->GetSubTexmap(ID_DI), false);
        // Only a normal-bump map qualifies: a plain bitmap in the bump slot holds heights, which
        // glTF would misread as normals. An empty slot fails the cast as well.
        if (m->MapEnabled(ID_BU) && dynamic_cast<NormalBumpMap*>(m->GetSubTexmap(ID_BU)))
            g.normalTexture.index = ViewTexture(m->GetSubTexmap(ID_BU), true);
        if (m->MapEnabled(ID_SI))
            g.emissiveTexture.index = ViewTexture(m->GetSubTexmap(ID_SI), false);
        // glTF multiplies the emissive texture by this factor, so it must be white for the map to
        // show, even when self-illumination is 0 and the factor above came out black.
        if (g.emissiveTexture.index >= 0)
            g.emissiveFactor = {1, 1, 1};
        g.alphaMode = m->GetOpacity(0) < 1.0f ? "BLEND" : "OPAQUE";
        g.doubleSided = m->GetTwoSided() != 0;
        // Links back from the glTF material to its full entry in materials_; the entry's "gltf"
        // value links the other way.
        g.extras = {{kExtrasKey, {{"material", entry}}}};
        d_.materials.push_back(std::move(g));
        return int(d_.materials.size()) - 1;
    }

    // The glTF material of material id k under a node's material.
    int MaterialForId(Mtl* m, MtlID id)
    {
        if (!m)
            return -1;
        if (auto* multi = dynamic_cast<MultiMtl*>(m)) {
            // Guards the remainder below against division by zero.
            if (multi->NumSubMtls() == 0)
                return -1;
            // Ids past the last sub-material wrap round: id 7 under five subs takes sub 2. A
            // nested multi-material is given the same id again.
            return MaterialForId(multi->GetSubMtl(int(id) % multi->NumSubMtls()), id);
        }
        const int entry = MaterialEntry(m);
        // The reference is taken after MaterialEntry, which may have grown the table.
        const Json& j = materials_[std::size_t(entry)];
        return j.contains("gltf") ? j["gltf"].get<int>() : -1;
    }

    // ---- objects

    Json ObjectJson(INode* node, Object* obj, const ::Mesh** viewMesh, Mesh& scratch)
    {
        if (!obj)
            return {{"class", "none"}};
        if (auto* derived = dynamic_cast<IDerivedObject*>(obj)) {
            // The recursion ends at the object under the modifiers, so the mesh viewers get is the
            // one before any modifier acts. A skin therefore sees undeformed vertices.
            Json j = {{"class", "derived"}, {"base", ObjectJson(node, derived->GetObjRef(), viewMesh, scratch)}};
            Json mods = Json::array();
            for (int i = 0; i < derived->NumModifiers(); ++i)
                mods.push_back(ModifierJson(node, derived->GetModifier(i)));
            j["modifiers"] = std::move(mods);
            return j;
        }
        Json j = {{"classId", ClassJson(obj)}, {"super", obj->SuperClassID()}};
        if (auto* tri = dynamic_cast<TriObject*>(obj)) {
            j["class"] = "mesh";
            j["mesh"] = MeshTablesToJson(tri->mesh, d_);
            *viewMesh = &tri->mesh;
        } else if (auto* sphere = dynamic_cast<SphereObject*>(obj)) {
            j["class"] = "sphere";
            j["params"] = ParamBlockToJson(sphere->pblock);
            // The mesh is built into WriteNode's own scratch, because viewMesh is still read there
            // after this method has returned.
            sphere->BuildMesh(0, scratch);
            *viewMesh = &scratch;
        } else if (auto* point = dynamic_cast<PointHelpObject*>(obj)) {
            j["class"] = "point";
            j["params"] = ParamBlockToJson(point->pblock);
        } else if (auto* bone = dynamic_cast<BoneObject*>(obj)) {
            // Like a point, a bone sets no view mesh, so its node carries no glTF mesh and serves
            // as a plain transform or joint.
            j["class"] = "bone";
            j["params"] = ParamBlockToJson(bone->pblock);
        } else {
            j["class"] = "other";
            Json blocks = Json::array();
            for (int i = 0; i < obj->NumParamBlocks(); ++i)
                blocks.push_back(ParamBlockToJson(obj->GetParamBlock(i)));
            j["params"] = std::move(blocks);
            if (auto* geom = dynamic_cast<GeomObject*>(obj)) {
                geom->BuildMesh(0, scratch);
                *viewMesh = &scratch;
            }
            warnings_.push_back(std::string("node '") + node->GetName() +
                                "' has an object of a class glTF files keep by its id and parameters only");
        }
        return j;
    }

    // Besides returning the JSON, this registers a skin that has a context for the node in skins_,
    // which WriteNode looks up afterwards.
    Json ModifierJson(INode* node, Modifier* mod)
    {
        if (!mod)
            return nullptr;
        Json j = {{"classId", ClassJson(mod)}, {"super", mod->SuperClassID()}, {"enabled", bool(mod->IsEnabled())}};
        Json blocks = Json::array();
        for (int i = 0; i < mod->NumParamBlocks(); ++i)
            blocks.push_back(ParamBlockToJson(mod->GetParamBlock(i)));
        j["params"] = std::move(blocks);
        if (auto* skin = dynamic_cast<SkinModifier*>(mod)) {
            j["class"] = "skin";
            // The two arrays run in step, one place per bone. A bone outside the scene leaves a
            // null in "bones" rather than a gap closed up, because the weights refer to bones by
            // position.
            Json bones = Json::array(), binds = Json::array();
            for (int b = 0; b < skin->GetNumBones(); ++b) {
                INode* bn = skin->GetBone(b);
                auto it = bn ? index_.find(bn) : index_.end();
                bones.push_back(it == index_.end() ? Json(nullptr) : Json(it->second));
                Matrix3 bind;
                const bool known = bn && skin->GetBoneInitTM(bn, bind);
                binds.push_back(known ? MatrixRows(bind) : Json(nullptr));
            }
            j["bones"] = std::move(bones);
            j["bindTMs"] = std::move(binds);
            if (SkinContextData* ctx = skin->ContextFor(node, false)) {
                // Weight lists of varying length are flattened: counts of 2 and 1 mean that the
                // first two entries of the other arrays belong to point 0 and the third to point
                // 1.
                std::vector<std::uint32_t> counts, boneIdx;
                std::vector<float> weights;
                for (const auto& point : ctx->points) {
                    counts.push_back(std::uint32_t(point.size()));
                    for (const auto& w : point) {
                        boneIdx.push_back(std::uint32_t(w.bone));
                        weights.push_back(w.weight);
                    }
                }
                Json c = {{"numPoints", ctx->points.size()}, {"numWeights", weights.size()}};
                // A negative index means no accessor was made, and the key is then left out.
                if (int a = AddInts(d_, counts, 1); a >= 0) c["counts"] = a;
                if (int a = AddInts(d_, boneIdx, 1); a >= 0) c["bones"] = a;
                if (int a = AddFloats(d_, weights, 1); a >= 0) c["weights"] = a;
                if (ctx->hasBaseTM)
                    c["baseTM"] = MatrixRows(ctx->skinBaseTM);
                j["context"] = std::move(c);
                // Keyed by node, so with two such skins on one node the later one is what glTF
                // viewers see; both are kept in the extras.
                skins_[node] = {skin, ctx};
            }
        } else {
            j["class"] = "other";
            j["name"] = std::string(mod->GetObjectName());
            warnings_.push_back(std::string("node '") + node->GetName() + "': modifier '" + mod->GetObjectName() +
                                "' is kept by its class and parameters only");
        }
        return j;
    }

    // ---- nodes

    Json FlagsJson(INode* n)
    {
        return {{"hidden", bool(n->IsHidden())},        {"renderable", bool(n->Renderable())},
                {"xray", bool(n->GetXRayMtl())},        {"boxMode", bool(n->GetBoxMode())},
                {"ignoreExtents", bool(n->GetIgnoreExtents())}, {"boneAsLine", bool(n->GetBoneAsLine())},
                {"boneVis", n->GetBoneVis()},           {"boneOn", bool(n->GetBoneNodeOnOff())},
                {"cvertMode", bool(n->GetCVertMode())}, {"shadeCVerts", bool(n->GetShadeCVerts())},
                {"wireColor", n->GetWireColor()}};
    }

    void WriteUserProps(INode* n, Json& extras, Json& ours)
    {
        const std::string buffer = n->GetUserPropBuffer().str();
        if (buffer.empty())
            return;
        propNode_->SetUserPropBuffer(TSTR(""));
        for (const std::string& key : n->UserPropKeys()) {
            TSTR value;
            n->GetUserPropString(TSTR(key), value);
            // A user property with this program's own key would be overwritten by WriteNode, so it
            // is left out here; it survives in the exact text kept below.
            if (key != kExtrasKey)
                extras[key] = PropValue(value.str());
        }
        // The exact text, for what key = value pairs do not hold (comments,
        // order, spacing, repeated keys).
        ours["userProps"] = buffer;
    }

    // Writes each node twice over: as plain glTF for viewers, and as exact host data under the
    // program's key in the extras.
    void WriteNode(INode* n)
    {
        // This reference holds only until a node is appended for an object offset, which may move
        // the array. The code after that point fetches the node by index again.
        Node& g = d_.nodes[std::size_t(index_[n])];
        g.name = n->GetName();
        for (int i = 0; i < n->NumberOfChildren(); ++i)
            g.children.push_back(index_[n->GetChildNode(i)]);
        Json extras = Json::object();
        Json ours = Json::object();
        WriteUserProps(n, extras, ours);

        const Matrix3 local = n->GetLocalTM(0);
        ours["local"] = MatrixRows(local);
        Trs trs;
        // The decomposition runs first in either case and fills trs. Keys force the split form
        // even where it does not match the matrix, since glTF does not allow a matrix on an
        // animated node; the exact matrix stays in "local".
        if (DecomposeToGltf(local, trs) || HasKeys(n->GetTMController())) {
            g.translation = trs.t;
            g.rotation = trs.r;
            g.scale = trs.s;
        } else {
            g.hasMatrix = true;
            g.matrix = MatrixToGltf(local);
        }
        ours["controller"] = ControllerToJson(n->GetTMController());
        ours["flags"] = FlagsJson(n);
        if (n->HasNoteTracks())
            ours["noteTracks"] = NoteTracksToJson(n);

        const ::Mesh* viewMesh = nullptr;
        ::Mesh scratch;
        // Must come before the mesh part below: it sets viewMesh and registers the skin.
        ours["object"] = ObjectJson(n, n->GetObjectRef(), &viewMesh, scratch);
        Mtl* mtl = n->GetMtl();
        if (mtl)
            ours["mtl"] = MaterialEntry(mtl);

        const Matrix3 offset = n->GetObjOffsetTM();
        const bool hasOffset = !offset.IsIdentity();
        if (hasOffset) {
            const ScaleValue s = n->GetObjOffsetScale();
            ours["offset"] = {{"pos", P3(n->GetObjOffsetPos())},
                              {"rot", Q4(n->GetObjOffsetRot())},
                              {"scale", {{"s", P3(s.s)}, {"q", Q4(s.q)}}}};
        }
        if (viewMesh && !viewMesh->faces.empty()) {
            MeshEntry me;
            me.name = g.name;
            std::vector<std::vector<std::uint32_t>> hostVerts;
            // hostVerts receives, for each primitive, the host vertex behind each glTF vertex;
            // WriteSkin needs it to find the weights of vertices that were split or reordered.
            MeshToPrimitives(*viewMesh, d_, [&](MtlID id) { return MaterialForId(mtl, id); }, &hostVerts,
                             me.primitives);
            const int meshIndex = int(d_.meshes.size());
            auto skin = skins_.find(n);
            // Runs before the mesh entry is moved into the document, as it adds the joint and
            // weight attributes to the primitives.
            const int skinIndex = skin != skins_.end() ? WriteSkin(n, skin->second, me, hostVerts) : -1;
            d_.meshes.push_back(std::move(me));
            // A skinned mesh stays on its own node: viewers ignore that node's transform, and the
            // place of the mesh is already part of the inverse bind matrices.
            if (hasOffset && skinIndex < 0) {
                // glTF has no object offset: a child node holds the mesh
                // with the offset as its transform.
                Node child;
                child.name = g.name + ".object";
                child.mesh = meshIndex;
                child.hasMatrix = true;
                child.matrix = MatrixToGltf(offset);
                child.extras = {{kExtrasKey, {{"objectOffsetOf", index_[n]}}}};
                d_.nodes.push_back(std::move(child));
                // Fetched anew because the push above may have moved the nodes, and g with them.
                Node& self = d_.nodes[std::size_t(index_[n])];
                self.children.push_back(int(d_.nodes.size()) - 1);
                ours["offsetNode"] = int(d_.nodes.size()) - 1;
            } else {
                Node& self = d_.nodes[std::size_t(index_[n])];
                self.mesh = meshIndex;
                self.skin = skinIndex;
            }
        }
        extras[kExtrasKey] = std::move(ours);
        d_.nodes[std::size_t(index_[n])].extras = std::move(extras);
    }

    // Both pointers are borrowed from the host scene.
    struct SkinUse {
        SkinModifier* skin;
        SkinContextData* ctx;
    };

    // A glTF skin for a skinned node: the bones as joints, inverse bind
    // matrices taking the mesh from its bind place to each bone's, and the
    // four largest weights of each vertex (normalised, as glTF wants).
    int WriteSkin(INode* n, const SkinUse& use, MeshEntry& me, const std::vector<std::vector<std::uint32_t>>& hostVerts)
    {
        SkinModifier* skin = use.skin;
        std::vector<int> joints;
        std::vector<float> ibm;
        // Where the mesh stood when it was bound; without a recorded place, where it stands at
        // time 0.
        const Matrix3 base = use.ctx->hasBaseTM ? use.ctx->skinBaseTM : n->GetObjectTM(0);
        for (int b = 0; b < skin->GetNumBones(); ++b) {
            INode* bn = skin->GetBone(b);
            auto it = bn ? index_.find(bn) : index_.end();
            // One missing bone drops the whole glTF skin, because weights use bone numbers as
            // joint positions and skipping a bone would shift those after it. Nothing has been
            // added to the document yet, and the mesh is then shown unskinned.
            if (it == index_.end())
                return -1;  // a bone outside the scene: no glTF skin
            joints.push_back(it->second);
            Matrix3 bind;
            if (!skin->GetBoneInitTM(bn, bind))
                bind = bn->GetNodeTM(0);
            // Host matrices apply from left to right: the mesh goes to its bind place in the
            // world, then into the bone's space at binding.
            const auto g = MatrixToGltf(base * Inverse(bind));
            for (double v : g)
                ibm.push_back(float(v));
        }
        if (joints.empty())
            return -1;
        for (std::size_t p = 0; p < me.primitives.size(); ++p) {
            std::vector<std::uint32_t> jv;
            std::vector<float> wv;
            for (std::uint32_t hv : hostVerts[p]) {
                // One weight per bone (glTF forbids a joint twice in a vertex).
                std::vector<SkinContextData::Weight> w;
                if (hv < use.ctx->points.size())
                    for (const auto& x : use.ctx->points[hv]) {
                        // Written as a negated comparison so that NaN is dropped along with zero
                        // and negative weights.
                        if (x.bone < 0 || x.bone >= int(joints.size()) || !(x.weight > 0) || !std::isfinite(x.weight))
                            continue;
                        // Merging comes before the cut to four: two weights of 0.2 on one bone
                        // count as 0.4 and can outrank a single 0.3.
                        auto same = std::find_if(w.begin(), w.end(), [&](const auto& y) { return y.bone == x.bone; });
                        if (same != w.end())
                            same->weight += x.weight;
                        else
                            w.push_back(x);
                    }
                // Stable, so equal weights keep the host's order and which of them survive the cut
                // does not vary.
                std::stable_sort(w.begin(), w.end(), [](const auto& a, const auto& b) { return a.weight > b.weight; });
                if (w.size() > 4)
                    w.resize(4);
                // Summed after the cut, so the kept weights add up to one again: five weights of
                // 0.2 leave four, the sum is 0.8 and each becomes 0.25.
                float sum = 0;
                for (const auto& x : w)
                    sum += x.weight;
                if (w.empty() || !(sum > 0)) {
                    // A vertex without a usable weight is tied wholly to joint 0, since weights
                    // that are all zero cannot be normalised.
                    w = {{0, 1.0f}};
                    sum = 1.0f;
                }
                // The attributes hold exactly four values per vertex, so unused places are filled
                // with joint 0 at weight 0.
                for (std::size_t k = 0; k < 4; ++k) {
                    jv.push_back(k < w.size() ? std::uint32_t(w[k].bone) : 0u);
                    wv.push_back(k < w.size() ? w[k].weight / sum : 0.0f);
                }
            }
            me.primitives[p].attributes["JOINTS_0"] = AddInts(d_, jv, 4, 34962, kUnsignedShort);
            me.primitives[p].attributes["WEIGHTS_0"] = AddFloats(d_, wv, 4, 34962);
        }
        Skin s;
        s.name = n->GetName();
        s.joints = joints;
        s.inverseBindMatrices = AddFloats(d_, ibm, 16);
        d_.skins.push_back(std::move(s));
        return int(d_.skins.size()) - 1;
    }

    // ---- animations: what viewers play; the keys themselves are in the
    // controllers' extras.

    void WriteAnimations(const std::vector<INode*>& order)
    {
        // One animation holds the channels of all nodes, so viewers play them together.
        Animation anim;
        anim.name = "Scene";
        for (INode* n : order) {
            Control* tm = n->GetTMController();
            if (!HasKeys(tm))
                continue;
            std::set<TimeValue> times;
            KeyTimes(tm, times);
            std::vector<float> input, t, r, s;
            // The whole transform is sampled at every key time of any part: position keys at 0 and
            // 800 and a rotation key at 400 give three samples in each of the three channels.
            for (TimeValue time : times) {
                Trs trs;
                DecomposeToGltf(n->GetLocalTM(time), trs);
                input.push_back(float(double(time) / TIME_TICKSPERSEC));
                for (double v : trs.t) t.push_back(float(v));
                for (double v : trs.r) r.push_back(float(v));
                for (double v : trs.s) s.push_back(float(v));
            }
            // Key times must grow strictly in seconds too.
            bool increasing = true;
            // Neighbouring ticks at a large time can round to the same float. Such a node gets no
            // glTF animation, though its keys stay in the extras.
            for (std::size_t i = 1; i < input.size(); ++i)
                increasing = increasing && input[i] > input[i - 1];
            if (input.empty() || !increasing)
                continue;
            // One set of times serves the node's three samplers.
            const int in = AddFloats(d_, input, 1, 0, true);
            const int node = index_[n];
            for (auto [path, values, comps] : {std::tuple{"translation", &t, 3}, std::tuple{"rotation", &r, 4},
                                               std::tuple{"scale", &s, 3}}) {
                anim.samplers.push_back({in, AddFloats(d_, *values, comps), "LINEAR"});
                anim.channels.push_back({int(anim.samplers.size()) - 1, node, path});
            }
        }
        // glTF does not allow an animation without channels.
        if (!anim.channels.empty())
            d_.animations.push_back(std::move(anim));
    }

    Scene& scene_;
    Document& d_;
    Scene scratch_;
    INode* propNode_ = nullptr;
    // Looking up an unknown node with [] would add it as index 0, so bones, which may lie outside
    // the scene, are looked up with find.
    std::map<INode*, int> index_;
    std::map<Mtl*, int> mtlIndex_;
    std::map<Texmap*, int> texIndex_;
    std::map<std::string, int> textureByName_;
    std::map<INode*, SkinUse> skins_;
    Json materials_ = Json::array();
    Json texmaps_ = Json::array();
    bool usesDds_ = false;
    std::vector<std::string> warnings_;
};

}  // namespace

// Whatever doc held before is replaced. The result carries the warnings about classes that are not
// kept in full.
IoResult SceneToDocument(Scene& scene, Document& doc)
{
    Exporter e(scene, doc);
    return e.Run();
}

}  // namespace tarnwick::gltf
