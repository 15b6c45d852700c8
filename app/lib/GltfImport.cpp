// glTF document -> host scene: our own files exactly, glTF made elsewhere as
// an artist expects it.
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

namespace {

// Picks our own block out of a glTF extras value. The reference points into extras, or at a static
// empty object when the block is missing or is not an object, so callers can call value() on it
// without an exception, and may keep the reference for as long as extras lives.
const Json& Ours(const Json& extras)
{
    static const Json empty = Json::object();
    if (extras.is_object()) {
        auto it = extras.find(kExtrasKey);
        if (it != extras.end() && it->is_object())
            return *it;
    }
    return empty;
}

// All or nothing: unless the value is an array of exactly three numbers, the whole fallback is
// returned, so a half-readable point never mixes file values with defaults.
Point3 ToP3(const Json& j, const Point3& fallback = Point3())
{
    if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number())
        return fallback;
    return Point3(Num(j[0], 0.0f), Num(j[1], 0.0f), Num(j[2], 0.0f));
}

// Takes the four numbers in the stored order x, y, z, w. A wrong length or one entry that is not a
// number gives a default Quat for the whole.
Quat ToQ4(const Json& j)
{
    if (!j.is_array() || j.size() != 4)
        return Quat();
    for (const Json& e : j)
        if (!e.is_number())
            return Quat();
    return Quat(Num(j[0], 0.0f), Num(j[1], 0.0f), Num(j[2], 0.0f), Num(j[3], 1.0f));
}

// Reads one key and gives the fallback when the key is absent or j is no object. Json::value
// throws on a non-object, so this is the form to use on entries whose type has not been checked.
template <class T>
T Get(const Json& j, const char* key, T fallback)
{
    if (!j.is_object())
        return fallback;
    auto it = j.find(key);
    if (it == j.end())
        return fallback;
    // Tested before the arithmetic branch because bool counts as arithmetic too. Numbers are
    // accepted for flags: "on": 1 gives true and "on": 0 gives false, while "on": "yes" gives the
    // fallback.
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) return it->template get<bool>();
        if (it->is_number()) return Num(*it, 0.0) != 0.0;
        return fallback;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return Num(*it, fallback);
    } else {
        return it->is_string() ? it->template get<T>() : fallback;
    }
}

// The text of a custom property made elsewhere.
std::string PropText(const Json& v)
{
    // A string is returned without its quotes and a boolean as 1 or 0. Everything else is the JSON
    // text itself, so 2.5 becomes "2.5" and a two-number array "[1,2]". UserProps compares these
    // texts for equality, so a change here changes which nodes keep their exact property text.
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "1" : "0";
    return v.dump();
}

// Decides whether stored controllers still agree with the transform in the file, with room for
// float rounding.
bool NearlyEqual(const Matrix3& a, const Matrix3& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            const float x = a.GetRow(r)[c], y = b.GetRow(r)[c];
            // The tolerance is absolute up to size 1 and relative above it: 1000 and 1000.05 agree
            // (0.05 against 0.1), 0.5 and 0.5002 do not (0.0002 against 0.0001). The test is
            // written as "not within" so that a NaN, which fails every comparison, counts as
            // different.
            if (!(std::abs(x - y) <= 1e-4f * std::max(1.0f, std::max(std::abs(x), std::abs(y)))))
                return false;
        }
    return true;
}

Matrix3 LocalOf(const Node& g)
{
    // A node carries either a whole matrix or separate translation, rotation and scale. The matrix
    // wins when present.
    if (g.hasMatrix)
        return MatrixFromGltf(g.matrix);
    return ComposeFromGltf(g.translation, g.rotation, g.scale);
}

// Gives the bitmap file name for an image. Only the name is made here; no pixels are written.
std::string FileNameOfImage(const Image& im)
{
    // rfind with position 0 tests for a prefix. A data URI holds the pixels themselves and names
    // no file, so it goes on to the made-up name below, as an image without any URI does.
    if (!im.uri.empty() && im.uri.rfind("data:", 0) != 0)
        return DecodeUri(im.uri);
    // PNG is assumed unless the MIME type says otherwise. An image named "bark" with type
    // image/jpeg becomes "bark.jpg"; one with no name and no type becomes "image.png".
    std::string ext = ".png";
    if (im.mimeType == "image/jpeg")
        ext = ".jpg";
    else if (im.mimeType.find("dds") != std::string::npos)
        ext = ".dds";
    return (im.name.empty() ? std::string("image") : im.name) + ext;
}

// Carries one import from document to scene. MakeNode builds the empty hierarchy, FillNode then
// gives each node its properties, transform, material and object, and ForeignAnimations comes last
// because it replaces parts of the controllers FillNode left. One instance serves one document.
class Importer {
public:
    Importer(const Document& d, Scene& scene, const std::string& name) : d_(d), scene_(scene), name_(name)
    {
        const Json& ours = Ours(d.sceneExtras);
        // The "version" key in the scene's block is what marks a file as ours. Without it both
        // tables stay empty, so MaterialAt and TexmapAt answer null for whatever index a node may
        // carry.
        own_ = ours.contains("version");
        if (own_) {
            materials_ = ours.value("materials", Json::array());
            texmaps_ = ours.value("texmaps", Json::array());
        }
        // value() hands back whatever type the key holds, so anything but an array is replaced
        // here. The made lists below are sized from these arrays, and neither array may be resized
        // later: building_ holds addresses of their elements.
        if (!materials_.is_array()) materials_ = Json::array();
        if (!texmaps_.is_array()) texmaps_ = Json::array();
        madeMtls_.assign(materials_.size(), nullptr);
        madeTex_.assign(texmaps_.size(), nullptr);
        // A node in a private scene, used by UserProps to parse property text with the host's own
        // reader without touching the scene being filled.
        propNode_ = scratch_.CreateNode();
    }

