// The exporter on scenes built through the host: which node becomes which
// packet, welding, mirroring, material groups, limits, transforms.
#include "ExportTestSupport.h"

#include "export/MeshExport.h"
#include "format/NodeTags.h"
#include "host/INode.h"

#include <cmath>
#include <limits>

using namespace tarnwick::test;

namespace {

using SceneExport = ExportTest;

// Runs the exporter on scenes of a few nodes and checks what reaches the packets: the packet type
// chosen for a node, how vertices are welded and numbered, how faces are grouped, and what
// transforms and texture mapping do to the values. The fixture's scene and parameters are shared
// by the runs inside a test; options persist through scene.Reset(), so tests set them once and
// rebuild only the nodes. Packets come back in scene order, apart from collision spheres at the
// end, and are checked by index. ExportFailure stands in for Export where the run has to be
// refused.
TEST_F(SceneExport, ClassificationByClassPatternAndTags) {
    struct Case {
        const char* name;
        enum { MeshNode, Helper, Sphere, Box } kind;
        const char* expected;       // packet type, or "" for none
        const char* role = nullptr; // the "type" tag, when the node has one
    };
    // Patterns ignore case and must fit the whole name: "Door_C2_old" is a plain mesh. A role
    // counts only for the right kind of node, so "hair" on a mesh still gives RIGD and "rigd" on a
    // helper gives nothing.
    const Case cases[] = {
        {"Door_C2", Case::MeshNode, "COL2"},
        {"door_c2", Case::MeshNode, "COL2"},
        {"Door_C2_old", Case::MeshNode, "RIGD"},
        {"Wall_C3", Case::MeshNode, "COL3"},
        {"Floor_W", Case::MeshNode, "WALK"},
        {"HP_Hand_R", Case::Helper, "HOOK"},
        {"Head_Hair01", Case::Helper, "HAIR"},
        {"Head_Helm01", Case::Helper, "HELM"},
        {"Dummy", Case::Helper, ""},
        {"COLS_head", Case::Sphere, "COLS"},
        {"COLS_box", Case::Box, "RIGD"},
        {"Ball", Case::Sphere, "RIGD"}, // a sphere not matching the pattern is a mesh
        // The tagged role decides only where the name fits no pattern.
        {"Box01", Case::MeshNode, "COL2", "COL2"},
        {"COL00", Case::MeshNode, "COL3", "col3"},
        {"Ground", Case::MeshNode, "WALK", "walk"},
        {"Door_C2", Case::MeshNode, "COL2", "walk"},
        {"Plank", Case::MeshNode, "RIGD", "hair"},
        {"S09", Case::Helper, "HAIR", "HAIR"},
        {"Visor", Case::Helper, "HELM", "helm"},
        {"Hand", Case::Helper, "HOOK", "hook"},
        {"HP_Hand_L", Case::Helper, "HOOK", "hair"},
        {"Dummy", Case::Helper, "", "rigd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A clean scene for every row, as the test expects one packet at most.
        scene.Reset();
        INode* node = nullptr;
        switch (c.kind) {
        case Case::MeshNode:
            node = AddMesh(c.name, QuadMesh());
            break;
        case Case::Box:
            node = AddMesh(c.name, CubeMesh(true));
            break;
        case Case::Helper:
            node = AddPointHelper(c.name);
            break;
        case Case::Sphere:
            node = AddSphere(c.name, 0.5f);
            break;
        }
        // The index keeps the matching sphere in its COLS packet; for the other nodes it must not
        // change the type.
        node->SetUserPropInt(NWN2::Tags::GR2Index, 1);
        if (c.role)
            node->SetUserPropString(NWN2::Tags::Type, c.role);
        ExportedModel file = Export();
        const std::vector<std::string> types = PacketTypes(file);
        if (*c.expected == '\0') {
            EXPECT_TRUE(types.empty());
        } else {
            ASSERT_EQ(types.size(), 1u);
            EXPECT_EQ(types[0], c.expected);
        }
    }
}

// A SKIN packet needs both the Skeleton tag and a skin modifier, and a name that fits a pattern
// goes before both: Floor_W has the two and still becomes WALK.
TEST_F(SceneExport, SkinRoutingNeedsSkeletonTagAndSkinModifier) {
    INode* bone = AddPointHelper("Bone");
    INode* walk = AddSkinned("Floor_W", QuadMesh(), {bone}, nullptr);
    walk->SetUserPropString(NWN2::Tags::Skeleton, "c_human_skel");
    INode* noSkeletonTag = AddSkinned("Body1", QuadMesh(), {bone}, nullptr);
    // SkelFile alone does not make a skin, although it supplies the skeleton's name once there is
    // one.
    noSkeletonTag->SetUserPropString(NWN2::Tags::SkelFile, "c_human_skel");
    INode* noModifier = AddMesh("Body2", QuadMesh());
    noModifier->SetUserPropString(NWN2::Tags::Skeleton, "c_human_skel");
    INode* skinned = AddSkinned("Body3", QuadMesh(), {bone}, nullptr);
    skinned->SetUserPropString(NWN2::Tags::Skeleton, "x");

    ExportedModel file = Export();
    EXPECT_EQ(PacketTypes(file), (std::vector<std::string>{"WALK", "RIGD", "RIGD", "SKIN"}));
}

TEST_F(SceneExport, LoneStarPatternTakesEveryMeshButMatchingSpheres) {
    // The star overrides even the walk pattern, so Floor_W becomes COL2; only the sphere matching
    // the COLS pattern escapes it.
    Params()->SetValue(ExportParam::col2Match, 0, "*");
    AddMesh("Chair", QuadMesh());
    AddMesh("Floor_W", QuadMesh());
    AddSphere("COLS_a", 1.0f)->SetUserPropInt(NWN2::Tags::GR2Index, 3);
    AddSphere("Ball", 1.0f);
    ExportedModel file = Export();
    EXPECT_EQ(PacketTypes(file), (std::vector<std::string>{"COL2", "COL2", "COL2", "COLS"}));
}

// Hiding and selection are decided node by node: skipping a parent does not skip its children.
TEST_F(SceneExport, HiddenAndSelectedNodes) {
    INode* hidden = AddMesh("Hidden", QuadMesh());
    hidden->Hide(TRUE);
    INode* child = AddMesh("Child", QuadMesh(), hidden);
    AddMesh("Other", QuadMesh());

    auto names = [](NWN2::MDBFile& f) {
        std::vector<std::string> out;
        for (auto* p : PacketsOf<NWN2::RIGD>(f, "RIGD"))
            out.emplace_back(p->Name);
        return out;
    };
    {
        ExportedModel f = Export();
        EXPECT_EQ(names(f), (std::vector<std::string>{"Hidden", "Child", "Other"}));
    }
    // This option stays off for the rest of the test, so the last run also shows that selecting a
    // hidden node outweighs it.
    Params()->SetValue(ExportParam::exportHidden, 0, 0);
    {
        ExportedModel f = Export();
        EXPECT_EQ(names(f), (std::vector<std::string>{"Child", "Other"}));
    }
    // Only the selection: an unselected parent does not hold back its
    // selected child, and a hidden selected node is exported anyway.
    scene.Select(child, true);
    {
        ExportedModel f = Export(SCENE_EXPORT_SELECTED);
        EXPECT_EQ(names(f), (std::vector<std::string>{"Child"}));
    }
    // Passing false adds to the selection, where true replaced it. The result is in scene order,
    // parent first, and not in the order of selecting.
    scene.Select(hidden, false);
    {
        ExportedModel f = Export(SCENE_EXPORT_SELECTED);
        EXPECT_EQ(names(f), (std::vector<std::string>{"Hidden", "Child"}));
    }
}

// A corner becomes a new vertex only if some attribute differs. With separate sides each of the 6
// sides needs its own 4 vertices, 24 in all; with shared attributes the 8 corners are enough.
TEST_F(SceneExport, WeldingSplitsOnlyWhereCornersDiffer) {
    AddMesh("PerSide", CubeMesh(true));
    AddMesh("Smooth", CubeMesh(false));
    ExportedModel file = Export();
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 2u);
    EXPECT_EQ(rigid[0]->Verts.size(), 24u);
    EXPECT_EQ(rigid[0]->Faces.size(), 12u);
    EXPECT_EQ(rigid[1]->Verts.size(), 8u);
    EXPECT_EQ(rigid[1]->Faces.size(), 12u);
}

TEST_F(SceneExport, MirroringReversesEveryFace) {
    Mesh quad = QuadMesh();
    INode* plain = AddMesh("Plain", quad);
    INode* mirrored = AddMesh("Mirrored", quad);
    // A negative scale on one axis turns the triangles inside out, so the exporter has to reverse
    // their corner order to keep them facing the right way.
    mirrored->SetNodeTM(0, ScaleMatrix(Point3(-1, 1, 1)));
    (void)plain;
    ExportedModel file = Export();
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 2u);
    // Plain: corners in host order, vertices numbered by first use.
    EXPECT_EQ(rigid[0]->Faces[0].v[0], 0);
    EXPECT_EQ(rigid[0]->Faces[0].v[1], 1);
    EXPECT_EQ(rigid[0]->Faces[0].v[2], 2);
    // Mirrored: each face lists host corners 2, 1, 0, so host vertex 2 is
    // packet vertex 0.
    for (int f = 0; f < 2; ++f) {
        // Goes through the packet's own index, since reversal also changes the numbering of
        // vertices, which follows first use.
        const NWN2::Point3 first = rigid[1]->Verts[rigid[1]->Faces[f].v[0]].Position;
        const Point3 host = quad.getVert(static_cast<int>(quad.faces[f].v[2]));
        EXPECT_NEAR(first.x, -host.x, 1e-6) << "face " << f;
        EXPECT_NEAR(first.y, host.y, 1e-6) << "face " << f;
    }
    EXPECT_EQ(rigid[1]->Faces[0].v[0], 0);
    // The face normal of the packet's winding agrees with the vertex normals.
    const auto& v = rigid[1]->Verts;
    const auto& f0 = rigid[1]->Faces[0];
    const Point3 a(v[f0.v[0]].Position.x, v[f0.v[0]].Position.y, v[f0.v[0]].Position.z);
    const Point3 b(v[f0.v[1]].Position.x, v[f0.v[1]].Position.y, v[f0.v[1]].Position.z);
    const Point3 c(v[f0.v[2]].Position.x, v[f0.v[2]].Position.y, v[f0.v[2]].Position.z);
    const Point3 n = CrossProd(b - a, c - a);
    // The cross product gives the side the winding faces; a positive product of the z parts means
    // the normal points to that side too.
    EXPECT_GT(n.z * v[f0.v[0]].Normal.z, 0.0f);
}

