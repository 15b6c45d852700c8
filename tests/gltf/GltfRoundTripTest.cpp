// A scene holding every kind of thing the host models survives a write and
// a read, as .gltf and as .glb, and every file written passes the Khronos
// glTF validator.
#include "gltf/GltfMapping.h"
#include "gltf/GltfScene.h"
#include "session/SceneFiles.h"

#include "host/Controller.h"
#include "host/INode.h"
#include "host/Material.h"
#include "host/NoteTrack.h"
#include "host/Object.h"
#include "host/Scene.h"
#include "host/SceneCompare.h"
#include "host/Skin.h"

#include "TestScene.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <optional>
#include <set>
#include <cstdlib>
#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// A mesh with everything a mesh holds: two material ids, smoothing groups,
// hidden edges and a hidden face, texture vertices, vertex colours and
// alpha, a third map channel, specified normals (some explicit),
// selections and display flags.
void FillMesh(Mesh& m) {
    BuildBoxMesh(m, 2.0f, 1.0f, 0.5f);
    for (int f = 0; f < m.getNumFaces(); ++f) {
        m.faces[std::size_t(f)].matID = MtlID(f % 2);
        m.faces[std::size_t(f)].smGroup = (f < 6) ? 1u : (1u << (f % 32));
    }
    m.faces[1].setEdgeVisFlags(EDGE_VIS, EDGE_INVIS, EDGE_VIS);
    m.faces[4].Hide();
    m.setNumTVerts(m.getNumVerts());
    for (int v = 0; v < m.getNumVerts(); ++v)
        m.setTVert(v, UVVert(0.1f * float(v), 1.0f - 0.07f * float(v), 0.25f));
    m.setNumTVFaces(m.getNumFaces());
    for (int f = 0; f < m.getNumFaces(); ++f)
        m.tvFace(f).setTVerts(m.faces[std::size_t(f)].v[0], m.faces[std::size_t(f)].v[1], m.faces[std::size_t(f)].v[2]);
    for (int mp : {VERTEX_COLOR_CHANNEL, MAP_ALPHA, 2}) {
        if (mp >= m.getNumMaps())
            m.setNumMaps(mp + 1, TRUE);
        m.setMapSupport(mp, TRUE);
        m.setNumMapVerts(mp, 3);
        m.setMapVert(mp, 0, UVVert(1.0f, 0.5f, 0.25f));
        m.setMapVert(mp, 1, UVVert(0.0f, 1.0f, 0.75f));
        m.setMapVert(mp, 2, UVVert(0.3f, 0.3f, 0.3f));
        m.setNumMapFaces(mp, m.getNumFaces());
        for (int f = 0; f < m.getNumFaces(); ++f)
            m.mapFaces(mp)[f].setTVerts(DWORD(f % 3), DWORD((f + 1) % 3), DWORD((f + 2) % 3));
    }
    m.SpecifyNormals();
    MeshNormalSpec* normalSpec = m.GetSpecifiedNormals();
    normalSpec->CheckNormals();
    normalSpec->SetNormal(0, 0, Point3(0.0f, 0.6f, 0.8f));
    m.faceSel.SetSize(m.getNumFaces());
    m.faceSel.Set(2);
    m.vertSel.SetSize(m.getNumVerts());
    m.vertSel.Set(5);
    m.edgeSel.SetSize(m.getNumFaces() * 3);
    m.edgeSel.Set(7);
    m.selLevel = MESH_FACE;
    m.SetDispFlags(DISP_SELFACES);
}

Mtl* CrateMaterial() {
    StdMat2* wood = NewDefaultStdMat();
    wood->SetName("wood");
    wood->SetDiffuse(Color(0.8f, 0.6f, 0.4f), 0);
    wood->SetAmbient(Color(0.1f, 0.1f, 0.1f), 0);
    wood->SetSpecular(Color(0.9f, 0.8f, 0.7f), 0);
    wood->SetShininess(0.35f, 0);
    wood->SetShinStr(0.6f, 0);
    wood->SetOpacity(0.75f, 0);
    wood->SetSelfIllum(0.2f, 0);
    wood->SetTwoSided(TRUE);
    BitmapTex* diffuse = NewDefaultBitmapTex();
    diffuse->SetName("crate diffuse");
    diffuse->SetMapName("c_crate.dds");
    diffuse->SetAlphaSource(ALPHA_NONE);
    diffuse->uTiling = 2.0f;
    diffuse->wAngle = 0.5f;
    wood->SetSubTexmap(ID_DI, diffuse);
    wood->SetTexmapAmt(ID_DI, 0.9f, 0);

    StdMat2* metal = NewDefaultStdMat();
    metal->SetName("metal");
    metal->SetFaceted(TRUE);
    auto* bump = new NormalBumpMap();
    bump->SetName("crate normal");
    bump->normalAmount = 0.5f;
    BitmapTex* normal = NewDefaultBitmapTex();
    normal->SetMapName("c_crate_n.dds");
    bump->SetSubTexmap(0, normal);
    metal->SetSubTexmap(ID_BU, bump);
    metal->EnableMap(ID_SP, FALSE);
    // The same map in two slots stays one map.
    metal->SetSubTexmap(ID_SI, diffuse);

    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetName("crate");
    multi->SetNumSubMtls(3);
    multi->SetSubMtlAndName(0, wood, TSTR("Wood"));
    multi->SetSubMtlAndName(1, metal, TSTR("Metal"));
    multi->SetSubMtlAndName(2, nullptr, TSTR("Empty"));
    return multi;
}

