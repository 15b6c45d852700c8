// The scene comparison finds every kind of difference, and none between
// two scenes built the same way.
#include "host/NoteTrack.h"
#include "host/SceneCompare.h"
#include "host/Scene.h"
#include "host/Skin.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A scene holding one of everything the host models.
void BuildRich(Scene& s) {
    INode* root = s.GetRootNode();
    // A textured mesh with specified normals, colours, alpha and selections.
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->mesh;
    // The counts 8 and 12 below are the box's corners and triangles. The loops index m.faces up to
    // 11 and use the corner numbers as texture and normal indices, so another shape here needs
    // other counts.
    BuildBoxMesh(m, 1, 2, 3);
    m.setNumTVerts(8);
    m.setNumTVFaces(12);
    for (int i = 0; i < 8; ++i)
        m.setTVert(i, 0.1f * i, 0.2f * i, 0);
    // Texture faces reuse the corner numbers of the mesh faces, so texture vertex i belongs to
    // mesh vertex i.
    for (int f = 0; f < 12; ++f)
        m.tvFace(f).setTVerts(m.faces[static_cast<std::size_t>(f)].v[0], m.faces[static_cast<std::size_t>(f)].v[1],
                              m.faces[static_cast<std::size_t>(f)].v[2]);
    // Channel 0 carries vertex colour and -2 vertex alpha, as the mutation table labels them. Both
    // get the same vertices and borrow the texture faces built above, so those must be filled
    // first.
    for (int mp : {0, -2}) {
        m.setMapSupport(mp);
        m.setNumMapVerts(mp, 8);
        for (int i = 0; i < 8; ++i)
            m.setMapVert(mp, i, Point3(0.5f, 0.25f, 0.125f * i));
        for (int f = 0; f < 12; ++f)
            m.mapFaces(mp)[f] = m.tvFace(f);
    }
    m.SpecifyNormals();
    MeshNormalSpec* ns = m.GetSpecifiedNormals();
    ns->SetNumNormals(8);
    for (int i = 0; i < 8; ++i)
        ns->Normal(i) = Point3(0, 0, 1);
    // Normal IDs equal vertex numbers, so changing normal 1 affects the face corners that use
    // vertex 1.
    for (int f = 0; f < 12; ++f)
        for (int c = 0; c < 3; ++c)
            ns->Face(f).SpecifyNormalID(c, static_cast<int>(m.faces[static_cast<std::size_t>(f)].v[c]));
    ns->SetAllExplicit();
    // Face 3 is the one the "face selection" mutation clears; without this it would have nothing
    // to change.
    m.faceSel.Set(3);
    m.SetDispFlag(DISP_SELFACES);
    // The middle edge starts hidden, which is what makes showing edge 1 of this face a difference
    // later.
    m.faces[2].setEdgeVisFlags(1, 0, 1);

    StdMat2* mat = NewDefaultStdMat();
    mat->SetName("Crate");
    mat->SetDiffuse(Color(0.8f, 0.7f, 0.6f), 0);
    mat->SetShininess(0.4f, 0);
    BitmapTex* tex = NewDefaultBitmapTex();
    tex->SetName("crate");
    tex->SetMapName("crate.dds");
    tex->pblock->SetValue(bmtex_clipu, 0, 0.5f);
    mat->SetSubTexmap(ID_DI, tex);
    // The bump slot holds a normal map that in turn holds the bitmap, so the comparison must
    // descend two levels to notice another file name.
    auto* nb = new NormalBumpMap();
    BitmapTex* ntex = NewDefaultBitmapTex();
    ntex->SetMapName("crate_n.dds");
    nb->SetSubTexmap(0, ntex);
    mat->SetSubTexmap(ID_BU, nb);

    INode* crate = s.CreateNode(tri, "Crate");
    crate->SetMtl(mat);
    crate->SetUserPropString("type", "RIGD");
    crate->SetNodeTM(0, TransMatrix(Point3(1, 2, 3)));

    // Bones with keys and a note track, and a skinned mesh.
    INode* bone = CreateBone(s, Point3(0, 0, 0), Point3(0, 0, 5), Point3(0, 1, 0));
    bone->SetName("Ribcage");
    bone->ShowBone(BONE_SHOW_ONLY);
    bone->BoneAsLine(1);
    bone->IgnoreExtents(TRUE);
    auto* rot = new QuatRotationControl();
    bone->GetTMController()->SetRotationController(rot);
    rot->SetNumKeys(2);
    IBezQuatKey qk;
    qk.time = 0;
    qk.flags = 0x1200;
    // No value is assigned to the first key, so it keeps the one IBezQuatKey starts with. The same
    // variable is reused for the second key, which therefore carries the flags 0x1200 too.
    rot->SetKey(0, &qk);
    qk.time = 160;
    qk.val = QuatZ(0.5f);
    rot->SetKey(1, &qk);
    NoteTrack* nt = NewDefaultNoteTrack();
    nt->AddNewKey(0, "start");
    bone->AddNoteTrack(nt);

    TriObject* body = CreateNewTriObject();
    BuildBoxMesh(body->mesh, 1, 1, 1);
    IDerivedObject* d = CreateDerivedObject(body);
    auto* skin = new SkinModifier();
    d->AddModifier(skin);
    INode* skinned = s.CreateNode(d, "Body");
    // The bone joins the skin before any weight names it.
    skin->AddBoneEx(bone, FALSE);
    skinned->EvalWorldState(0);
    for (int v = 0; v < 8; ++v) {
        Tab<INode*> b;
        Tab<float> w;
        b.Append(bone);
        // Weights run from 0.5 at vertex 0 to 0.85 at vertex 7. Vertex 3 gets 0.65, which the
        // "skin weight" mutation contrasts with 0.9.
        w.Append(0.5f + 0.05f * v);
        skin->AddWeights(skinned, v, b, w);
    }
    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetNumSubMtls(2);
    multi->SetSubMtlName(1, "Grass");
    skinned->SetMtl(multi);

    // Helpers.
    auto* helper = new PointHelpObject();
    helper->pblock->SetValue(pointobj_size, 0, 1.0f);
    INode* hook = s.CreateNode(helper, "HP_Hand_R");
    hook->SetRenderable(FALSE);
    // The hook hangs below the bone rather than the root, so the "hierarchy" mutation can move it
    // by attaching it to the root.
    bone->AttachChild(hook, 1);
    auto* sphere = new SphereObject();
    sphere->SetRadius(0.3f);
    INode* cols = s.CreateNode(sphere, "COLS00");
    cols->XRayMtl(TRUE);
    cols->SetUserPropInt("GR2Index", 5);
    root->GetChildNode(0);
    s.SetAnimRange(Interval(0, 16800));
}

