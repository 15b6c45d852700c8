// A glTF made elsewhere (laid out as Blender's exporter writes it) reads
// into the scene an artist expects.
#include "session/SceneFiles.h"

#include "gltf/GltfDocument.h"
#include "gltf/GltfMapping.h"
#include "gltf/GltfScene.h"
#include "session/SceneCheck.h"

#include "host/Controller.h"
#include "host/INode.h"
#include "host/Material.h"
#include "host/Object.h"
#include "host/Scene.h"
#include "host/Skin.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

std::string Prop(INode* n, const char* key) {
    TSTR v;
    return n->GetUserPropString(TSTR(key), v) ? v.str() : std::string("<none>");
}

void ExpectNear(const Point3& a, const Point3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

} // namespace

TEST(GltfForeign, BlenderStyleSceneReadsAsAnArtistExpects) {
    Scene scene;
    auto r = app::LoadScene(FixturePath("gltf/blender_style.gltf"), scene);
    ASSERT_TRUE(r.ok()) << r.error;

    // Crate: a mesh with custom properties, two materials, welded corners.
    INode* crate = scene.FindNode("Crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(Prop(crate, "type"), "RIGD");
    EXPECT_EQ(Prop(crate, "tint"), "3");
    EXPECT_EQ(Prop(crate, "weight"), "0.5");
    ExpectNear(crate->GetLocalTM(0).GetTrans(), Point3(2.0f, 1.0f, 0.5f)); // Y-up (2, 0.5, -1)
    auto* tri = dynamic_cast<TriObject*>(crate->GetObjectRef());
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->mesh.getNumFaces(), 4);
    EXPECT_EQ(tri->mesh.getNumVerts(), 6);                    // the two quads share an edge
    ExpectNear(tri->mesh.verts[2], Point3(1.0f, 1.0f, 0.0f)); // the ground is the host's XY plane
    EXPECT_EQ(tri->mesh.faces[0].matID, 0);
    EXPECT_EQ(tri->mesh.faces[3].matID, 1);
    ASSERT_TRUE(tri->mesh.GetSpecifiedNormals());
    ExpectNear(tri->mesh.GetSpecifiedNormals()->GetNormal(0, 0), Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(tri->mesh.getNumTVerts(), 4);                      // equal texture coordinates are one texture vertex
    ExpectNear(tri->mesh.getTVert(0), Point3(0.0f, 0.0f, 0.0f)); // v flipped: glTF (0, 1)
    auto* multi = dynamic_cast<MultiMtl*>(crate->GetMtl());
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->NumSubMtls(), 2);
    auto* wood = dynamic_cast<StdMat2*>(multi->GetSubMtl(0));
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood->GetName().str(), "Wood");
    EXPECT_TRUE(wood->GetTwoSided());
    auto* bitmap = dynamic_cast<BitmapTex*>(wood->GetSubTexmap(ID_DI));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_STREQ(bitmap->GetMapName(), "wood.png");
    auto* metal = dynamic_cast<StdMat2*>(multi->GetSubMtl(1));
    ASSERT_NE(metal, nullptr);
    EXPECT_FLOAT_EQ(metal->GetDiffuse(0, FALSE).r, 0.8f);
    EXPECT_NEAR(metal->GetShininess(0, FALSE), 0.7f, 1e-6f);

    // Empties are point helpers, with their properties and hierarchy.
    INode* hook = scene.FindNode("Hook");
    ASSERT_NE(hook, nullptr);
    EXPECT_NE(dynamic_cast<PointHelpObject*>(hook->GetObjectRef()), nullptr);
    EXPECT_EQ(Prop(hook, "role"), "hook");
    ASSERT_EQ(hook->NumberOfChildren(), 1);
    EXPECT_STREQ(hook->GetChildNode(0)->GetName(), "Hook.001");
    ExpectNear(hook->GetChildNode(0)->GetNodeTM(0).GetTrans(), Point3(0.0f, 0.0f, 1.75f));

    // The armature: joints are bones, the skinned mesh has a Skin modifier
    // bound to them with the file's weights and bind places.
    INode* rootBone = scene.FindNode("Root");
    INode* arm = scene.FindNode("Arm");
    INode* body = scene.FindNode("Body");
    ASSERT_TRUE(rootBone && arm && body);
    EXPECT_NE(dynamic_cast<BoneObject*>(rootBone->GetObjectRef()), nullptr);
    EXPECT_NE(dynamic_cast<BoneObject*>(arm->GetObjectRef()), nullptr);
    EXPECT_NE(dynamic_cast<PointHelpObject*>(scene.FindNode("Armature")->GetObjectRef()), nullptr);
    auto* derived = dynamic_cast<IDerivedObject*>(body->GetObjectRef());
    ASSERT_NE(derived, nullptr);
    ASSERT_EQ(derived->NumModifiers(), 1);
    auto* skin = dynamic_cast<SkinModifier*>(derived->GetModifier(0));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetNumBones(), 2);
    EXPECT_EQ(skin->GetBone(0), rootBone);
    EXPECT_EQ(skin->GetBone(1), arm);
    Matrix3 bind;
    ASSERT_TRUE(skin->GetBoneInitTM(arm, bind));
    ExpectNear(bind.GetTrans(), Point3(0.0f, 0.0f, 1.0f)); // the arm's bind place: 1 up
    ISkinContextData* ctx = skin->GetContextInterface(body);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->GetNumPoints(), 6);
    struct Expect {
        int vertex;
        std::vector<std::pair<int, float>> weights;
    };
    for (const Expect& e : std::vector<Expect>{{0, {{0, 1.0f}}}, {2, {{0, 0.5f}, {1, 0.5f}}}, {5, {{1, 1.0f}}}}) {
        SCOPED_TRACE(e.vertex);
        ASSERT_EQ(ctx->GetNumAssignedBones(e.vertex), int(e.weights.size()));
        for (std::size_t k = 0; k < e.weights.size(); ++k) {
            EXPECT_EQ(ctx->GetAssignedBone(e.vertex, int(k)), e.weights[k].first);
            EXPECT_FLOAT_EQ(ctx->GetBoneWeight(e.vertex, int(k)), e.weights[k].second);
        }
    }

    // The action: keys on the bones' controllers, the range from the keys.
    auto* armPrs = dynamic_cast<PRSControl*>(arm->GetTMController());
    ASSERT_NE(armPrs, nullptr);
    ASSERT_EQ(armPrs->GetRotationController()->NumKeys(), 2);
    EXPECT_EQ(armPrs->GetRotationController()->GetKeyTime(1), 4800);
    // Halfway through, Root has moved half of 0.5 up.
    ExpectNear(rootBone->GetLocalTM(2400).GetTrans(), Point3(0.0f, 0.0f, 0.25f));
    EXPECT_EQ(scene.GetAnimRange(), Interval(0, 4800));
    // At the end the arm has turned 90 degrees about glTF z (the host's -y):
    // its x axis, turned to glTF +y, is the host's up.
    ExpectNear(arm->GetLocalTM(4800).GetRow(0), Point3(0.0f, 0.0f, 1.0f));
    ExpectNear(arm->GetLocalTM(4800).GetRow(2), Point3(-1.0f, 0.0f, 0.0f));
}