// Keys on every kind of controller: Bezier position, quaternion rotation,
// Bezier scale, and Euler and XYZ controllers made of Bezier floats.
void Animate(INode* n, bool euler) {
    auto* prs = dynamic_cast<PRSControl*>(n->GetTMController());
    ASSERT_NE(prs, nullptr);
    auto* pos = new BezierPositionControl();
    for (int k = 0; k < 3; ++k) {
        IBezPoint3Key key;
        key.time = k * 160 * 5;
        key.val = Point3(float(k), 0.5f * float(k), 1.0f);
        key.intan = Point3(0.01f, 0.0f, 0.0f);
        key.outtan = Point3(0.0f, 0.02f, 0.0f);
        key.inLength = Point3(0.3f, 0.25f, 0.2f);
        key.outLength = Point3(0.4f, 0.45f, 0.5f);
        key.flags = k == 1 ? IKEY_SELECTED : 0;
        pos->keys.push_back(key);
    }
    prs->SetPositionController(pos);
    if (euler) {
        auto* rot = new EulerXYZControl();
        auto* x = new BezierFloatControl();
        IBezFloatKey a, b;
        a.time = 0;
        a.val = 0.0f;
        b.time = 1600;
        b.val = 1.25f;
        b.intan = -0.001f;
        b.outtan = 0.002f;
        b.inLength = 0.25f;
        b.outLength = 0.75f;
        x->keys = {a, b};
        rot->ReplaceReference(0, x);
        auto* z = new BezierFloatControl();
        z->value = 0.3f;
        rot->ReplaceReference(2, z);
        prs->SetRotationController(rot);
    } else {
        auto* rot = new QuatRotationControl();
        IBezQuatKey a, b;
        a.time = 0;
        b.time = 800;
        b.val = QFromAngAxis(0.7f, Point3(0.0f, 0.0f, 1.0f));
        rot->keys = {a, b};
        prs->SetRotationController(rot);
    }
    auto* scale = new BezierScaleControl();
    IBezScaleKey s0, s1;
    s0.time = 0;
    s1.time = 1600;
    s1.val = ScaleValue(Point3(1.0f, 2.0f, 1.5f));
    s1.intan = Point3(0.001f, 0.0f, 0.0f);
    s1.outtan = Point3(0.0f, 0.0f, 0.003f);
    s1.inLength = Point3(0.2f, 0.3f, 0.4f);
    s1.outLength = Point3(0.6f, 0.5f, 0.7f);
    scale->keys = {s0, s1};
    prs->SetScaleController(scale);
}

} // namespace

// The scene: a crate (mesh, multi-material, user properties, display
// flags, object offset) with a hook point under it, a sphere, a bone chain
// with keys and note tracks, and a mesh skinned to the bones.
void BuildScene(Scene& scene) {
    auto* crateObj = CreateNewTriObject();
    FillMesh(crateObj->mesh);
    INode* crate = scene.CreateNode(crateObj, "Crate");
    crate->SetMtl(CrateMaterial());
    crate->SetUserPropBuffer(TSTR("type = RIGD\r\n; a comment the artist wrote\r\nFlags = 3\r\nname =  the crate  "));
    crate->SetNodeTM(0, Matrix3(Point3(0.0f, 1.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f),
                                Point3(3.0f, -2.0f, 0.5f)));
    crate->SetObjOffsetPos(Point3(0.0f, 0.0f, 0.25f));
    crate->SetObjOffsetRot(QFromAngAxis(0.3f, Point3(1.0f, 0.0f, 0.0f)));
    crate->SetWireColor(0x00112233);
    crate->SetRenderable(FALSE);
    crate->XRayMtl(TRUE);
    crate->SetCVertMode(TRUE);

    auto* point = new PointHelpObject();
    point->pblock->SetValue(pointobj_size, 0, 7.5f);
    point->pblock->SetValue(pointobj_box, 0, 1);
    INode* hook = scene.CreateNode(point, "HP_Hand_R");
    crate->AttachChild(hook, 0);
    hook->SetUserPropString(TSTR("type"), TSTR("HOOK"));
    hook->Hide(TRUE);
    hook->IgnoreExtents(TRUE);

    auto* sphere = new SphereObject();
    sphere->SetRadius(2.5f);
    INode* ball = scene.CreateNode(sphere, "COLS_Sphere01");
    ball->SetNodeTM(0, TransMatrix(Point3(0.0f, 5.0f, 1.0f)));
    ball->BoxMode(TRUE);

    INode* root = scene.CreateNode(new BoneObject(), "Root");
    root->ShowBone(BONE_SHOW);
    root->SetBoneNodeOnOff(TRUE, 0);
    INode* arm = scene.CreateNode(new BoneObject(), "Arm");
    arm->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 1.0f)));
    root->AttachChild(arm, 1);
    static_cast<BoneObject*>(arm->GetObjectRef())->pblock->SetValue(boneobj_length, 0, 1.75f);
    Animate(arm, false);
    Animate(root, true);
    NoteTrack* notes = NewDefaultNoteTrack();
    notes->AddNewKey(800, "footstep", 2);
    notes->AddNewKey(0, "start");
    arm->AddNoteTrack(notes);

    auto* bodyMesh = CreateNewTriObject();
    BuildBoxMesh(bodyMesh->mesh, 1.0f, 1.0f, 2.0f);
    IDerivedObject* derived = CreateDerivedObject(bodyMesh);
    auto* skin = new SkinModifier();
    derived->AddModifier(skin);
    INode* body = scene.CreateNode(derived, "Body");
    skin->AddBoneEx(root, FALSE);
    skin->AddBoneEx(arm, FALSE);
    skin->pblock->SetValue(skin_bonelimit, 0, 4);
    SkinContextData* ctx = skin->ContextFor(body, true);
    ASSERT_NE(ctx, nullptr);
    for (std::size_t v = 0; v < ctx->points.size(); ++v) {
        if (v % 4 == 3)
            continue; // a vertex without weights
        ctx->points[v] = {{0, 0.25f + 0.01f * float(v)}, {1, 0.75f}};
    }
    ctx->points[0] = {{0, 0.5f}, {1, 0.2f}, {0, 0.1f}, {1, 0.1f}, {0, 0.1f}}; // more than four
    scene.SetAnimRange(Interval(-160, 1600));
}

