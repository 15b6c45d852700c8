// A scene holding every kind of thing the host models survives a write and
// a read, as .gltf and as .glb, and every file written passes the Khronos
// glTF validator.
#include "app/lib/GltfMapping.h"
#include "app/lib/GltfScene.h"
#include "app/lib/SceneFiles.h"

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

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// A mesh with everything a mesh holds: two material ids, smoothing groups,
// hidden edges and a hidden face, texture vertices, vertex colours and
// alpha, a third map channel, specified normals (some explicit),
// selections and display flags.
void FillMesh(Mesh& m)
{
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

Mtl* CrateMaterial()
{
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
void Animate(INode* n, bool euler)
{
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

}  // namespace

// The scene: a crate (mesh, multi-material, user properties, display
// flags, object offset) with a hook point under it, a sphere, a bone chain
// with keys and note tracks, and a mesh skinned to the bones.
void BuildScene(Scene& scene)
{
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
            continue;  // a vertex without weights
        ctx->points[v] = {{0, 0.25f + 0.01f * float(v)}, {1, 0.75f}};
    }
    ctx->points[0] = {{0, 0.5f}, {1, 0.2f}, {0, 0.1f}, {1, 0.1f}, {0, 0.1f}};  // more than four
    scene.SetAnimRange(Interval(-160, 1600));
}

namespace {

std::string Join(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

// A DDS header, so that the validator can open the textures the scene names.
void WriteDds(const std::filesystem::path& file)
{
    std::vector<unsigned char> bytes(128 + 8, 0);
    const char magic[] = "DDS ";
    std::copy(magic, magic + 4, bytes.begin());
    bytes[4] = 124;
    WriteAll(file, bytes);
}

}  // namespace

TEST(GltfRoundTrip, EveryKindOfThingSurvivesBothForms)
{
    Scene source;
    BuildScene(source);
    ScratchDir dir;
    for (const char* name : {"scene.gltf", "scene.glb"}) {
        SCOPED_TRACE(name);
        const auto file = dir / name;
        auto saved = app::SaveScene(source, file);
        ASSERT_TRUE(saved.ok()) << saved.error;
        Scene back;
        auto loaded = app::LoadScene(file, back);
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        EXPECT_TRUE(loaded.warnings.empty()) << Join(loaded.warnings);
        const auto differences = CompareScenes(source, back);
        EXPECT_TRUE(differences.empty()) << Join(differences);
        EXPECT_EQ(back.FilePath(), file.string());
        // The comparison sees a change the file would have lost.
        INode* crate = back.FindNode("Crate");
        ASSERT_NE(crate, nullptr);
        auto* tri = dynamic_cast<TriObject*>(crate->GetObjectRef());
        ASSERT_NE(tri, nullptr);
        tri->mesh.faces[3].smGroup ^= 4;
        EXPECT_FALSE(CompareScenes(source, back).empty());
    }
}

TEST(GltfRoundTrip, ViewersSeeTheSceneInGltfTerms)
{
    Scene source;
    BuildScene(source);
    gltf::Document doc;
    ASSERT_TRUE(gltf::SceneToDocument(source, doc).ok());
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
    ASSERT_GE(ball.mesh, 0);  // a sphere is drawn as its mesh
    // User properties are node extras; numbers stay numbers.
    const gltf::Node& crate = node("Crate");
    EXPECT_EQ(crate.extras["type"], "RIGD");
    EXPECT_EQ(crate.extras["Flags"], 3);
    EXPECT_EQ(crate.extras["name"], "the crate");
    // The crate's object offset: a child holds its mesh.
    ASSERT_EQ(crate.mesh, -1);
    const gltf::Node& holder = node("Crate.object");
    ASSERT_GE(holder.mesh, 0);
    const auto& prims = doc.meshes[std::size_t(holder.mesh)].primitives;
    ASSERT_EQ(prims.size(), 2u);  // one per material id
    for (const auto& p : prims) {
        for (const char* a : {"POSITION", "NORMAL", "TEXCOORD_0", "COLOR_0"})
            EXPECT_TRUE(p.attributes.count(a)) << a;
        EXPECT_GE(p.material, 0);
    }
    // Materials: a faithful look, the game's texture name with the DDS extension.
    const auto& wood = doc.materials[std::size_t(prims[0].material)];
    EXPECT_EQ(wood.name, "wood");
    EXPECT_FLOAT_EQ(float(wood.baseColorFactor[3]), 0.75f);
    EXPECT_EQ(wood.alphaMode, "BLEND");
    EXPECT_TRUE(wood.doubleSided);
    ASSERT_GE(wood.baseColorTexture.index, 0);
    const auto& tex = doc.textures[std::size_t(wood.baseColorTexture.index)];
    ASSERT_GE(tex.ddsSource, 0);
    EXPECT_EQ(doc.images[std::size_t(tex.ddsSource)].uri, "c_crate.dds");
    EXPECT_EQ(std::count(doc.extensionsUsed.begin(), doc.extensionsUsed.end(), "MSFT_texture_dds"), 1);
    const auto& metal = doc.materials[std::size_t(prims[1].material)];
    ASSERT_GE(metal.normalTexture.index, 0);
    EXPECT_EQ(doc.images[std::size_t(doc.textures[std::size_t(metal.normalTexture.index)].ddsSource)].uri,
              "c_crate_n.dds");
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
    // Keyed controllers: one animation with translation, rotation and scale
    // channels for each animated node.
    ASSERT_EQ(doc.animations.size(), 1u);
    EXPECT_EQ(doc.animations[0].channels.size(), 6u);
}

// A matrix goes to glTF axes and back exactly, and TRS decomposition gives
// back the matrix it came from.
TEST(GltfRoundTrip, AxesAndTransformsConvertExactly)
{
    const Matrix3 m(Point3(0.1f, 0.2f, 0.3f), Point3(-0.4f, 0.5f, 0.6f), Point3(0.7f, -0.8f, 0.9f),
                    Point3(1.5f, -2.5f, 3.5f));
    EXPECT_EQ(gltf::MatrixFromGltf(gltf::MatrixToGltf(m)), m);
    const Point3 p(1.25f, -3.5f, 7.0f);
    EXPECT_EQ(gltf::FromGltf(gltf::ToGltf(p)), p);
    EXPECT_EQ(gltf::ToGltf(Point3(0.0f, 0.0f, 1.0f)), Point3(0.0f, 1.0f, 0.0f));  // host up is glTF up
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

TEST(GltfRoundTrip, WrittenFilesPassTheValidator)
{
    if (RunCommand("command -v node >/dev/null") != 0)
        GTEST_SKIP() << "node is not installed";
    Scene source;
    BuildScene(source);
    ScratchDir dir;
    for (const char* name : {"scene.gltf", "scene.glb"})
        ASSERT_TRUE(app::SaveScene(source, dir / name).ok());
    WriteDds(dir / "c_crate.dds");
    WriteDds(dir / "c_crate_n.dds");
    // CI keeps the files to validate them once more with everything else
    // the program writes.
    if (const char* keep = std::getenv("TARNWICK_GLTF_OUT"); keep && *keep)
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::copy_file(entry.path(), std::filesystem::path(keep) / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    std::string out, err;
    const int status = RunCommand(std::string(TARNWICK_VALIDATOR) + " " + dir.path().string(), &out, &err);
    EXPECT_EQ(status, 0) << out << err;
    EXPECT_NE(out.find("2 files validated, 0 with errors"), std::string::npos) << out << err;
}