// One deliberate change to a rich scene. The label identifies the entry when a check fails, and
// the function is run on the second scene of a pair.
struct Mutation {
    const char* what;
    const char* expect; // a word the difference must mention
    std::function<void(Scene&)> change;
};

// The callers use the result without a null check, so a name in the mutation table must match one
// given in BuildRich.
INode* Find(Scene& s, const char* name) { return s.FindNode(name); }
// The cast is unchecked and holds while the crate refers to its mesh object directly. A modifier
// on it would put a derived object in between, as on "Body".
TriObject* CrateMesh(Scene& s) { return static_cast<TriObject*>(Find(s, "Crate")->GetObjectRef()); }
// Goes through the derived object that "Body" refers to. The skin is its first modifier, so one
// added ahead of it would make this cast wrong.
SkinModifier* Skin(Scene& s) {
    return static_cast<SkinModifier*>(static_cast<IDerivedObject*>(Find(s, "Body")->GetObjectRef())->GetModifier(0));
}
} // namespace

TEST(HostSceneCompare, SameConstructionHasNoDifferences) {
    Scene a, b;
    BuildRich(a);
    BuildRich(b);
    // The two scenes hold different objects with equal contents, so this fails if the comparison
    // looks at addresses. Comparing with an empty list instead of calling empty() makes a failure
    // print the differences.
    EXPECT_EQ(CompareScenes(a, b), std::vector<std::string>{});
    EXPECT_EQ(CompareScenes(a, a), std::vector<std::string>{});
}