    IoResult Run()
    {
        IoResult result;
        // One slot per document node, so a glTF node index is also an index into made_. A slot
        // stays null for offset holders and for nodes that no scene root reaches.
        made_.assign(d_.nodes.size(), nullptr);
        // Gathered over every skin before any node is filled, because FillNode asks this set
        // whether a node without a mesh should become a bone.
        for (const Skin& s : d_.skins)
            for (int j : s.joints)
                joints_.insert(j);
        // Nodes first (so that skins and references find their bones), then
        // what they hold.
        for (int root : d_.sceneNodes)
            MakeNode(root, scene_.GetRootNode());
        // Goes by document index, not by hierarchy, and passes over the slots that MakeNode left
        // null.
        for (std::size_t i = 0; i < d_.nodes.size(); ++i)
            if (made_[i])
                FillNode(int(i));
        // In our own files the keys come with each node's stored controller, so the glTF animation
        // channels are read only for documents made elsewhere.
        if (own_) {
            const Json& ours = Ours(d_.sceneExtras);
            const Json& range = ours.value("animRange", Json());
            // The range is set only when both ends are whole numbers; otherwise the scene keeps
            // the range it had.
            if (range.is_array() && range.size() == 2 && range[0].is_number_integer() && range[1].is_number_integer())
                scene_.SetAnimRange(Interval(Num(range[0], 0), Num(range[1], 0)));
        } else {
            ForeignAnimations();
        }
        result.warnings = warnings_;
        return result;
    }

    // Deletes the nodes made so far (children before their parents).
    void Remove()
    {
        // A node is deleted only if the scene still owns it when its turn comes, since deleting
        // one node may already have taken others with it.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (*it && scene_.Owns(*it))
                scene_.DeleteNode(*it);
        made_.clear();
    }

private:
    void Warn(const std::string& text) { warnings_.push_back(name_ + ": " + text); }

    // Creates the node and, by recursion, everything below it, parents first. Nothing but the name
    // and the parent link is set here.
    void MakeNode(int i, INode* parent)
    {
        const Node& g = d_.nodes[std::size_t(i)];
        // The return also leaves out whatever lies below the holder. Its slot in made_ stays null,
        // which later code takes as "no host node".
        if (!Ours(g.extras).value("objectOffsetOf", Json()).is_null())
            return;  // an object-offset holder: read with its owner
        INode* n = scene_.CreateNode(nullptr, g.name.c_str());
        // A child of the scene root needs no attaching; only deeper nodes are moved under their
        // parent.
        if (parent != scene_.GetRootNode())
            parent->AttachChild(n, 0);
        made_[std::size_t(i)] = n;
        for (int c : g.children)
            MakeNode(c, n);
    }

    // ---- materials (our own tables)

    Texmap* TexmapAt(const Json& index)
    {
        // Turns a table index into a map, building it on first use. Anything but a whole number,
        // such as null for an empty slot, means no map.
        if (!index.is_number_integer())
            return nullptr;
        // Read as 64 bits and checked for a negative value before the cast, so neither -1 nor a
        // very large number can wrap into a valid index.
        const auto k = index.get<std::int64_t>();
        if (k < 0 || std::size_t(k) >= texmaps_.size())
            return nullptr;
        // Two materials that name the same entry get the same object, which keeps shared maps
        // shared after import.
        if (madeTex_[std::size_t(k)])
            return madeTex_[std::size_t(k)];
        if (building_.count(&texmaps_[std::size_t(k)]))
            return nullptr;  // a map that contains itself
        // The mark stands while the entry is being built and is taken off at the end. If entry 3
        // is a normalBump whose "bump" is 3, the inner call finds the mark and returns null, so
        // the recursion ends with that slot empty.
        building_.insert(&texmaps_[std::size_t(k)]);
        const Json& j = texmaps_[std::size_t(k)];
        const std::string cls = Get<std::string>(j, "class", "");
        Texmap* t = nullptr;
        if (cls == "bitmap") {
            BitmapTex* b = NewDefaultBitmapTex();
            b->SetMapName(Get<std::string>(j, "mapName", "").c_str());
            b->SetAlphaAsMono(Get(j, "alphaAsMono", false));
            b->SetAlphaSource(Get(j, "alphaSource", ALPHA_FILE));
            ParamBlockFromJson(b->pblock, j.value("params", Json()));
            t = b;
        } else if (cls == "normalBump") {
            auto* nb = new NormalBumpMap();
            // Both inner maps go through TexmapAt again, so they are shared and guarded against
            // cycles like the outer one.
            nb->normalAmount = Get(j, "normalAmount", 1.0f);
            nb->SetSubTexmap(0, TexmapAt(j.value("normal", Json())));
            nb->SetSubTexmap(1, TexmapAt(j.value("bump", Json())));
            t = nb;
        } else {
            Warn("map '" + Get<std::string>(j, "name", "") + "' is of a class the host does not know; left out");
        }
        if (t) {
            t->SetName(Get<std::string>(j, "name", "").c_str());
            // Flags the constructor may have set are cleared first, so the map ends up with
            // exactly the stored bits, or none if the key is missing.
            t->ClearMtlFlag(~0);
            t->SetMtlFlag(int(Get(j, "flags", ULONG(0))));
            t->uOffset = Get(j, "uOffset", 0.0f);
            t->vOffset = Get(j, "vOffset", 0.0f);
            t->uTiling = Get(j, "uTiling", 1.0f);
            t->vTiling = Get(j, "vTiling", 1.0f);
            t->wAngle = Get(j, "wAngle", 0.0f);
            t->mapChannel = Get(j, "mapChannel", 1);
        }
        building_.erase(&texmaps_[std::size_t(k)]);
        madeTex_[std::size_t(k)] = t;
        return t;
    }