namespace {

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

} // namespace

namespace {

float Weight(SkinContextData* ctx, std::size_t v, int bone) {
    float w = 0;
    for (const auto& x : ctx->points[v])
        if (x.bone == bone)
            w += x.weight;
    return w;
}

SkinContextData* SkinOf(INode* n, SkinModifier** skinOut = nullptr) {
    auto* derived = dynamic_cast<IDerivedObject*>(n->GetObjectRef());
    if (!derived || derived->NumModifiers() != 1)
        return nullptr;
    auto* skin = dynamic_cast<SkinModifier*>(derived->GetModifier(0));
    if (skinOut)
        *skinOut = skin;
    return skin ? skin->ContextFor(n, false) : nullptr;
}

std::string MapName(StdMat2* m, int slot) {
    Texmap* t = m->GetSubTexmap(slot);
    if (auto* nb = dynamic_cast<NormalBumpMap*>(t))
        t = nb->GetSubTexmap(0);
    auto* b = dynamic_cast<BitmapTex*>(t);
    return b && m->MapEnabled(slot) ? b->GetMapName() : "";
}

} // namespace

// What glTF says comes back from both forms: names, hierarchy, places,
// tags, objects, materials with the game's numbers and texture names, skin
// weights (the four largest, normalised) and keys. Host state glTF has no
// word for (controller classes, selections, display flags, comments in the
// property text) is not kept; a second write and read changes nothing.
TEST(GltfRoundTrip, WhatGltfSaysComesBackFromBothForms) {
    Scene source;
    BuildScene(source);
    ScratchDir dir;
    for (const char* name : {"scene.gltf", "scene.glb"}) {
        SCOPED_TRACE(name);
        const auto file = dir / name;
        ASSERT_TRUE(app::SaveScene(source, file).ok());
        Scene back;
        auto loaded = app::LoadScene(file, back);
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        EXPECT_TRUE(loaded.warnings.empty()) << Join(loaded.warnings);
        EXPECT_EQ(back.FilePath(), file.string());

        INode* crate = back.FindNode("Crate");
        ASSERT_NE(crate, nullptr);
        EXPECT_TRUE(crate->GetNodeTM(0).Equals(source.FindNode("Crate")->GetNodeTM(0), 1e-6f));
        TSTR v;
        ASSERT_TRUE(crate->GetUserPropString(TSTR("type"), v));
        EXPECT_EQ(v.str(), "RIGD");
        ASSERT_TRUE(crate->GetUserPropString(TSTR("name"), v));
        EXPECT_EQ(v.str(), "the crate");
        int flags = 0;
        ASSERT_TRUE(crate->GetUserPropInt(TSTR("Flags"), flags));
        EXPECT_EQ(flags, 3);
        EXPECT_EQ(crate->GetObjOffsetPos(), Point3(0.0f, 0.0f, 0.25f));
        auto* tri = dynamic_cast<TriObject*>(crate->GetObjectRef());
        ASSERT_NE(tri, nullptr);
        EXPECT_EQ(tri->mesh.getNumFaces(), 12);
        EXPECT_EQ(tri->mesh.getNumVerts(), 8);
        ASSERT_EQ(crate->NumberOfChildren(), 1);
        INode* hook = crate->GetChildNode(0);
        EXPECT_EQ(std::string(hook->GetName()), "HP_Hand_R");
        EXPECT_NE(dynamic_cast<PointHelpObject*>(hook->GetObjectRef()), nullptr);
        EXPECT_TRUE(hook->IsHidden());

        // Materials: the used slots of the multi-material, in order.
        auto* multi = dynamic_cast<MultiMtl*>(crate->GetMtl());
        ASSERT_NE(multi, nullptr);
        ASSERT_EQ(multi->NumSubMtls(), 2);
        auto* wood = dynamic_cast<StdMat2*>(multi->GetSubMtl(0));
        auto* metal = dynamic_cast<StdMat2*>(multi->GetSubMtl(1));
        ASSERT_TRUE(wood && metal);
        EXPECT_EQ(wood->GetName().str(), "wood");
        EXPECT_EQ(wood->GetDiffuse(0, FALSE), Color(0.8f, 0.6f, 0.4f));
        EXPECT_EQ(wood->GetAmbient(0, FALSE), Color(0.1f, 0.1f, 0.1f));
        EXPECT_EQ(wood->GetSpecular(0, FALSE), Color(0.9f, 0.8f, 0.7f));
        EXPECT_FLOAT_EQ(wood->GetShininess(0, FALSE), 0.35f);
        EXPECT_FLOAT_EQ(wood->GetShinStr(0, FALSE), 0.6f);
        EXPECT_FLOAT_EQ(wood->GetOpacity(0), 0.75f);
        EXPECT_TRUE(wood->GetTwoSided());
        EXPECT_EQ(MapName(wood, ID_DI), "c_crate.dds");
        EXPECT_EQ(MapName(metal, ID_BU), "c_crate_n.dds");
        EXPECT_NE(dynamic_cast<NormalBumpMap*>(metal->GetSubTexmap(ID_BU)), nullptr);
        EXPECT_EQ(MapName(metal, ID_SI), "c_crate.dds");
        for (int f = 0; f < tri->mesh.getNumFaces(); ++f)
            EXPECT_EQ(tri->mesh.faces[std::size_t(f)].matID, MtlID(f % 2)) << f;

        auto* ball = dynamic_cast<SphereObject*>(back.FindNode("COLS_Sphere01")->GetObjectRef());
        ASSERT_NE(ball, nullptr);
        EXPECT_FLOAT_EQ(ball->GetRadius(0), 2.5f);

        // Bones and the skin: four largest weights per vertex, normalised.
        INode* root = back.FindNode("Root");
        INode* arm = back.FindNode("Arm");
        ASSERT_TRUE(root && arm);
        EXPECT_NE(dynamic_cast<BoneObject*>(arm->GetObjectRef()), nullptr);
        EXPECT_EQ(arm->GetParentNode(), root);
        SkinModifier* skin = nullptr;
        SkinContextData* ctx = SkinOf(back.FindNode("Body"), &skin);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(skin->GetNumBones(), 2);
        EXPECT_EQ(skin->GetBone(0), root);
        EXPECT_NEAR(Weight(ctx, 0, 0), 0.7f, 1e-6f);
        EXPECT_NEAR(Weight(ctx, 0, 1), 0.3f, 1e-6f);
        EXPECT_NEAR(Weight(ctx, 1, 0), 0.26f / 1.01f, 1e-6f);
        EXPECT_NEAR(Weight(ctx, 1, 1), 0.75f / 1.01f, 1e-6f);

        // Keys: each keyed part of a transform at its key times (between
        // them, glTF's straight lines stand in for the host's curves).
        auto* prs = dynamic_cast<PRSControl*>(arm->GetTMController());
        auto* was = dynamic_cast<PRSControl*>(source.FindNode("Arm")->GetTMController());
        ASSERT_TRUE(prs && was);
        Interval valid;
        for (TimeValue t : {0, 800, 1600}) {
            Point3 p, q;
            prs->GetPositionController()->GetValue(t, &p, valid);
            was->GetPositionController()->GetValue(t, &q, valid);
            EXPECT_EQ(p, q) << t;
        }
        for (TimeValue t : {0, 800}) {
            Quat p, q;
            prs->GetRotationController()->GetValue(t, &p, valid);
            was->GetRotationController()->GetValue(t, &q, valid);
            EXPECT_EQ(p, q) << t;
        }
        EXPECT_TRUE(arm->GetLocalTM(1600).Equals(source.FindNode("Arm")->GetLocalTM(1600), 1e-5f));
        EXPECT_EQ(prs->GetRotationController()->NumKeys(), 2);
        EXPECT_EQ(prs->GetPositionController()->NumKeys(), 3);

        // A fixed point: what was read writes and reads back the same.
        const auto again = dir / (std::string("again.") + (file.extension() == ".glb" ? "glb" : "gltf"));
        ASSERT_TRUE(app::SaveScene(back, again).ok());
        Scene twice;
        ASSERT_TRUE(app::LoadScene(again, twice).ok());
        SceneCompareOptions close;
        close.tolerance = 1e-5f; // transforms and bind places pass through TRS and inverses in float
        const auto differences = CompareScenes(back, twice, close);
        EXPECT_TRUE(differences.empty()) << Join(differences);
    }
}