TEST(HostSceneCompare, EveryKindOfChangeIsFound) {
    // The entries rely on the names, indices and starting values set in BuildRich. A value changed
    // there to match one here would turn that mutation into no change at all.
    const Mutation mutations[] = {
        {"node name", "name", [](Scene& s) { Find(s, "COLS00")->SetName("COLS01"); }},
        {"user property", "user properties", [](Scene& s) { Find(s, "Crate")->SetUserPropString("type", "WALK"); }},
        {"transform", "local transform",
         [](Scene& s) { Find(s, "Crate")->SetNodeTM(0, TransMatrix(Point3(1, 2, 4))); }},
        {"hierarchy", "children", [](Scene& s) { s.GetRootNode()->AttachChild(Find(s, "HP_Hand_R"), 1); }},
        {"renderable", "renderable", [](Scene& s) { Find(s, "HP_Hand_R")->SetRenderable(TRUE); }},
        {"see-through", "see-through", [](Scene& s) { Find(s, "COLS00")->XRayMtl(FALSE); }},
        {"bone display", "bone display", [](Scene& s) { Find(s, "Ribcage")->ShowBone(BONE_SHOW); }},
        {"vertex colour display", "vertex-colour display", [](Scene& s) { Find(s, "Crate")->SetCVertMode(TRUE); }},
        {"vertex", "vertex 4", [](Scene& s) { CrateMesh(s)->mesh.verts[4].z += 0.001f; }},
        {"smoothing group", "smoothing groups", [](Scene& s) { CrateMesh(s)->mesh.faces[1].smGroup = 0; }},
        {"material id", "material id", [](Scene& s) { CrateMesh(s)->mesh.faces[1].matID = 7; }},
        {"edge visibility", "edge visibility", [](Scene& s) { CrateMesh(s)->mesh.faces[2].setEdgeVis(1, EDGE_VIS); }},
        {"texture vertex", "map channel 1", [](Scene& s) { CrateMesh(s)->mesh.setTVert(3, 9, 9, 9); }},
        {"vertex colour", "map channel 0", [](Scene& s) { CrateMesh(s)->mesh.setMapVert(0, 2, Point3(1, 1, 1)); }},
        {"vertex alpha", "map channel -2", [](Scene& s) { CrateMesh(s)->mesh.setMapVert(-2, 2, Point3(1, 1, 1)); }},
        {"specified normal", "specified normals",
         [](Scene& s) { CrateMesh(s)->mesh.GetSpecifiedNormals()->Normal(1) = Point3(1, 0, 0); }},
        {"face selection", "face selection", [](Scene& s) { CrateMesh(s)->mesh.faceSel.Clear(3); }},
        {"display flags", "display flags", [](Scene& s) { CrateMesh(s)->mesh.SetDispFlags(0); }},
        {"material colour", "diffuse", [](Scene& s) { Find(s, "Crate")->GetMtl()->SetDiffuse(Color(0, 0, 0), 0); }},
        {"bitmap file", "file",
         [](Scene& s) {
             static_cast<BitmapTex*>(Find(s, "Crate")->GetMtl()->GetSubTexmap(ID_DI))->SetMapName("x.dds");
         }},
        {"bitmap crop", "clipu",
         [](Scene& s) {
             // BuildRich sets this crop value to 0.5, so 0.25 differs while the file name stays
             // the same.
             static_cast<BitmapTex*>(Find(s, "Crate")->GetMtl()->GetSubTexmap(ID_DI))
                 ->pblock->SetValue(bmtex_clipu, 0, 0.25f);
         }},
        {"normal map", "file",
         [](Scene& s) {
             static_cast<BitmapTex*>(Find(s, "Crate")->GetMtl()->GetSubTexmap(ID_BU)->GetSubTexmap(0))
                 ->SetMapName("y.dds");
         }},
        {"multi slot name", "slot name",
         [](Scene& s) { static_cast<MultiMtl*>(Find(s, "Body")->GetMtl())->SetSubMtlName(1, "Dirt"); }},
        {"no material", "material class", [](Scene& s) { Find(s, "Crate")->SetMtl(nullptr); }},
        {"rotation key", "key 1",
         [](Scene& s) {
             auto* r =
                 static_cast<QuatRotationControl*>(Find(s, "Ribcage")->GetTMController()->GetRotationController());
             // Writes into the key array directly, leaving the key's time and flags alone, so the
             // rotation of key 1 is the one thing that changes.
             r->keys[1].val = QuatZ(0.6f);
         }},
        {"controller class", "controller class",
         [](Scene& s) { Find(s, "Ribcage")->GetTMController()->SetRotationController(new EulerXYZControl()); }},
        {"note track", "note", [](Scene& s) { Find(s, "Ribcage")->GetNoteTrack(0)->keys[0].note = "stop"; }},
        {"skin weight", "weight",
         [](Scene& s) {
             Tab<INode*> b;
             Tab<float> w;
             b.Append(Find(s, "Ribcage"));
             w.Append(0.9f);
             Skin(s)->AddWeights(Find(s, "Body"), 3, b, w);
         }},
        {"skin bone", "bones", [](Scene& s) { Skin(s)->AddBoneEx(Find(s, "Crate"), FALSE); }},
        {"sphere radius", "radius",
         [](Scene& s) { static_cast<SphereObject*>(Find(s, "COLS00")->GetObjectRef())->SetRadius(0.4f); }},
        {"helper parameter", "size",
         [](Scene& s) {
             static_cast<PointHelpObject*>(Find(s, "HP_Hand_R")->GetObjectRef())
                 ->pblock->SetValue(pointobj_size, 0, 2.0f);
         }},
        {"bone length", "length",
         [](Scene& s) {
             // The bone was created from (0,0,0) to (0,0,5), so its length goes from 5 to 2 while
             // its transform stays.
             static_cast<BoneObject*>(Find(s, "Ribcage")->GetObjectRef())->pblock->SetValue(boneobj_length, 0, 2.0f);
         }},
        {"object class", "object class", [](Scene& s) { Find(s, "COLS00")->SetObjectRef(CreateNewTriObject()); }},
        {"modifier removed", "modifiers",
         [](Scene& s) { static_cast<IDerivedObject*>(Find(s, "Body")->GetObjectRef())->DeleteModifier(0); }},
        {"animation range", "animation range", [](Scene& s) { s.SetAnimRange(Interval(0, 100)); }},
    };
    for (const Mutation& mu : mutations) {
        // Fresh scenes for each entry keep one mutation from hiding or causing the differences of
        // the next.
        Scene a, b;
        BuildRich(a);
        BuildRich(b);
        mu.change(b);
        auto diffs = CompareScenes(a, b);
        // Must stop the test here rather than carry on, because the message further down reads the
        // first element of the list.
        ASSERT_FALSE(diffs.empty()) << mu.what;
        bool mentioned = false;
        // One change may give several differences, so it is enough that one of them contains the
        // expected word.
        for (const auto& d : diffs)
            mentioned = mentioned || d.find(mu.expect) != std::string::npos;
        EXPECT_TRUE(mentioned) << mu.what << ": " << diffs.front();
    }
}

TEST(HostSceneCompare, ToleranceAndLimit) {
    Scene a, b;
    BuildRich(a);
    BuildRich(b);
    // Coordinates of this size are stored in float steps well below 1e-6, so the shift is not lost
    // to rounding. The default options must report it, while a tolerance of 1e-5, ten times the
    // shift, must not.
    CrateMesh(b)->mesh.verts[0].x += 1e-6f;
    EXPECT_FALSE(CompareScenes(a, b).empty());
    SceneCompareOptions loose;
    loose.tolerance = 1e-5f;
    EXPECT_TRUE(CompareScenes(a, b, loose).empty());
    // Moves all eight vertices by far more than any tolerance used here, giving more differences
    // than the limit of 3, so the list has to stop at exactly three.
    for (auto& v : CrateMesh(b)->mesh.verts)
        v.z += 1.0f;
    SceneCompareOptions few;
    few.maxDifferences = 3;
    EXPECT_EQ(CompareScenes(a, b, few).size(), 3u);
}