    Mtl* MaterialAt(const Json& index)
    {
        // Works as TexmapAt does, on the material table: the index is checked, a finished material
        // is reused, and a mark guards against cycles.
        if (!index.is_number_integer())
            return nullptr;
        const auto k = index.get<std::int64_t>();
        if (k < 0 || std::size_t(k) >= materials_.size())
            return nullptr;
        if (madeMtls_[std::size_t(k)])
            return madeMtls_[std::size_t(k)];
        if (building_.count(&materials_[std::size_t(k)]))
            return nullptr;
        // building_ is shared with the maps. The two tables are separate arrays, so an address can
        // never stand for an entry of both.
        building_.insert(&materials_[std::size_t(k)]);
        const Json& j = materials_[std::size_t(k)];
        const std::string cls = Get<std::string>(j, "class", "");
        Mtl* m = nullptr;
        if (cls == "standard") {
            StdMat2* s = NewDefaultStdMat();
            s->SetAmbient(Color(ToP3(j.value("ambient", Json()))), 0);
            s->SetDiffuse(Color(ToP3(j.value("diffuse", Json()))), 0);
            s->SetSpecular(Color(ToP3(j.value("specular", Json()))), 0);
            s->SetShininess(Get(j, "shininess", 0.1f), 0);
            s->SetShinStr(Get(j, "shinStr", 0.0f), 0);
            s->SetOpacity(Get(j, "opacity", 1.0f), 0);
            s->SetSelfIllum(Get(j, "selfIllum", 0.0f), 0);
            s->SetFaceted(Get(j, "faceted", false));
            s->SetTwoSided(Get(j, "twoSided", false));
            s->SetWire(Get(j, "wire", false));
            const Json& maps = j.value("maps", Json::array());
            // The place in the array is the slot number. Entries beyond the host's slot count are
            // ignored, and an entry that is not an object leaves its slot as the new material had
            // it.
            for (std::size_t slot = 0; slot < maps.size() && slot < std::size_t(STD2_NMAX_TEXMAPS); ++slot) {
                const Json& e = maps[slot];
                if (!e.is_object())
                    continue;
                s->SetSubTexmap(int(slot), TexmapAt(e.value("texmap", Json())));
                // A slot entry without "on" counts as switched on, and one without "amount" as
                // full strength.
                s->EnableMap(int(slot), Get(e, "on", true));
                s->SetTexmapAmt(int(slot), Get(e, "amount", 1.0f), 0);
            }
            m = s;
        } else if (cls == "multi") {
            MultiMtl* mm = NewDefaultMultiMtl();
            const Json& subs = j.value("subs", Json::array());
            // At most 65536 sub-materials are taken, so the cast to int cannot overflow and a
            // damaged file cannot ask for an unbounded number.
            const int count = int(std::min<std::size_t>(subs.size(), 1u << 16));
            mm->SetNumSubMtls(count);
            // Sub-materials recurse through MaterialAt. A "multi" that lists itself gets null in
            // that place, because its mark is still set. An entry that is not an object is passed
            // over, so the ids of those after it do not shift.
            for (int i = 0; i < count; ++i)
                if (subs[std::size_t(i)].is_object())
                    mm->SetSubMtlAndName(i, MaterialAt(subs[std::size_t(i)].value("mtl", Json())),
                                         TSTR(Get<std::string>(subs[std::size_t(i)], "name", "")));
            m = mm;
        } else {
            Warn("material '" + Get<std::string>(j, "name", "") + "' is of a class the host does not know; left out");
        }
        if (m) {
            m->SetName(Get<std::string>(j, "name", "").c_str());
            // As with maps, the defaults are wiped so that only the stored flag bits remain.
            m->ClearMtlFlag(~0);
            m->SetMtlFlag(int(Get(j, "flags", ULONG(0))));
        }
        building_.erase(&materials_[std::size_t(k)]);
        madeMtls_[std::size_t(k)] = m;
        return m;
    }

    // ---- materials made elsewhere

    BitmapTex* BitmapOfTexture(int texture)
    {
        // Makes a new bitmap map at each call, so a texture used for both colour and glow gives
        // two maps. An index of -1, meaning no texture, gives null, which callers take as "leave
        // the slot alone".
        if (texture < 0 || std::size_t(texture) >= d_.textures.size())
            return nullptr;
        const Texture& t = d_.textures[std::size_t(texture)];
        // A DDS image is preferred when the texture offers one; the ordinary source is the
        // fallback.
        const int image = t.ddsSource >= 0 ? t.ddsSource : t.source;
        if (image < 0)
            return nullptr;
        BitmapTex* b = NewDefaultBitmapTex();
        const std::string file = FileNameOfImage(d_.images[std::size_t(image)]);
        b->SetMapName(file.c_str());
        // An unnamed texture is called after its file, so the artist has something to recognise in
        // the material editor.
        b->SetName(t.name.empty() ? file.c_str() : t.name.c_str());
        return b;
    }

    Mtl* ForeignMaterial(int index)
    {
        // A primitive without a material has index -1 and gets null.
        if (index < 0 || std::size_t(index) >= d_.materials.size())
            return nullptr;
        // Keeps one host material per glTF material, however many nodes use it.
        if (auto it = foreignMtls_.find(index); it != foreignMtls_.end())
            return it->second;
        const Material& g = d_.materials[std::size_t(index)];
        // One of our own materials whose table entry survived.
        const Json& back = Ours(g.extras).value("material", Json());
        // The table entry holds the full host material, while the glTF values below give only an
        // approximation, so the entry is preferred. If the table yields nothing, the code goes on
        // and builds from the glTF values.
        if (own_ && back.is_number_integer())
            if (Mtl* m = MaterialAt(back)) {
                foreignMtls_[index] = m;
                return m;
            }
        StdMat2* s = NewDefaultStdMat();
        s->SetName(g.name.c_str());
        const Color diffuse(g.baseColorFactor[0], g.baseColorFactor[1], g.baseColorFactor[2]);
        s->SetDiffuse(diffuse, 0);
        s->SetAmbient(diffuse, 0);
        // glTF ignores the alpha factor in OPAQUE mode, so such a material stays fully opaque even
        // with an alpha of 0.2. The other modes take the factor as the opacity.
        s->SetOpacity(g.alphaMode == "OPAQUE" ? 1.0f : float(g.baseColorFactor[3]), 0);
        // Roughness and shininess run in opposite directions: roughness 0.3 gives shininess 0.7.
        // The clamp covers factors outside 0 to 1.
        s->SetShininess(float(std::clamp(1.0 - g.roughnessFactor, 0.0, 1.0)), 0);
        s->SetTwoSided(g.doubleSided);
        // Self-illumination is one number here, so the strongest channel stands for all three:
        // (0.2, 0.6, 0) gives 0.6. Values above 1 are cut to 1, and black leaves the material's
        // default.
        const double glow = std::max({g.emissiveFactor[0], g.emissiveFactor[1], g.emissiveFactor[2]});
        if (glow > 0)
            s->SetSelfIllum(float(std::min(glow, 1.0)), 0);
        if (BitmapTex* b = BitmapOfTexture(g.baseColorTexture.index)) {
            s->SetSubTexmap(ID_DI, b);
            s->EnableMap(ID_DI, TRUE);
        }
        if (BitmapTex* b = BitmapOfTexture(g.normalTexture.index)) {
            // The bitmap is wrapped in a normal map before it goes into the bump slot. The
            // texture's scale is carried by normalAmount, and the slot amount is set to 1 so that
            // it adds no scaling of its own.
            auto* nb = new NormalBumpMap();
            nb->SetName((g.name + " normal").c_str());
            nb->SetSubTexmap(0, b);
            nb->normalAmount = float(g.normalTexture.scale);
            s->SetSubTexmap(ID_BU, nb);
            s->EnableMap(ID_BU, TRUE);
            s->SetTexmapAmt(ID_BU, 1.0f, 0);
        }
        if (BitmapTex* b = BitmapOfTexture(g.emissiveTexture.index)) {
            s->SetSubTexmap(ID_SI, b);
            s->EnableMap(ID_SI, TRUE);
        }
        foreignMtls_[index] = s;
        return s;
    }