TEST(GltfRoundTrip, ViewersSeeTheSceneInGltfTerms) {
    Scene source;
    BuildScene(source);
    gltf::Document doc;
    // One texture is found; the others are named in the material's extras.
    gltf::WriteOptions options;
    std::vector<std::string> asked;
    options.findTexture = [&](const std::string& name) -> std::optional<gltf::TextureImage> {
        asked.push_back(name);
        if (name != "c_crate.dds")
            return std::nullopt;
        return gltf::TextureImage{ReadAll(FixturePath("gltf/wood.png")), false};
    };
    ASSERT_TRUE(gltf::SceneToDocument(source, doc, options).ok());
    EXPECT_EQ(asked, (std::vector<std::string>{"c_crate.dds", "c_crate_n.dds"})); // each file once
    auto node = [&](const std::string& name) -> const gltf::Node& {
        for (const auto& n : doc.nodes)
            if (n.name == name)
                return n;
        ADD_FAILURE() << "no node " << name;
        return doc.nodes.front();
    };
    // Z-up host, Y-up glTF: the sphere at host (0, 5, 1) sits at (0, 1, -5).
    const gltf::Node& ball = node("COLS_Sphere01");
    EXPECT_EQ(ball.translation, (std::array<double, 3>{0, 1, -5}));
    ASSERT_GE(ball.mesh, 0); // a sphere is drawn as its mesh
    EXPECT_EQ(ball.extras[gltf::kObjectKey], "sphere");
    // User properties are flat node extras; numbers stay numbers; nothing
    // else of the host is there.
    const gltf::Node& crate = node("Crate");
    EXPECT_EQ(crate.extras, (gltf::Json{{"type", "RIGD"}, {"Flags", 3}, {"name", "the crate"}}));
    // The crate's object offset: a child holds its mesh.
    ASSERT_EQ(crate.mesh, -1);
    const gltf::Node& holder = node("Crate.object");
    ASSERT_GE(holder.mesh, 0);
    const auto& prims = doc.meshes[std::size_t(holder.mesh)].primitives;
    ASSERT_EQ(prims.size(), 2u); // one per material id
    for (const auto& p : prims) {
        for (const char* a : {"POSITION", "NORMAL", "TEXCOORD_0", "COLOR_0"})
            EXPECT_TRUE(p.attributes.count(a)) << a;
        EXPECT_GE(p.material, 0);
    }
    // Materials: a faithful look, found textures as PNG images under the
    // game's name, the others named in extras.
    const auto& wood = doc.materials[std::size_t(prims[0].material)];
    EXPECT_EQ(wood.name, "wood");
    EXPECT_FLOAT_EQ(float(wood.baseColorFactor[3]), 0.75f);
    EXPECT_EQ(wood.alphaMode, "BLEND");
    EXPECT_TRUE(wood.doubleSided);
    ASSERT_GE(wood.baseColorTexture.index, 0);
    const auto& tex = doc.textures[std::size_t(wood.baseColorTexture.index)];
    ASSERT_GE(tex.source, 0);
    EXPECT_EQ(doc.images[std::size_t(tex.source)].name, "c_crate");
    EXPECT_EQ(doc.images[std::size_t(tex.source)].mimeType, "image/png");
    EXPECT_FALSE(doc.images[std::size_t(tex.source)].data.empty());
    EXPECT_EQ(doc.images.size(), 1u);
    EXPECT_TRUE(doc.extensionsUsed.empty());
    const auto& metal = doc.materials[std::size_t(prims[1].material)];
    EXPECT_EQ(metal.normalTexture.index, -1);
    EXPECT_EQ(metal.extras["normalMap"], "c_crate_n");
    EXPECT_EQ(metal.emissiveTexture.index, wood.baseColorTexture.index);
    // The skinned body: a glTF skin with the two bones as joints.
    const gltf::Node& body = node("Body");
    ASSERT_GE(body.skin, 0);
    const auto& skin = doc.skins[std::size_t(body.skin)];
    ASSERT_EQ(skin.joints.size(), 2u);
    EXPECT_EQ(doc.nodes[std::size_t(skin.joints[0])].name, "Root");
    EXPECT_EQ(doc.nodes[std::size_t(skin.joints[1])].name, "Arm");
    for (const auto& p : doc.meshes[std::size_t(body.mesh)].primitives) {
        const auto& w = doc.accessors[std::size_t(p.attributes.at("WEIGHTS_0"))];
        for (std::size_t e = 0; e < w.count; ++e)
            EXPECT_NEAR(w.f(e, 0) + w.f(e, 1) + w.f(e, 2) + w.f(e, 3), 1.0f, 1e-6f);
    }
    // Keyed controllers: one animation, a channel for each keyed part of a
    // transform (Arm: position, rotation, scale; Root: the same).
    ASSERT_EQ(doc.animations.size(), 1u);
    EXPECT_EQ(doc.animations[0].channels.size(), 6u);
}