// A material an editor draws cut out (Blender's Alpha Clip: MASK) or
// see-through (BLEND) tags its node for the game, unless the node has a
// transparency tag of its own; walk meshes are left as they are. `check`
// warns only where a tag of the node's own disagrees.
TEST(GltfForeign, AlphaModesTagNodesWithoutTransparencyTagsOfTheirOwn) {
    gltf::Document base;
    ASSERT_TRUE(gltf::ReadGltfDocument(FixturePath("gltf/blender_style.gltf"), base).ok());
    const auto crate = std::find_if(base.nodes.begin(), base.nodes.end(), [](auto& n) { return n.name == "Crate"; });
    ASSERT_NE(crate, base.nodes.end());
    const std::size_t index = std::size_t(crate - base.nodes.begin());
    const struct {
        const char* alphaMode;
        const char* tag; // a tag of the node's own, set to `value`
        const char* value;
        const char* name; // the node's name
        const char* trans;
        const char* alphablend;
        bool warned;
    } cases[] = {
        {"MASK", nullptr, nullptr, "Crate", "1", "<none>", false},
        {"BLEND", nullptr, nullptr, "Crate", "<none>", "1", false},
        {"OPAQUE", nullptr, nullptr, "Crate", "<none>", "<none>", false},
        {"MASK", "trans", "0", "Crate", "0", "<none>", true},
        {"MASK", "TRANS", "0", "Crate", "0", "<none>", true},
        {"MASK", "UIFlag", "None", "Crate", "<none>", "<none>", true},
        {"BLEND", "addblend", "1", "Crate", "<none>", "<none>", false},
        {"MASK", nullptr, nullptr, "Crate_W", "<none>", "<none>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.alphaMode) + " " + (c.tag ? c.tag : "-") + " " + c.name);
        gltf::Document doc = base;
        gltf::Node& node = doc.nodes[index];
        node.name = c.name;
        if (c.tag)
            node.extras[c.tag] = std::string(c.value) == "None" ? gltf::Json(c.value) : gltf::Json(std::atoi(c.value));
        doc.materials[std::size_t(doc.meshes[std::size_t(node.mesh)].primitives[0].material)].alphaMode = c.alphaMode;
        Scene scene;
        ASSERT_TRUE(gltf::DocumentToScene(doc, scene, "test").ok());
        INode* n = scene.FindNode(c.name);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(Prop(n, "trans"), c.trans);
        EXPECT_EQ(Prop(n, "alphablend"), c.alphablend);
        bool warned = false;
        for (const auto& f : app::CheckScene(doc, nullptr, false))
            warned = warned || f.problem.find("draws it opaque") != std::string::npos;
        EXPECT_EQ(warned, c.warned);
    }
}

// A scene we wrote comes back from an editor: a material whose alpha mode
// differs from the one recorded as written was changed there (Blender's
// Alpha Clip on a model from the game, whose nodes always say trans and
// alphablend), so the mode sets its node's tags; leaving MASK or BLEND
// clears them unless another material of the node still has the mode, and
// a material made there tags as a changed one. A material as written leaves
// the tags alone (an edit of the tag wins), and `check` still warns where
// they disagree.
TEST(GltfForeign, AlphaModeChangedInAnEditorRetagsTheNode) {
    gltf::Document base;
    ASSERT_TRUE(gltf::ReadGltfDocument(FixturePath("gltf/blender_style.gltf"), base).ok());
    const auto crate = std::find_if(base.nodes.begin(), base.nodes.end(), [](auto& n) { return n.name == "Crate"; });
    ASSERT_NE(crate, base.nodes.end());
    const std::size_t index = std::size_t(crate - base.nodes.begin());
    const auto& primitives = base.meshes[std::size_t(crate->mesh)].primitives;
    ASSERT_EQ(primitives.size(), 2u);
    const std::size_t wood = std::size_t(primitives[0].material), metal = std::size_t(primitives[1].material);
    struct Mode {
        const char* written; // nullptr: no record
        const char* now;
    };
    const struct {
        Mode wood, metal;
        const char* name;
        int trans, alphablend; // the node's tags; -1: none
        const char* wantTrans;
        const char* wantBlend;
        bool warned;
    } cases[] = {
        {{"OPAQUE", "MASK"}, {"OPAQUE", "OPAQUE"}, "Crate", 0, 0, "1", "0", false},
        {{"OPAQUE", "BLEND"}, {"OPAQUE", "OPAQUE"}, "Crate", 0, 0, "0", "1", false},
        {{"MASK", "OPAQUE"}, {"OPAQUE", "OPAQUE"}, "Crate", 1, 0, "0", "0", false},
        {{"MASK", "BLEND"}, {"OPAQUE", "OPAQUE"}, "Crate", 1, 0, "0", "1", false},
        {{"BLEND", "OPAQUE"}, {"OPAQUE", "OPAQUE"}, "Crate", 0, 1, "0", "0", false},
        // Another material still cut out keeps trans.
        {{"MASK", "OPAQUE"}, {"MASK", "MASK"}, "Crate", 1, 0, "1", "0", false},
        // As written: the tags stay, also when they were edited.
        {{"MASK", "MASK"}, {"OPAQUE", "OPAQUE"}, "Crate", 0, 0, "0", "0", true},
        {{"OPAQUE", "OPAQUE"}, {"OPAQUE", "OPAQUE"}, "Crate", 1, 0, "1", "0", false},
        {{"BLEND", "BLEND"}, {"OPAQUE", "OPAQUE"}, "Crate", -1, -1, "<none>", "<none>", true},
        // A walk mesh's materials are see-through for viewers only.
        {{"OPAQUE", "MASK"}, {"OPAQUE", "OPAQUE"}, "Crate_W", 0, 0, "0", "0", false},
        // A material made in the editor among recorded ones tags as if changed.
        {{nullptr, "MASK"}, {"OPAQUE", "OPAQUE"}, "Crate", 0, 0, "1", "0", false},
        {{nullptr, "BLEND"}, {"MASK", "MASK"}, "Crate", 1, 0, "1", "1", false},
        // With no record at all, a node with tags of its own keeps them.
        {{nullptr, "MASK"}, {nullptr, "OPAQUE"}, "Crate", 0, 0, "0", "0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wood.written ? c.wood.written : "-") + ">" + c.wood.now + " " +
                     (c.metal.written ? c.metal.written : "-") + ">" + c.metal.now + " " + c.name + " " +
                     std::to_string(c.trans) + std::to_string(c.alphablend));
        gltf::Document doc = base;
        gltf::Node& node = doc.nodes[index];
        node.name = c.name;
        if (c.trans >= 0)
            node.extras["trans"] = c.trans;
        if (c.alphablend >= 0)
            node.extras["alphablend"] = c.alphablend;
        for (const auto& [m, mode] : {std::pair{wood, c.wood}, std::pair{metal, c.metal}}) {
            doc.materials[m].alphaMode = mode.now;
            if (mode.written) {
                doc.materials[m].extras[gltf::kWrittenAlphaModeKey] = mode.written;
                doc.sceneExtras[gltf::kWrittenAlphaModeKey] = 1;
            }
        }
        Scene scene;
        ASSERT_TRUE(gltf::DocumentToScene(doc, scene, "test").ok());
        INode* n = scene.FindNode(c.name);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(Prop(n, "trans"), c.wantTrans);
        EXPECT_EQ(Prop(n, "alphablend"), c.wantBlend);
        bool warned = false;
        for (const auto& f : app::CheckScene(doc, nullptr, false))
            warned = warned || (f.node.find("Crate") != std::string::npos &&
                                f.problem.find("draws it opaque") != std::string::npos);
        EXPECT_EQ(warned, c.warned);
    }
}

// An armature an artist moved: Blender writes the skinned mesh under the
// armature's node, its positions and inverse bind matrices with the move in
// them. glTF ignores the transform of the mesh's node, so the mesh is bound
// where the file puts it, moved once, not a second time by its parent.
TEST(GltfForeign, SkinnedMeshUnderAMovedArmatureIsBoundWhereTheFileSaysOnce) {
    gltf::Document doc;
    ASSERT_TRUE(gltf::ReadGltfDocument(FixturePath("gltf/blender_style.gltf"), doc).ok());
    const double move[3] = {3, 0, -2}; // glTF; the host's (3, 2, 0)
    int armature = -1, body = -1;
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        if (doc.nodes[i].name == "Armature")
            armature = int(i);
        if (doc.nodes[i].name == "Body")
            body = int(i);
    }
    ASSERT_TRUE(armature >= 0 && body >= 0);
    for (int c = 0; c < 3; ++c)
        doc.nodes[std::size_t(armature)].translation[std::size_t(c)] = move[c];
    // The joints' world moved by the armature: IBM' = IBM * T^-1 (column-major).
    gltf::Accessor& ibm = doc.accessors[std::size_t(doc.skins[0].inverseBindMatrices)];
    for (std::size_t k = 0; k < ibm.count; ++k)
        for (std::size_t r = 0; r < 3; ++r) {
            double t = 0;
            for (std::size_t c = 0; c < 3; ++c)
                t -= ibm.floats[k * 16 + c * 4 + r] * move[c];
            ibm.floats[k * 16 + 12 + r] += float(t);
        }
    for (const auto& p : doc.meshes[std::size_t(doc.nodes[std::size_t(body)].mesh)].primitives) {
        gltf::Accessor& pos = doc.accessors[std::size_t(p.attributes.at("POSITION"))];
        for (std::size_t v = 0; v < pos.count; ++v)
            for (std::size_t c = 0; c < 3; ++c)
                pos.floats[v * 3 + c] += float(move[c]);
    }
    ScratchDir dir;
    ASSERT_TRUE(gltf::WriteGltfDocument(doc, dir / "moved.glb", true).ok());

    Scene before, after;
    ASSERT_TRUE(app::LoadScene(FixturePath("gltf/blender_style.gltf"), before).ok());
    auto loaded = app::LoadScene(dir / "moved.glb", after);
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    // The bound shape of each vertex (mesh vertex through the skin's base
    // matrix) and the arm's bind place, moved by the armature's move once.
    const Point3 hostMove(3.0f, 2.0f, 0.0f);
    struct Bound {
        std::vector<Point3> vertices;
        Point3 arm;
    };
    auto bound = [](Scene& scene) {
        Bound out;
        INode* node = scene.FindNode("Body");
        auto* derived = node ? dynamic_cast<IDerivedObject*>(node->GetObjectRef()) : nullptr;
        auto* skin = derived ? dynamic_cast<SkinModifier*>(derived->GetModifier(0)) : nullptr;
        auto* tri = derived ? dynamic_cast<TriObject*>(derived->GetObjRef()) : nullptr;
        Matrix3 base, arm;
        if (!skin || !tri || !skin->GetSkinInitTM(node, base, true) || !skin->GetBoneInitTM(scene.FindNode("Arm"), arm))
            return out;
        for (int v = 0; v < tri->mesh.getNumVerts(); ++v)
            out.vertices.push_back(tri->mesh.verts[std::size_t(v)] * base);
        out.arm = arm.GetTrans();
        return out;
    };
    const Bound a = bound(before), b = bound(after);
    ASSERT_FALSE(a.vertices.empty());
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (std::size_t v = 0; v < a.vertices.size(); ++v) {
        SCOPED_TRACE(v);
        ExpectNear(b.vertices[v], a.vertices[v] + hostMove);
    }
    ExpectNear(b.arm, a.arm + hostMove);
}