    // ---- objects

    int MeshNodeOf(int i)
    {
        // Finds the document node whose mesh belongs to node i: the node itself, or the holder
        // named in its "offsetNode", which MakeNode did not turn into a host node. Returns -1 when
        // there is neither or the stored index is out of range.
        const Node& g = d_.nodes[std::size_t(i)];
        if (g.mesh >= 0)
            return i;
        const Json& off = Ours(g.extras).value("offsetNode", Json());
        if (off.is_number_integer() && off.get<std::int64_t>() >= 0 &&
            std::size_t(off.get<std::int64_t>()) < d_.nodes.size())
            return int(off.get<std::int64_t>());
        return -1;
    }

    // A triangle mesh object from the node's glTF mesh (made elsewhere, or
    // our tables were out of date): one material id per primitive.
    TriObject* MeshFromGltf(int i, INode* n, std::vector<int>* vertexOf, bool setMaterial)
    {
        // A null result means the node has no glTF mesh at all. A mesh that fails to convert still
        // gives an object, together with a warning.
        const int holder = MeshNodeOf(i);
        if (holder < 0)
            return nullptr;
        const MeshEntry& gm = d_.meshes[std::size_t(d_.nodes[std::size_t(holder)].mesh)];
        std::vector<int> distinct;  // glTF materials, in order of first use
        std::vector<MtlID> ids;
        for (const Primitive& p : gm.primitives) {
            // Primitives that share a material share an id. With materials 5, 2, 5 the list
            // becomes 5, 2 and the ids 0, 1, 0.
            auto it = std::find(distinct.begin(), distinct.end(), p.material);
            if (it == distinct.end()) {
                distinct.push_back(p.material);
                // push_back may move the list's storage, so the iterator must be taken again
                // before it is used for the id.
                it = distinct.end() - 1;
            }
            ids.push_back(MtlID(it - distinct.begin()));
        }
        TriObject* tri = CreateNewTriObject();
        std::string why;
        if (!MeshFromPrimitives(d_, gm, ids, tri->mesh, vertexOf, why))
            Warn("node '" + d_.nodes[std::size_t(i)].name + "': " + why);
        // Callers that rebuild one of our own objects pass false, because FillNode sets that
        // node's material from our table.
        if (setMaterial) {
            // A single material goes straight on the node. With several, sub-material k is the
            // material that got id k above, so faces find the right one by their id. A primitive
            // with no material keeps its place as an empty sub-material.
            if (distinct.size() == 1 && distinct[0] >= 0) {
                n->SetMtl(ForeignMaterial(distinct[0]));
            } else if (distinct.size() > 1) {
                MultiMtl* mm = NewDefaultMultiMtl();
                mm->SetName((d_.nodes[std::size_t(i)].name + " materials").c_str());
                mm->SetNumSubMtls(int(distinct.size()));
                for (std::size_t k = 0; k < distinct.size(); ++k) {
                    Mtl* sub = ForeignMaterial(distinct[k]);
                    mm->SetSubMtlAndName(int(k), sub, sub ? sub->GetName() : TSTR(""));
                }
                n->SetMtl(mm);
            }
        }
        return tri;
    }