// A matrix goes to glTF axes and back exactly, and TRS decomposition gives
// back the matrix it came from.
TEST(GltfRoundTrip, AxesAndTransformsConvertExactly) {
    const Matrix3 m(Point3(0.1f, 0.2f, 0.3f), Point3(-0.4f, 0.5f, 0.6f), Point3(0.7f, -0.8f, 0.9f),
                    Point3(1.5f, -2.5f, 3.5f));
    EXPECT_EQ(gltf::MatrixFromGltf(gltf::MatrixToGltf(m)), m);
    const Point3 p(1.25f, -3.5f, 7.0f);
    EXPECT_EQ(gltf::FromGltf(gltf::ToGltf(p)), p);
    EXPECT_EQ(gltf::ToGltf(Point3(0.0f, 0.0f, 1.0f)), Point3(0.0f, 1.0f, 0.0f)); // host up is glTF up
    // A rotation with scale and translation: TRS composes back to it.
    Matrix3 r = ScaleMatrix(Point3(2.0f, 3.0f, 0.5f)) * RotateZMatrix(0.6f) * RotateXMatrix(-0.3f) *
                TransMatrix(Point3(1.0f, 2.0f, 3.0f));
    gltf::Trs trs;
    ASSERT_TRUE(gltf::DecomposeToGltf(r, trs));
    const Matrix3 back = gltf::ComposeFromGltf(trs.t, trs.r, trs.s);
    EXPECT_TRUE(back.Equals(r, 1e-5f));
    // A point lands in the same place either way.
    const Point3 q(0.3f, -0.7f, 1.1f);
    const Point3 a = gltf::ToGltf(q * r);
    const auto g = gltf::MatrixToGltf(r);
    const Point3 gq = gltf::ToGltf(q);
    const Point3 b(float(g[0] * gq.x + g[4] * gq.y + g[8] * gq.z + g[12]),
                   float(g[1] * gq.x + g[5] * gq.y + g[9] * gq.z + g[13]),
                   float(g[2] * gq.x + g[6] * gq.y + g[10] * gq.z + g[14]));
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
    // Shear cannot be TRS.
    Matrix3 shear;
    shear.SetRow(0, Point3(1.0f, 0.5f, 0.0f));
    EXPECT_FALSE(gltf::DecomposeToGltf(shear, trs));
}

// Saving a scene the caller is done with writes the same bytes as saving
// one it keeps, and leaves the scene empty (its meshes freed before the
// file is encoded).
TEST(GltfRoundTrip, SavingAndResettingWritesTheSameFile) {
    ScratchDir dir;
    for (const char* name : {"scene.gltf", "scene.glb"}) {
        SCOPED_TRACE(name);
        Scene kept, spent;
        BuildScene(kept);
        BuildScene(spent);
        ASSERT_GT(spent.NodeCount(), 0);
        const auto keptFile = dir / (std::string("kept_") + name), spentFile = dir / (std::string("spent_") + name);
        ASSERT_TRUE(app::SaveScene(kept, keptFile).ok());
        ASSERT_TRUE(app::SaveSceneAndReset(spent, spentFile).ok());
        EXPECT_EQ(ReadAll(keptFile), ReadAll(spentFile));
        EXPECT_EQ(spent.NodeCount(), 0);
    }
}