// Other fixtures made elsewhere in the project read too.
TEST(GltfForeign, OtherHandWrittenScenesRead) {
    for (const auto& file : {SourceDir() / "examples" / "crate.gltf", FixturePath("export/blender_scene.gltf")}) {
        if (!std::filesystem::exists(file))
            continue;
        SCOPED_TRACE(file.string());
        Scene scene;
        auto r = app::LoadScene(file, scene);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_GT(scene.NodeCount(), 1);
    }
}

// A KHR_texture_transform on a base colour texture (what Blender writes for
// a mapping node) is applied to the texture coordinates of the faces that
// use the material: glTF uv' = offset + scale * uv, then the V flip.
TEST(GltfForeign, TextureTransformsMoveTheTextureCoordinates) {
    std::string text = ReadText(FixturePath("gltf/blender_style.gltf"));
    const std::string plain = "\"baseColorTexture\": {\n     \"index\": 0\n    }";
    const auto at = text.find(plain);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, plain.size(),
                 "\"baseColorTexture\": {\"index\": 0, \"extensions\": {\"KHR_texture_transform\": "
                 "{\"offset\": [0.25, 0.5], \"scale\": [2, 2]}}}");
    ScratchDir dir;
    WriteText(dir / "moved.gltf", text);
    std::filesystem::copy_file(FixturePath("gltf/wood.png"), dir / "wood.png");
    Scene before, after;
    ASSERT_TRUE(app::LoadScene(FixturePath("gltf/blender_style.gltf"), before).ok());
    auto loaded = app::LoadScene(dir / "moved.gltf", after);
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    auto* a = dynamic_cast<TriObject*>(before.FindNode("Crate")->GetObjectRef());
    auto* b = dynamic_cast<TriObject*>(after.FindNode("Crate")->GetObjectRef());
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->mesh.getNumFaces(), b->mesh.getNumFaces());
    int moved = 0;
    for (int f = 0; f < a->mesh.getNumFaces(); ++f)
        for (int c = 0; c < 3; ++c) {
            const Point3 u = a->mesh.getTVert(int(a->mesh.tvFace(f).t[c]));
            const Point3 w = b->mesh.getTVert(int(b->mesh.tvFace(f).t[c]));
            if (a->mesh.faces[std::size_t(f)].matID != 0) {
                ExpectNear(w, u); // the other material's faces stay
                continue;
            }
            ++moved;
            // host v = 1 - glTF v
            ExpectNear(w, Point3(0.25f + 2.0f * u.x, 1.0f - (0.5f + 2.0f * (1.0f - u.y)), 0.0f));
        }
    EXPECT_GT(moved, 0);
}