    // Rebuilds an object from our description, choosing by its "class" text. Work that needs the
    // finished node is put into after, which FillNode runs once the object is set. A null result
    // leaves the node without an object.
    Object* ObjectFromJson(int i, INode* n, const Json& j, std::vector<std::function<void()>>& after)
    {
        const std::string cls = Get<std::string>(j, "class", "");
        if (cls == "none" || cls.empty())
            return nullptr;
        if (cls == "mesh") {
            TriObject* tri = CreateNewTriObject();
            std::string why;
            bool ok = MeshTablesFromJson(j.value("mesh", Json()), d_, tri->mesh, why);
            const int holder = MeshNodeOf(i);
            // The stored tables are trusted only while they still match the glTF primitives. If
            // another program edited the geometry, the tables are stale and the glTF mesh is read
            // instead. Without a mesh node there is nothing to compare with.
            if (ok && holder >= 0 &&
                !PrimitivesMatch(tri->mesh, d_, d_.meshes[std::size_t(d_.nodes[std::size_t(holder)].mesh)])) {
                ok = false;
                why = "the mesh was changed outside the host; read from its glTF geometry";
            }
            if (!ok) {
                Warn("node '" + d_.nodes[std::size_t(i)].name + "': " + why);
                // The half-filled object belongs to no node yet, so it is deleted here before a
                // fresh one is made.
                tri->DeleteThis();
                return MeshFromGltf(i, n, nullptr, false);
            }
            return tri;
        }
        if (cls == "sphere") {
            auto* s = new SphereObject();
            ParamBlockFromJson(s->pblock, j.value("params", Json()));
            return s;
        }
        if (cls == "point") {
            auto* p = new PointHelpObject();
            ParamBlockFromJson(p->pblock, j.value("params", Json()));
            return p;
        }
        if (cls == "bone") {
            auto* b = new BoneObject();
            ParamBlockFromJson(b->pblock, j.value("params", Json()));
            return b;
        }
        if (cls == "derived") {
            // The base is described in the same form, so this recurses and passes on the same
            // after list; the skins of all levels are finished together.
            Object* base = ObjectFromJson(i, n, j.value("base", Json()), after);
            IDerivedObject* derived = CreateDerivedObject(base);
            // For a stored list A, B, first B is inserted at index 0 and then A, also at 0, which
            // pushes B down and restores the order A, B. A modifier that cannot be made is skipped
            // and the rest of the stack is kept.
            const Json& mods = j.value("modifiers", Json::array());
            // Index 0 is the top: add from the bottom up.
            for (auto it = mods.rbegin(); it != mods.rend(); ++it)
                if (Modifier* m = ModifierFromJson(i, n, *it, after))
                    derived->AddModifier(m, nullptr, 0);
            return derived;
        }
        // A plug-in's object.
        const Json& id = j.value("classId", Json());
        if (id.is_array() && id.size() == 2 && id[0].is_number() && id[1].is_number()) {
            // CreateInstance returns a void pointer, from which dynamic_cast cannot start. It is
            // first cast to Animatable, then checked to really be an Object.
            void* made = CreateInstance(Get(j, "super", SClass_ID(0)), Class_ID(Num(id[0], ULONG(0)), Num(id[1], ULONG(0))));
            if (auto* obj = made ? dynamic_cast<Object*>(static_cast<Animatable*>(made)) : nullptr) {
                const Json& blocks = j.value("params", Json::array());
                // Parameter blocks are paired by position. If the plug-in now has more or fewer
                // blocks than were stored, only the common ones are filled.
                for (std::size_t b = 0; b < blocks.size() && int(b) < obj->NumParamBlocks(); ++b)
                    ParamBlockFromJson(obj->GetParamBlock(int(b)), blocks[b]);
                return obj;
            }
        }
        // The shape survives as a plain mesh if the file has glTF geometry for the node; otherwise
        // the node stays without an object.
        Warn("node '" + d_.nodes[std::size_t(i)].name + "' has an object of a class the host does not know");
        return MeshFromGltf(i, n, nullptr, false);
    }

    // Builds one modifier of the stack, or warns and returns null when it must be left out. A skin
    // is returned with its parameters set but without bones or weights, which arrive later through
    // after.
    Modifier* ModifierFromJson(int i, INode* n, const Json& j, std::vector<std::function<void()>>& after)
    {
        if (!j.is_object()) {
            Warn("node '" + d_.nodes[std::size_t(i)].name + "': a modifier is unreadable; left out");
            return nullptr;
        }
        const std::string cls = Get<std::string>(j, "class", "");
        Modifier* m = nullptr;
        if (cls == "skin") {
            auto* skin = new SkinModifier();
            // The task queued below captures j by value on purpose: j often refers into a
            // temporary copy made by value() in ObjectFromJson, which is gone by the time FillNode
            // runs the task.
            m = skin;
            // Bones and weights once the node holds the stack.
            after.push_back([this, skin, n, j] {
                const Json& bones = j.value("bones", Json::array());
                const Json& binds = j.value("bindTMs", Json::array());
                for (std::size_t b = 0; b < bones.size(); ++b) {
                    INode* bn = nullptr;
                    if (bones[b].is_number_integer()) {
                        const auto k = bones[b].get<std::int64_t>();
                        // Bones are stored as document node indexes and looked up in made_. This
                        // works whatever the order of nodes, since all of them are created before
                        // the first is filled.
                        if (k >= 0 && std::size_t(k) < made_.size())
                            bn = made_[std::size_t(k)];
                    }
                    if (!bn) {
                        Warn(std::string("node '") + n->GetName() + "': a skin bone is missing");
                        continue;
                    }
                    skin->AddBoneEx(bn, FALSE);
                    Matrix3 bind;
                    if (b < binds.size() && MatrixFromRows(binds[b], bind))
                        skin->SetBoneTm(bn, bind, bind);
                }
                const Json& c = j.value("context", Json());
                // A skin stored without a context keeps its bones, and no vertex weights are
                // loaded.
                if (!c.is_object())
                    return;
                SkinContextData* ctx = skin->ContextFor(n, true);
                if (!ctx)
                    return;
                std::vector<std::uint32_t> counts, boneIdx;
                std::vector<float> weights;
                std::string why;
                // Weights are stored flat: one count per vertex, then the bone indexes and weights
                // of all vertices in a row. A total of zero needs no data, so those arrays are
                // read only when the total is above zero.
                const auto numPoints = Get(c, "numPoints", std::int64_t(0));
                const auto numWeights = Get(c, "numWeights", std::int64_t(0));
                // Every length must agree with its stated total before anything is written. A
                // negative total skips the reading, becomes a huge number in the cast and so fails
                // the comparison. Nothing has been changed in the context at this point.
                if ((numPoints > 0 && !GetInts(d_, c.value("counts", Json()), 1, counts, why)) ||
                    (numWeights > 0 && (!GetInts(d_, c.value("bones", Json()), 1, boneIdx, why) ||
                                        !GetFloats(d_, c.value("weights", Json()), 1, weights, why))) ||
                    counts.size() != std::size_t(numPoints) || weights.size() != std::size_t(numWeights) ||
                    boneIdx.size() != weights.size()) {
                    Warn(std::string("node '") + n->GetName() + "': skin weights unreadable" +
                         (why.empty() ? "" : ": " + why));
                    return;
                }
                ctx->points.assign(counts.size(), {});
                // w runs on through all vertices. With counts 2, 1 the first vertex takes entries
                // 0 and 1 and the second takes entry 2. The test on w stops the reading if the
                // counts add up to more than there are weights.
                std::size_t w = 0;
                bool dropped = false;
                for (std::size_t p = 0; p < counts.size(); ++p)
                    for (std::uint32_t k = 0; k < counts[p] && w < weights.size(); ++k, ++w) {
                        // The loop still steps w past a dropped entry, so the weights after it
                        // stay with their own vertices.
                        if (boneIdx[w] >= std::uint32_t(skin->GetNumBones())) {
                            dropped = true;  // a weight for a bone the skin does not have
                            continue;
                        }
                        ctx->points[p].push_back({int(boneIdx[w]), weights[w]});
                    }
                if (dropped)
                    Warn(std::string("node '") + n->GetName() + "': skin weights name bones that do not exist; left out");
                Matrix3 base;
                ctx->hasBaseTM = MatrixFromRows(c.value("baseTM", Json()), base);
                if (ctx->hasBaseTM)
                    ctx->skinBaseTM = base;
            });
        } else {
            const Json& id = j.value("classId", Json());
            if (id.is_array() && id.size() == 2 && id[0].is_number() && id[1].is_number()) {
                // As for plug-in objects, the result is checked to really be of the wanted kind;
                // anything else counts as unknown.
                void* made = CreateInstance(Get(j, "super", SClass_ID(OSM_CLASS_ID)),
                                            Class_ID(Num(id[0], ULONG(0)), Num(id[1], ULONG(0))));
                m = made ? dynamic_cast<Modifier*>(static_cast<Animatable*>(made)) : nullptr;
            }
            if (!m) {
                Warn("node '" + d_.nodes[std::size_t(i)].name + "': modifier '" + Get<std::string>(j, "name", "") +
                     "' is of a class the host does not know; left out");
                return nullptr;
            }
        }
        // Here m is not null. These parameters are applied at once, so a skin has its settings
        // before its queued bones and weights are added.
        const Json& blocks = j.value("params", Json::array());
        for (std::size_t b = 0; b < blocks.size() && int(b) < m->NumParamBlocks(); ++b)
            ParamBlockFromJson(m->GetParamBlock(int(b)), blocks[b]);
        if (!Get(j, "enabled", true))
            m->DisableMod();
        return m;
    }