// Faces are grouped by material id modulo the number of slots. Letters are added only when there
// is more than one group, and they follow the group number, not the order of faces.
TEST_F(SceneExport, MaterialIdGroupsAndLetters) {
    auto multi = [](int count) {
        MultiMtl* m = NewDefaultMultiMtl();
        m->SetNumSubMtls(count);
        for (int i = 0; i < count; ++i)
            m->SetSubMtl(i, NewDefaultStdMat());
        return m;
    };
    Mesh a = QuadMesh();
    a.faces[0].setMatID(2);
    a.faces[1].setMatID(5); // 5 % 3 = 2: the same group
    AddMesh("Same", a)->SetMtl(multi(3));
    Mesh b = QuadMesh();
    // Face 0 has the higher id on purpose: ChairA must still be the group of id 1.
    b.faces[0].setMatID(2);
    b.faces[1].setMatID(1);
    AddMesh("Chair", b)->SetMtl(multi(3));
    Mesh c = QuadMesh();
    c.faces[0].setMatID(7); // no material: everything is group 0
    AddMesh("Plain", c);

    ExportedModel file = Export();
    std::vector<std::string> names;
    for (auto* p : PacketsOf<NWN2::RIGD>(file, "RIGD"))
        names.emplace_back(p->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Same", "ChairA", "ChairB", "Plain"}));
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    EXPECT_EQ(rigid[0]->Faces.size(), 2u);
    EXPECT_EQ(rigid[1]->Faces.size(), 1u); // ID 1
    EXPECT_EQ(rigid[2]->Faces.size(), 1u); // ID 2
}

// A mesh of `count` distinct vertices: a strip of triangles whose texture
// coordinates differ at every vertex.
Mesh StripMesh(int count) {
    // Needs a count of at least 3 to give a face. Sharing one smoothing group keeps normals from
    // splitting vertices, so the packet gets exactly `count` of them.
    Mesh m;
    m.setNumVerts(count);
    m.setNumTVerts(count);
    for (int i = 0; i < count; ++i) {
        m.setVert(i, static_cast<float>(i / 2), static_cast<float>(i % 2), 0);
        // The index itself is the coordinate; a float holds whole numbers of this size exactly, so
        // no two vertices can weld.
        m.setTVert(i, static_cast<float>(i), 0, 0);
    }
    const int faces = count - 2;
    m.setNumFaces(faces);
    m.setNumTVFaces(faces);
    for (int f = 0; f < faces; ++f) {
        m.faces[f].setVerts(f, f + 1, f + 2);
        m.faces[f].setSmGroup(1);
        m.tvFace(f).setTVerts(f, f + 1, f + 2);
    }
    return m;
}

// Faces hold 16-bit indices. 65535 vertices use indices up to 65534 and pass; one more is refused
// with an error that names the mesh, and no model is written with indices that wrapped round.
TEST_F(SceneExport, VertexLimitIs65535PerPacket) {
    AddMesh("Big", StripMesh(65535));
    ExportedModel ok = Export();
    auto rigid = PacketsOf<NWN2::RIGD>(ok, "RIGD");
    ASSERT_EQ(rigid.size(), 1u);
    EXPECT_EQ(rigid[0]->Verts.size(), 65535u);

    scene.Reset();
    AddMesh("Bigger", StripMesh(65536));
    EXPECT_EQ(ExportFailure(), "Mesh 'Bigger' has more than 65535 vertices and cannot be exported.");

    // A walk mesh past what 16-bit faces address is refused the same way.
    scene.Reset();
    AddMesh("Huge_W", StripMesh(65536));
    EXPECT_EQ(ExportFailure(), "Mesh 'Huge_W' has more than 65535 vertices and cannot be exported.");
}

TEST_F(SceneExport, ScaleTransformAndTextureFlip) {
    // 50 percent scales the positions after the node's transform: the translation (4, 0, 2)
    // becomes (2, 0, 1).
    Params()->SetValue(ExportParam::scaleFactor, 0, 50.0f);
    INode* node = AddMesh("Moved", QuadMesh(2.0f));
    Matrix3 tm = RotateZMatrix(0.5f);
    tm.SetTrans(Point3(4, 0, 2));
    node->SetNodeTM(0, tm);
    ExportedModel file = Export();
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 1u);
    // Host vertex 0 is at the origin: it lands on the halved translation.
    EXPECT_FLOAT_EQ(rigid[0]->Verts[0].Position.x, 2.0f);
    EXPECT_FLOAT_EQ(rigid[0]->Verts[0].Position.z, 1.0f);
    for (const auto& v : rigid[0]->Verts) {
        // Normals take the rotation but not the scale, so their length must still be 1.
        const float length = std::sqrt(v.Normal.x * v.Normal.x + v.Normal.y * v.Normal.y + v.Normal.z * v.Normal.z);
        EXPECT_NEAR(length, 1.0f, 1e-6);
    }
    // flipUV is on by default: (u, v) -> (u, 1 - v).
    EXPECT_FLOAT_EQ(rigid[0]->Verts[1].UVW.x, 1.0f);
    EXPECT_FLOAT_EQ(rigid[0]->Verts[1].UVW.y, 1.0f);
    EXPECT_FLOAT_EQ(rigid[0]->Verts[2].UVW.y, 0.0f);
}