TEST(GltfRoundTrip, WrittenFilesPassTheValidator) {
    if (RunCommand("command -v node >/dev/null") != 0)
        GTEST_SKIP() << "node is not installed";
    Scene source;
    BuildScene(source);
    ScratchDir dir;
    for (const char* name : {"scene.gltf", "scene.glb"})
        ASSERT_TRUE(app::SaveScene(source, dir / name).ok());
    // With a texture found: embedded in the .glb, beside the .gltf.
    gltf::WriteOptions options;
    options.findTexture = [](const std::string& name) -> std::optional<gltf::TextureImage> {
        return gltf::TextureImage{ReadAll(FixturePath("gltf/wood.png")), false};
    };
    for (const char* name : {"textured.gltf", "textured.glb"})
        ASSERT_TRUE(app::SaveScene(source, dir / name, options).ok());
    EXPECT_TRUE(std::filesystem::exists(dir / "textured_c_crate.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "textured_c_crate_n.png"));
    // CI keeps the files to validate them once more with everything else
    // the program writes.
    if (const char* keep = std::getenv("TARNWICK_GLTF_OUT"); keep && *keep)
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::copy_file(entry.path(), std::filesystem::path(keep) / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    std::string out, err;
    const int status = RunCommand(std::string(TARNWICK_VALIDATOR) + " " + dir.path().string(), &out, &err);
    EXPECT_EQ(status, 0) << out << err;
    EXPECT_NE(out.find("4 files validated, 0 with errors"), std::string::npos) << out << err;
}

// Animation clips (one per imported animation file) are glTF animations of
// their own, told apart when they share a name, and come back as clips; the
// first also keys the controllers.
TEST(GltfRoundTrip, ClipsAreAnimationsOfTheirOwn) {
    Scene source;
    INode* bone = source.CreateNode(new BoneObject(), "Spine");
    for (int c = 0; c < 2; ++c) {
        AnimationClip clip;
        clip.name = "C:\\rigs\\creature.max";
        // The second ends after its last key (a Granny animation's
        // duration need not fall on one).
        clip.range = Interval(0, c == 0 ? 4800 : 12800);
        AnimationClip::Track track;
        track.node = bone;
        track.position = {{0, Point3(0.0f, 0.0f, 1.0f)}, {4800, Point3(float(c + 1), 0.0f, 1.0f)}};
        track.rotation = {{0, Quat()}, {2400, QFromAngAxis(0.5f * float(c + 1), Point3(0.0f, 0.0f, 1.0f))}};
        clip.tracks.push_back(track);
        source.AnimationClips().push_back(clip);
    }
    gltf::Document doc;
    ASSERT_TRUE(gltf::SceneToDocument(source, doc).ok());
    ASSERT_EQ(doc.animations.size(), 2u);
    EXPECT_EQ(doc.animations[0].name, "C:\\rigs\\creature.max");
    EXPECT_EQ(doc.animations[1].name, "C:\\rigs\\creature.max 2");
    for (const auto& a : doc.animations)
        EXPECT_EQ(a.channels.size(), 2u); // translation and rotation

    ScratchDir dir;
    ASSERT_TRUE(gltf::WriteGltfDocument(doc, dir / "clips.glb", true).ok());
    Scene back;
    ASSERT_TRUE(app::LoadScene(dir / "clips.glb", back).ok());
    ASSERT_EQ(back.AnimationClips().size(), 2u);
    const AnimationClip& second = back.AnimationClips()[1];
    EXPECT_EQ(back.AnimationClips()[0].range.End(), 4800);
    EXPECT_EQ(second.range.End(), 12800);
    ASSERT_EQ(second.tracks.size(), 1u);
    EXPECT_EQ(second.tracks[0].node, back.FindNode("Spine"));
    ASSERT_EQ(second.tracks[0].rotation.size(), 2u);
    const Quat want = QFromAngAxis(1.0f, Point3(0.0f, 0.0f, 1.0f));
    const Quat got = second.tracks[0].rotation[1].second;
    EXPECT_NEAR(std::abs(got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w), 1.0f, 1e-6f);
    EXPECT_EQ(second.tracks[0].position[1].second, Point3(2.0f, 0.0f, 1.0f));
    // The first clip keys the controllers: at 4800 the spine stands at x = 1.
    EXPECT_NEAR(back.FindNode("Spine")->GetNodeTM(4800).GetTrans().x, 1.0f, 1e-6f);
}

// Two skins on the same bones numbered differently by their models (a
// head's face bones first, a body's last): each skin's joints follow its own
// numbering, so JOINTS_0 holds that model's bone indices, and the numbering
// comes back on each skin whatever the bones' own tags say. The bones of a
// game skeleton keep it too when a tool lists the joints in another order
// (Blender writes them in its armature's order).
TEST(GltfRoundTrip, EachSkinKeepsItsModelsBoneNumbering) {
    struct Case {
        const char* what;
        bool gameSkeleton;
        bool reordered;
    };
    for (const Case& c : {Case{"bones", false, false}, Case{"game skeleton", true, false},
                          Case{"game skeleton, joints reordered", true, true}}) {
        SCOPED_TRACE(c.what);
        Scene source;
        INode* neck = source.CreateNode(new BoneObject(), "Neck");
        INode* jaw = source.CreateNode(new BoneObject(), "f_Jaw");
        neck->SetUserPropInt(TSTR("MDBBoneIndex"), 0); // as the body's import left them
        jaw->SetUserPropInt(TSTR("MDBBoneIndex"), 1);
        if (c.gameSkeleton) {
            neck->SetUserPropInt(TSTR("GR2BoneIndex"), 0);
            jaw->SetUserPropInt(TSTR("GR2BoneIndex"), 1);
        }
        auto skinned = [&](const char* name, int neckIndex, int jawIndex) {
            auto* tri = CreateNewTriObject();
            BuildBoxMesh(tri->mesh, 1.0f, 1.0f, 1.0f);
            IDerivedObject* derived = CreateDerivedObject(tri);
            auto* skin = new SkinModifier();
            derived->AddModifier(skin);
            INode* n = source.CreateNode(derived, name);
            skin->AddBoneEx(neck, FALSE);
            skin->AddBoneEx(jaw, FALSE);
            skin->SetBoneGameIndex(0, neckIndex);
            skin->SetBoneGameIndex(1, jawIndex);
            SkinContextData* ctx = skin->ContextFor(n, true);
            for (auto& p : ctx->points)
                p = {{1, 1.0f}}; // every vertex on the jaw
        };
        skinned("Head", 1, 0); // face bones first
        skinned("Body", 0, 1);
        gltf::Document doc;
        ASSERT_TRUE(gltf::SceneToDocument(source, doc).ok());
        for (const auto& [name, jawJoint] : {std::pair{"Head", 0u}, std::pair{"Body", 1u}}) {
            SCOPED_TRACE(name);
            const std::string wanted = name;
            const auto it =
                std::find_if(doc.nodes.begin(), doc.nodes.end(), [&](const auto& n) { return n.name == wanted; });
            ASSERT_NE(it, doc.nodes.end());
            ASSERT_GE(it->skin, 0);
            auto& prim = doc.meshes[std::size_t(it->mesh)].primitives.at(0);
            auto& joints = doc.accessors[std::size_t(prim.attributes.at("JOINTS_0"))];
            EXPECT_EQ(joints.i(0, 0), jawJoint);
            if (c.reordered) {
                // The skin's two joints swapped, with their inverse bind
                // matrices and every vertex's joint numbers.
                gltf::Skin& skin = doc.skins[std::size_t(it->skin)];
                ASSERT_EQ(skin.joints.size(), 2u);
                std::swap(skin.joints[0], skin.joints[1]);
                auto& ibm = doc.accessors[std::size_t(skin.inverseBindMatrices)].floats;
                std::swap_ranges(ibm.begin(), ibm.begin() + 16, ibm.begin() + 16);
                for (std::size_t v = 0; v < joints.count; ++v)
                    joints.ints[v * 4] = 1 - joints.ints[v * 4];
            }
        }
        ScratchDir dir;
        ASSERT_TRUE(gltf::WriteGltfDocument(doc, dir / "skins.glb", true).ok());
        Scene back;
        ASSERT_TRUE(app::LoadScene(dir / "skins.glb", back).ok());
        for (const auto& [name, jawIndex] : {std::pair{"Head", 0}, std::pair{"Body", 1}}) {
            SCOPED_TRACE(name);
            SkinModifier* skin = nullptr;
            ASSERT_NE(SkinOf(back.FindNode(name), &skin), nullptr);
            const int slot = skin->FindBone(back.FindNode("f_Jaw"));
            ASSERT_GE(slot, 0);
            EXPECT_EQ(skin->GetBoneGameIndex(slot), jawIndex);
        }
    }
}

// A skin whose joints have no common root (bones at the scene's top, one
// under a helper and one beside it: a skeleton of several roots, a parent
// cycle broken on reading) is written with a node above them all, which
// glTF wants and reading leaves out again.
TEST(GltfRoundTrip, SkinJointsWithoutCommonRootGetOneReadingLeavesOut) {
    struct Layout {
        const char* what;
        bool underHelper; // the first bone under a helper, else at the top
    };
    for (const Layout layout : {Layout{"two bones at the top", false}, Layout{"one under a helper", true}}) {
        SCOPED_TRACE(layout.what);
        Scene source;
        INode* spine = source.CreateNode(new BoneObject(), "Spine");
        INode* tail = source.CreateNode(new BoneObject(), "Tail");
        tail->SetNodeTM(0, TransMatrix(Point3(0.0f, 2.0f, 0.0f)));
        if (layout.underHelper) {
            INode* rig = source.CreateNode(new PointHelpObject(), "Rig");
            rig->SetNodeTM(0, TransMatrix(Point3(1.0f, 0.0f, 0.0f)));
            rig->AttachChild(spine, 1);
        }
        auto* tri = CreateNewTriObject();
        BuildBoxMesh(tri->mesh, 1.0f, 1.0f, 1.0f);
        IDerivedObject* derived = CreateDerivedObject(tri);
        auto* skin = new SkinModifier();
        derived->AddModifier(skin);
        INode* body = source.CreateNode(derived, "Body");
        skin->AddBoneEx(spine, FALSE);
        skin->AddBoneEx(tail, FALSE);
        SkinContextData* ctx = skin->ContextFor(body, true);
        for (std::size_t v = 0; v < ctx->points.size(); ++v)
            ctx->points[v] = {{int(v % 2), 1.0f}};

        gltf::Document doc;
        ASSERT_TRUE(gltf::SceneToDocument(source, doc).ok());
        // One node is above every joint of each skin.
        std::vector<int> parent(doc.nodes.size(), -1);
        for (std::size_t i = 0; i < doc.nodes.size(); ++i)
            for (int c : doc.nodes[i].children)
                parent[std::size_t(c)] = int(i);
        for (const auto& k : doc.skins) {
            std::set<int> tops;
            for (int j : k.joints) {
                while (parent[std::size_t(j)] >= 0)
                    j = parent[std::size_t(j)];
                tops.insert(j);
            }
            EXPECT_EQ(tops.size(), 1u) << k.name;
        }
        ScratchDir dir;
        ASSERT_TRUE(gltf::WriteGltfDocument(doc, dir / "skin.glb", true).ok());
        if (RunCommand("command -v node >/dev/null") == 0) {
            std::string out, err;
            const int status =
                RunCommand(std::string(TARNWICK_VALIDATOR) + " " + (dir / "skin.glb").string(), &out, &err);
            EXPECT_EQ(status, 0) << out << err;
            EXPECT_NE(out.find("1 files validated, 0 with errors"), std::string::npos) << out << err;
        }
        // Read back as it was: the same nodes at the top, the bone under
        // its helper, the skin on both bones.
        Scene back;
        ASSERT_TRUE(app::LoadScene(dir / "skin.glb", back).ok());
        std::vector<std::string> topNames, wanted;
        for (int i = 0; i < back.GetRootNode()->NumberOfChildren(); ++i)
            topNames.push_back(back.GetRootNode()->GetChildNode(i)->GetName());
        for (int i = 0; i < source.GetRootNode()->NumberOfChildren(); ++i)
            wanted.push_back(source.GetRootNode()->GetChildNode(i)->GetName());
        EXPECT_EQ(topNames, wanted);
        ASSERT_NE(back.FindNode("Spine"), nullptr);
        EXPECT_EQ(std::string(back.FindNode("Spine")->GetParentNode()->GetName()),
                  layout.underHelper ? "Rig" : back.GetRootNode()->GetName());
        SkinModifier* backSkin = nullptr;
        ASSERT_NE(SkinOf(back.FindNode("Body"), &backSkin), nullptr);
        EXPECT_GE(backSkin->FindBone(back.FindNode("Spine")), 0);
        EXPECT_GE(backSkin->FindBone(back.FindNode("Tail")), 0);
    }
}

// The two collision meshes are drawn in colours of their own, see-through,
// and read back without a material.
TEST(GltfRoundTrip, CollisionMeshesOfEachKindHaveTheirOwnColour) {
    Scene source;
    for (const char* type : {"COL2", "COL3", "COL2"}) {
        auto* obj = CreateNewTriObject();
        FillMesh(obj->mesh);
        INode* n = source.CreateNode(obj, (std::string("Part_") + type).c_str());
        n->SetUserPropString(TSTR("type"), TSTR(type));
    }
    gltf::Document doc;
    ASSERT_TRUE(gltf::SceneToDocument(source, doc).ok());
    std::vector<int> materials;
    for (const auto& n : doc.nodes)
        materials.push_back(doc.meshes.at(std::size_t(n.mesh)).primitives.at(0).material);
    ASSERT_EQ(materials.size(), 3u);
    EXPECT_EQ(materials[0], materials[2]);
    ASSERT_NE(materials[0], materials[1]);
    const auto& c2 = doc.materials.at(std::size_t(materials[0]));
    const auto& c3 = doc.materials.at(std::size_t(materials[1]));
    EXPECT_NE(c2.baseColorFactor, c3.baseColorFactor);
    EXPECT_LT(c2.baseColorFactor[3], 0.5);
    EXPECT_LT(c3.baseColorFactor[3], 0.5);
    Scene back;
    ASSERT_TRUE(gltf::DocumentToScene(doc, back, "test").ok());
    for (const char* name : {"Part_COL2", "Part_COL3"})
        EXPECT_EQ(back.FindNode(name)->GetMtl(), nullptr) << name;
}

// Spheres of one shape share one glTF mesh; one of another radius or
// without smoothing (flat normals) has its own, and each comes back a
// sphere of its radius.
TEST(GltfRoundTrip, SpheresShareAMeshOnlyWithTheirShape) {
    Scene source;
    auto sphere = [&](const char* name, float radius, int smooth) {
        auto* s = new SphereObject();
        s->SetRadius(radius);
        s->pblock->SetValue(SPHERE_SMOOTH, 0, smooth);
        source.CreateNode(s, name);
    };
    sphere("A", 1.0f, 1);
    sphere("B", 1.0f, 1);
    sphere("Flat", 1.0f, 0);
    sphere("Big", 2.0f, 1);
    gltf::Document doc;
    ASSERT_TRUE(gltf::SceneToDocument(source, doc).ok());
    std::map<std::string, int> meshOf;
    for (const auto& n : doc.nodes)
        meshOf[n.name] = n.mesh;
    EXPECT_EQ(meshOf["A"], meshOf["B"]);
    EXPECT_EQ(std::set<int>({meshOf["A"], meshOf["Flat"], meshOf["Big"]}).size(), 3u);
    // Flat: every corner of a face has its face's normal, so more glTF
    // vertices than the smooth sphere's one a host vertex.
    auto vertices = [&](int mesh) {
        const auto& p = doc.meshes.at(std::size_t(mesh)).primitives.at(0);
        return doc.accessors.at(std::size_t(p.attributes.at("POSITION"))).count;
    };
    EXPECT_GT(vertices(meshOf["Flat"]), vertices(meshOf["A"]));
    Scene back;
    ASSERT_TRUE(gltf::DocumentToScene(doc, back, "test").ok());
    for (const auto& [name, radius] : {std::pair{"B", 1.0f}, std::pair{"Big", 2.0f}}) {
        auto* s = dynamic_cast<SphereObject*>(back.FindNode(name)->GetObjectRef());
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->GetRadius(0), radius) << name;
    }
}

// Spheres of one segment count and smoothing share their render normals
// across radii: each sphere's normals are its own but for rounding, and a
// sphere so small or large that its normals' arithmetic under- or
// overflows takes none of another's.
TEST(GltfRoundTrip, SpheresOfOtherRadiiHaveTheirOwnNormals) {
    Scene source;
    const std::pair<const char*, float> spheres[] = {
        {"Small", 0.5f}, {"Large", 1.7f}, {"Point", 0.0f}, {"Vast", 1e12f}};
    for (const auto& [name, radius] : spheres) {
        auto* s = new SphereObject();
        s->SetRadius(radius);
        source.CreateNode(s, name);
    }
    gltf::Document doc;
    ASSERT_TRUE(gltf::SceneToDocument(source, doc).ok());
    auto normalsOf = [](const gltf::Document& d, int mesh) {
        const auto& p = d.meshes.at(std::size_t(mesh)).primitives.at(0);
        return d.accessors.at(std::size_t(p.attributes.at("NORMAL"))).floats;
    };
    for (const auto& [name, radius] : spheres) {
        SCOPED_TRACE(name);
        int mesh = -1;
        for (const auto& n : doc.nodes)
            if (n.name == name)
                mesh = n.mesh;
        ASSERT_GE(mesh, 0);
        // The same sphere's mesh converted alone.
        Mesh alone;
        BuildSphereMesh(alone, radius, 32, TRUE); // the default segments, smoothed
        gltf::Document own;
        std::vector<gltf::Primitive> prims;
        gltf::MeshToPrimitives(
            alone, own, [](MtlID) { return -1; }, nullptr, prims);
        own.meshes.push_back({"alone", prims, {}});
        const std::vector<float> got = normalsOf(doc, mesh), want = normalsOf(own, 0);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-6f) << "component " << i;
        if (std::string(name) == "Small")
            EXPECT_EQ(got, want); // the first of its shape: computed for it
    }
}