    // A skinned mesh made elsewhere: the joints become the Skin modifier's
    // bones, the inverse bind matrices their bind places, the weights the
    // vertices' weights.
    Object* ForeignSkinned(int i, INode* n, TriObject* tri, const std::vector<int>& vertexOf,
                           std::vector<std::function<void()>>& after)
    {
        // Puts a Skin modifier over the mesh now and leaves bones and weights to a queued task.
        // vertexOf gives the host vertex for each glTF vertex, as filled in by MeshFromGltf.
        const Node& g = d_.nodes[std::size_t(i)];
        const Skin& s = d_.skins[std::size_t(g.skin)];
        IDerivedObject* derived = CreateDerivedObject(tri);
        auto* skin = new SkinModifier();
        derived->AddModifier(skin, nullptr, 0);
        // vertexOf is copied because it lives in an inner block of FillNode that ends before the
        // task runs. s and g may be references, since they belong to the document, which outlives
        // the import.
        after.push_back([this, skin, n, &s, &g, vertexOf] {
            const Matrix3 base = n->GetObjectTM(0);
            // Maps a glTF joint number to the skin's bone number. They can differ because a joint
            // without a host node is skipped; its entry stays -1 and its weights are dropped
            // below.
            std::vector<int> jointSlot(s.joints.size(), -1);
            for (std::size_t k = 0; k < s.joints.size(); ++k) {
                INode* bn = made_[std::size_t(s.joints[k])];
                if (!bn || !skin->AddBoneEx(bn, FALSE))
                    continue;
                jointSlot[k] = skin->FindBone(bn);
                if (s.inverseBindMatrices >= 0) {
                    std::array<double, 16> ibm;
                    const Accessor& a = d_.accessors[std::size_t(s.inverseBindMatrices)];
                    for (int e = 0; e < 16; ++e)
                        ibm[std::size_t(e)] = a.f(k, e);
                    // An inverse bind matrix leads from mesh space to joint space. Its inverse is
                    // therefore the joint's place relative to the mesh, and base then carries that
                    // into the scene.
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
            // Counts glTF vertices across all primitives and indexes vertexOf. The primitives
            // skipped in this loop must be the same ones that added nothing to vertexOf, or all
            // later weights would land on wrong vertices.
            std::size_t v = 0;
            std::vector<bool> done(ctx->points.size(), false);
            for (const Primitive& p : gm.primitives) {
                // Modes 4, 5 and 6 are triangles, strips and fans. Points and lines give no faces.
                if (p.mode != 4 && p.mode != 5 && p.mode != 6)
                    continue;
                auto pos = p.attributes.find("POSITION");
                if (pos == p.attributes.end())
                    continue;
                const std::size_t count = d_.accessors[std::size_t(pos->second)].count;
                auto ji = p.attributes.find("JOINTS_0");
                auto wi = p.attributes.find("WEIGHTS_0");
                const Accessor* J = ji != p.attributes.end() ? &d_.accessors[std::size_t(ji->second)] : nullptr;
                const Accessor* W = wi != p.attributes.end() ? &d_.accessors[std::size_t(wi->second)] : nullptr;
                // Both attributes must be present with four components, the joints as integers and
                // the weights as floats. Otherwise the primitive's vertices get no weights from
                // it.
                const bool usable = J && W && !J->isFloat() && W->isFloat() && J->components == 4 && W->components == 4;
                // v advances even for a vertex that is skipped, so a primitive without usable
                // weights does not shift those that follow.
                for (std::size_t e = 0; e < count; ++e, ++v) {
                    if (!usable || v >= vertexOf.size())
                        continue;
                    // A negative entry becomes a huge number in this cast and is turned away by
                    // the size test below.
                    const auto hv = std::size_t(vertexOf[v]);
                    if (hv >= ctx->points.size() || done[hv])
                        continue;  // a welded vertex keeps its first weights
                    done[hv] = true;
                    for (int c = 0; c < 4; ++c) {
                        const std::uint32_t joint = J->i(e, c);
                        const float w = W->f(e, c);
                        // Zero weights only pad a vertex to four entries, so they are not stored.
                        // The rest are stored as read, without being brought to a sum of 1.
                        if (w > 0 && joint < jointSlot.size() && jointSlot[joint] >= 0)
                            ctx->points[hv].push_back({jointSlot[joint], w});
                    }
                }
            }
        });
        return derived;
    }

    // ---- nodes

    void UserProps(INode* n, const Json& extras, const Json& ours)
    {
        // Keys are lowered so that the comparison below ignores case. ordered keeps them as
        // spelled in the file, for writing.
        std::map<std::string, std::string> pairs;  // lower-case key -> value
        std::vector<std::pair<std::string, std::string>> ordered;
        if (extras.is_object())
            for (auto it = extras.begin(); it != extras.end(); ++it) {
                if (it.key() == kExtrasKey)
                    continue;
                std::string lower = it.key();
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
                pairs[lower] = PropText(it.value());
                ordered.emplace_back(it.key(), PropText(it.value()));
            }
        if (ours.contains("userProps") && ours["userProps"].is_string()) {
            // The exact text, unless the properties were changed elsewhere.
            const std::string raw = ours["userProps"].get<std::string>();
            // The stored text is parsed on the scratch node, giving the key and value pairs the
            // host would see in it.
            propNode_->SetUserPropBuffer(TSTR(raw));
            std::map<std::string, std::string> inRaw;
            for (const std::string& key : propNode_->UserPropKeys()) {
                TSTR value;
                propNode_->GetUserPropString(TSTR(key), value);
                std::string lower = key;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
                // Numbers were written as numbers: compare as the reader sees them.
                std::string seen = value.str();
                inRaw[lower] = seen;
            }
            // Equal sizes plus a match for every key mean the two sets are the same. If the text
            // gives mass as "5" and extras hold 5, the raw text is restored with its layout; if
            // extras now hold 7, the pairs are written one by one instead.
            bool same = inRaw.size() == pairs.size();
            for (const auto& [k, v] : inRaw) {
                auto it = pairs.find(k);
                same = same && it != pairs.end() && it->second == v;
            }
            if (same) {
                n->SetUserPropBuffer(TSTR(raw));
                return;
            }
        }
        // Reached for files made elsewhere and for changed properties. Only the extras count here,
        // so a property deleted in another program does not come back.
        for (const auto& [k, v] : ordered)
            n->SetUserPropString(TSTR(k), TSTR(v));
    }

    void Flags(INode* n, const Json& f)
    {
        // Without a stored flags object the node keeps what it was created with. With one, every
        // flag is set, and a missing key takes the value given here.
        if (!f.is_object())
            return;
        n->Hide(Get(f, "hidden", false));
        n->SetRenderable(Get(f, "renderable", true));
        n->XRayMtl(Get(f, "xray", false));
        n->BoxMode(Get(f, "boxMode", false));
        n->IgnoreExtents(Get(f, "ignoreExtents", false));
        n->BoneAsLine(Get(f, "boneAsLine", false));
        n->ShowBone(Get(f, "boneVis", BONE_HIDE));
        n->SetBoneNodeOnOff(Get(f, "boneOn", false), 0);
        n->SetCVertMode(Get(f, "cvertMode", false));
        n->SetShadeCVerts(Get(f, "shadeCVerts", false));
        n->SetWireColor(Get(f, "wireColor", DWORD(0x00808080)));
    }

    // Gives an existing node its contents. The order matters: the transform and offset are in
    // place before the queued tasks read the object's transform, and the object is set before
    // those tasks ask for its skin data.
    void FillNode(int i)
    {
        const Node& g = d_.nodes[std::size_t(i)];
        INode* n = made_[std::size_t(i)];
        const Json& ours = Ours(g.extras);
        UserProps(n, g.extras, ours);
        const Matrix3 local = LocalOf(g);

        // The transform: our controllers when they still give the place
        // the file shows, else the file's transform.
        bool placed = false;
        if (Control* c = ControllerFromJson(ours.value("controller", Json()))) {
            // The controller must be on the node before the comparison, because GetLocalTM reads
            // through it. Time 0 is used, the same time at which a plain transform is written
            // below.
            if (n->SetTMController(c) && NearlyEqual(n->GetLocalTM(0), local)) {
                placed = true;
            } else {
                Warn("node '" + g.name + "': its transform was changed outside the host; its keys are left out");
                // Puts a fresh controller in place of the rejected one, so the value set below
                // does not go into its keys.
                n->SetTMController(NewDefaultMatrix3Controller());
            }
        }
        // Also taken when the file holds no controller; the value then goes into the controller
        // the node already has.
        if (!placed) {
            Matrix3 m = local;
            n->GetTMController()->SetValue(0, &m);
        }
        Flags(n, ours.value("flags", Json()));
        if (ours.contains("noteTracks"))
            NoteTracksFromJson(n, ours["noteTracks"]);
        if (const Json& off = ours.value("offset", Json()); off.is_object()) {
            n->SetObjOffsetPos(ToP3(off.value("pos", Json())));
            n->SetObjOffsetRot(ToQ4(off.value("rot", Json())));
            const Json& s = off.value("scale", Json());
            if (s.is_object())
                n->SetObjOffsetScale(
                    ScaleValue(ToP3(s.value("s", Json()), Point3(1.0f, 1.0f, 1.0f)), ToQ4(s.value("q", Json()))));
        }

        std::vector<std::function<void()>> after;
        Object* obj = nullptr;
        // The first source that applies decides: our stored object, then a glTF mesh, then a bone
        // for a skin's joint, then a point helper. A stored object of class "none" also ends the
        // search, so a node saved empty gets no helper.
        if (ours.contains("object")) {
            obj = ObjectFromJson(i, n, ours["object"], after);
            if (ours.contains("mtl"))
                n->SetMtl(MaterialAt(ours["mtl"]));
        } else if (g.mesh >= 0) {
            std::vector<int> vertexOf;
            TriObject* tri = MeshFromGltf(i, n, &vertexOf, true);
            obj = tri;
            // The skinned result wraps the mesh object, so the node must receive it in place of
            // tri.
            if (tri && g.skin >= 0)
                obj = ForeignSkinned(i, n, tri, vertexOf, after);
        } else if (joints_.count(i)) {
            obj = new BoneObject();
        } else {
            // An empty: the host's point helper.
            obj = new PointHelpObject();
        }
        n->SetObjectRef(obj);
        for (auto& f : after)
            f();
    }

    // ---- animations made elsewhere

    void ForeignAnimations()
    {
        // The limits start the wrong way round. If no channel supplies a key, first stays above
        // last and the scene's range is left alone.
        TimeValue first = TIME_PosInfinity, last = TIME_NegInfinity;
        for (const Animation& a : d_.animations) {
            for (const AnimationChannel& ch : a.channels) {
                INode* n = made_[std::size_t(ch.node)];
                if (!n)
                    continue;
                // Position, rotation and scale can be replaced separately only on a PRS
                // controller, so a channel whose node has another kind is passed over. When
                // several animations move the same part of a node, the last one read stays.
                auto* prs = dynamic_cast<PRSControl*>(n->GetTMController());
                if (!prs)
                    continue;
                const AnimationSampler& s = a.samplers[std::size_t(ch.sampler)];
                const Accessor& in = d_.accessors[std::size_t(s.input)];
                const Accessor& out = d_.accessors[std::size_t(s.output)];
                const bool cubic = s.interpolation == "CUBICSPLINE";
                // A cubic spline stores three values per key: in-tangent, value, out-tangent. Only
                // the middle one is used, so key 2 is read from element 2 * 3 + 1 = 7.
                const std::size_t per = cubic ? 3 : 1;
                const int comps = ch.path == "rotation" ? 4 : 3;
                // Other paths, such as morph weights, are skipped without a warning.
                if (ch.path != "translation" && ch.path != "rotation" && ch.path != "scale")
                    continue;
                // Checked before any key is made, so the readers below cannot run past the values:
                // 10 cubic keys need 30 elements.
                if (out.components != comps || !out.isFloat() || out.count < in.count * per) {
                    Warn("animation '" + a.name + "': a channel's values do not fit its key times; left out");
                    continue;
                }
                auto value = [&](std::size_t k, int c) { return out.f(k * per + (cubic ? 1 : 0), c); };
                auto tick = [&](std::size_t k) {
                    // Seconds become ticks, rounded to the nearest. The clamp to plus or minus
                    // 2^30 keeps absurd times inside TimeValue.
                    const double t = double(in.f(k, 0)) * TIME_TICKSPERSEC;
                    return TimeValue(std::clamp(std::lround(t), -(1L << 30), 1L << 30));
                };
                if (s.interpolation == "STEP")
                    Warn("animation '" + a.name + "': stepped keys are read as smooth keys");
                if (ch.path == "translation") {
                    auto* c = new BezierPositionControl();
                    for (std::size_t k = 0; k < in.count; ++k) {
                        IBezPoint3Key key;
                        key.time = tick(k);
                        key.val = FromGltf(value(k, 0), value(k, 1), value(k, 2));
                        c->keys.push_back(key);
                    }
                    // Keys are added in file order and sorted once at the end, before the
                    // controller goes onto the node.
                    c->SortKeys();
                    prs->SetPositionController(c);
                } else if (ch.path == "rotation") {
                    auto* c = new QuatRotationControl();
                    for (std::size_t k = 0; k < in.count; ++k) {
                        IBezQuatKey key;
                        key.time = tick(k);
                        // The rotation goes through the same conversion as a node's static
                        // transform, with no translation and unit scale, so keys and rest pose
                        // agree on the change of axes.
                        const Matrix3 m = ComposeFromGltf({0, 0, 0}, {value(k, 0), value(k, 1), value(k, 2), value(k, 3)},
                                                          {1, 1, 1});
                        key.val = Quat(m);
                        c->keys.push_back(key);
                    }
                    c->SortKeys();
                    prs->SetRotationController(c);
                } else {
                    auto* c = new BezierScaleControl();
                    for (std::size_t k = 0; k < in.count; ++k) {
                        // A scale of (1, 2, 3) in the file becomes (1, 3, 2). No sign is needed
                        // for the turned axis, since scaling along -y is the same as along y.
                        IBezScaleKey key;
                        key.time = tick(k);
                        // glTF y is the host's z, glTF z the host's -y.
                        key.val = ScaleValue(Point3(value(k, 0), value(k, 2), value(k, 1)));
                        c->keys.push_back(key);
                    }
                    c->SortKeys();
                    prs->SetScaleController(c);
                }
                // Every accepted channel widens the range, so it ends up covering all keys of all
                // animations.
                for (std::size_t k = 0; k < in.count; ++k) {
                    first = std::min(first, tick(k));
                    last = std::max(last, tick(k));
                }
            }
        }
        if (first <= last)
            scene_.SetAnimRange(Interval(first, last));
    }

    // Held by reference, as is the scene, so both must outlive the importer.
    const Document& d_;
    Scene& scene_;
    std::string name_;
    bool own_ = false;
    Json materials_ = Json::array();
    Json texmaps_ = Json::array();
    // Parallel to materials_, as madeTex_ is to texmaps_. Null means not made yet.
    std::vector<Mtl*> madeMtls_;
    std::vector<Texmap*> madeTex_;
    // Table entries under construction, by address; it is empty between top-level calls.
    std::set<const Json*> building_;
    // Keyed by glTF material index. It may point at the same materials as madeMtls_, when a glTF
    // material leads back to our table.
    std::map<int, Mtl*> foreignMtls_;
    std::vector<INode*> made_;
    std::set<int> joints_;
    Scene scratch_;
    INode* propNode_ = nullptr;
    std::vector<std::string> warnings_;
};

}  // namespace

// Imports the document and reports through the result instead of throwing: warnings when it
// worked, an error text when the data could not be read.
IoResult DocumentToScene(const Document& doc, Scene& scene, const std::string& name)
{
    // Declared outside the try block so that the handler can still reach the list of nodes made
    // before the exception.
    Importer importer(doc, scene, name);
    try {
        return importer.Run();
    } catch (const std::exception& e) {
        // Data of ours that is not what it should be (a wrong type where a
        // number or an object belongs): nothing of the file stays.
        importer.Remove();
        // A new result is used, so warnings collected before the failure are dropped and only the
        // error is returned.
        IoResult result;
        result.error = name + ": unreadable scene data (" + e.what() + ")";
        return result;
    }
}

}  // namespace tarnwick::gltf