// Three ways to a texture coordinate: flip only, crop and flip together, and a mesh that has none.
TEST_F(SceneExport, TextureCoordinatesThroughCropAndFlip) {
    Mesh m = QuadMesh();
    // An uneven point shows the flip clearly: (0.25, 0.1) must become (0.25, 0.9), with u
    // untouched.
    m.setTVert(1, 0.25f, 0.1f, 0);
    StdMat2* plain = NewDefaultStdMat();
    AddMesh("Plain", m)->SetMtl(plain);

    Mesh cropped = QuadMesh();
    StdMat2* mat = NewDefaultStdMat();
    BitmapTex* bitmap = NewDefaultBitmapTex();
    bitmap->SetMapName("rock.dds");
    // The clip values act as offset (u, v) and size (w, h) of a window: the coordinate is
    // multiplied by the size and then moved by the offset.
    bitmap->pblock->SetValue(bmtex_clipu, 0, 0.5f);
    bitmap->pblock->SetValue(bmtex_clipv, 0, 0.25f);
    bitmap->pblock->SetValue(bmtex_clipw, 0, 0.5f);
    bitmap->pblock->SetValue(bmtex_cliph, 0, 0.5f);
    mat->SetSubTexmap(ID_DI, bitmap);
    AddMesh("Cropped", cropped)->SetMtl(mat);

    Mesh noUV = QuadMesh();
    // With no bitmap the offsets are 0 and the height is 1, so every vertex must get (0, 1).
    noUV.setNumTVerts(0);
    noUV.setNumTVFaces(0);
    AddMesh("NoUV", noUV);

    ExportedModel file = Export();
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 3u);
    EXPECT_FLOAT_EQ(rigid[0]->Verts[1].UVW.x, 0.25f);
    EXPECT_FLOAT_EQ(rigid[0]->Verts[1].UVW.y, 0.9f);
    // (1, 0) -> (0.5 * 1 + 0.5, 0.5 * (1 - 0) + 0.25) = (1.0, 0.75).
    EXPECT_FLOAT_EQ(rigid[1]->Verts[1].UVW.x, 1.0f);
    EXPECT_FLOAT_EQ(rigid[1]->Verts[1].UVW.y, 0.75f);
    EXPECT_EQ(std::string(rigid[1]->Mtl.DiffuseMap), "rock");
    // No texture coordinates: (offsetU, offsetV + height, 0) with the flip.
    for (const auto& v : rigid[2]->Verts) {
        EXPECT_EQ(v.UVW.x, 0.0f);
        EXPECT_EQ(v.UVW.y, 1.0f);
    }
}