// A file from an editor holds the normals and tangents it rounded: at one
// position, values within 5e-4 become the first of them, so the corners weld
// again on export; values further apart, and every value in a file of our
// own, stay as they are.
TEST(GltfForeign, EditorRoundingAtOnePositionIsReadAsOneValue) {
    using namespace tarnwick::gltf;
    auto build = [](const std::string& generator) {
        Document d;
        d.generator = generator;
        // Two triangles over the same three positions, as four glTF vertices
        // each: their normals (and tangents) differ by 1e-4 at vertex 0, by
        // 0.01 at vertex 1.
        const float n1 = 0.0001f, n2 = 0.01f;
        d.addAccessor({kFloat, 3, 6, false, {0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
        d.addAccessor({kFloat, 3, 6, false, {0, 1, 0, 0, 1, 0, 0, 1, 0, n1, 1, 0, n2, 1, 0, 0, 1, 0}});
        d.addAccessor(
            {kFloat, 4, 6, false, {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, n1, 0, 1, 1, n2, 0, 1, 1, 0, 0, 1}});
        d.addAccessor({kUnsignedInt, 1, 6, false, {}, {0, 1, 2, 3, 4, 5}});
        MeshEntry m;
        Primitive p;
        p.attributes = {{"POSITION", 0}, {"NORMAL", 1}, {"TANGENT", 2}};
        p.indices = 3;
        m.primitives.push_back(p);
        d.meshes.push_back(m);
        return d;
    };
    struct Case {
        const char* generator;
        int normals, tangents;
    } cases[] = {{"Khronos glTF Blender I/O v3.4.50", 2, 2}, {"Tarnwick 2.0.1.0", 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generator);
        const Document d = build(c.generator);
        ::Mesh mesh;
        std::string why;
        ASSERT_TRUE(MeshFromPrimitives(d, d.meshes[0], {0}, {}, mesh, nullptr, why)) << why;
        ASSERT_EQ(mesh.getNumVerts(), 3);
        ASSERT_NE(mesh.GetSpecifiedNormals(), nullptr);
        EXPECT_EQ(mesh.GetSpecifiedNormals()->GetNumNormals(), c.normals);
        EXPECT_EQ(mesh.getNumMapVerts(TANGENT_CHANNEL), c.tangents);
        EXPECT_EQ(mesh.getNumMapFaces(BINORMAL_CHANNEL), 2);
        // The binormal is normal x tangent (w = 1): host +z x +x = +y.
        const Point3 b = mesh.mapVerts(BINORMAL_CHANNEL)[0];
        EXPECT_NEAR(b.y, 1.0f, 1e-6f);
    }
}