// The method shows in two places: methods 0 to 2 give a tangent and binormal while 3 leaves both
// zero, and only 0 and 1 store -1 in UVW.z.
TEST_F(SceneExport, TangentMethodReachesThePackets) {
    // Set once before the loop, since scene.Reset() leaves the options alone. The expected signs
    // hold for unflipped coordinates.
    Params()->SetValue(ExportParam::flipUV, 0, 0);
    for (int method : {0, 1, 2, 3}) {
        SCOPED_TRACE(method);
        scene.Reset();
        Params()->SetValue(ExportParam::tangentSpace, 0, method);
        AddMesh("Quad", QuadMesh());
        ExportedModel file = Export();
        auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
        ASSERT_EQ(rigid.size(), 1u);
        for (const auto& v : rigid[0]->Verts) {
            EXPECT_FLOAT_EQ(v.Tangent.x, method == 3 ? 0.0f : -1.0f);
            EXPECT_FLOAT_EQ(v.Binormal.y, method == 3 ? 0.0f : 1.0f);
            EXPECT_EQ(v.UVW.z, method <= 1 ? -1.0f : 0.0f);
        }
    }
}

// Simple conversion copies vertices and faces one to one, with no welding, so indices can be
// compared directly with the host mesh.
TEST_F(SceneExport, SimpleConversionKeepsHostVerticesAndFaces) {
    Params()->SetValue(ExportParam::enableSimpleExport, 0, 1);
    // With separate sides the normal path gives 24 vertices for this cube; the 8 expected below
    // show that corners are not split here.
    Mesh cube = CubeMesh(true);
    cube.faces[3].setMatID(4);
    INode* node = AddMesh("Debug", cube);
    node->SetNodeTM(0, ScaleMatrix(Point3(-1, 1, 1))); // no reversal even so
    ExportedModel file = Export();
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 1u);
    EXPECT_EQ(rigid[0]->Verts.size(), 8u);
    ASSERT_EQ(rigid[0]->Faces.size(), 12u);
    for (int f = 0; f < 12; ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rigid[0]->Faces[f].v[k], cube.faces[f].v[k]);
}

} // namespace

namespace {

// Meshes a damaged scene file could give: faces naming vertices or texture
// vertices that do not exist, NaN positions, huge material ids. The export
// must neither crash nor read outside the mesh.
TEST_F(SceneExport, DamagedMeshesExportSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mesh m = QuadMesh();
    // TRUE keeps the two faces already there; two more are then filled in with bad data.
    m.setNumFaces(4, TRUE);
    m.faces[2].setVerts(0, 1, 400); // no vertex 400
    m.faces[3].setVerts(1, 2, 3);
    // The largest 16-bit id. The mesh has no material, so its faces still form one group and one
    // RIGD packet.
    m.faces[3].setMatID(65535);
    m.setNumTVFaces(4, TRUE);
    // Unlike a missing vertex, a missing texture vertex does not cost the face: face 3 is among
    // the 3 that remain.
    m.tvFace(3).setTVerts(0, 99, 2); // no texture vertex 99
    m.setVert(3, nan, 0, 0);
    for (const char* name : {"Broken", "Broken_C2", "Broken_W"})
        AddMesh(name, m);
    ExportedModel file = Export();
    ASSERT_EQ(PacketTypes(file), (std::vector<std::string>{"RIGD", "COL2", "WALK"}));
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    EXPECT_EQ(rigid[0]->Faces.size(), 3u); // the face naming vertex 400 is left out
    // An index must be below the vertex count of the packet itself, which has its own numbering,
    // and not that of the host mesh.
    for (const auto& f : rigid[0]->Faces)
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(f.v[k], rigid[0]->Verts.size());
    // The walk mesh keeps every face as the host has it.
    EXPECT_EQ(PacketsOf<NWN2::WALK>(file, "WALK")[0]->Faces.size(), 4u);
}

} // namespace
