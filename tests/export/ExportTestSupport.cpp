/*
 * Builds small scenes in memory and runs the exporter on them, so that tests can compare a known
 * mesh with the packets written for it. The mesh builders return plain geometry, and the Add
 * functions wrap it in an object and hang it on a node of the fixture's scene. A test first fills
 * the scene, then calls Export() to get the file read back, or ExportFailure() to get the error
 * text. Both runs write to the same path in the scratch folder. Exporter options outlive a single
 * test, so SetUp resets them before each one.
 */
#include "ExportTestSupport.h"

#include "export/ExportContext.h"
#include "host/INode.h"

namespace tarnwick::test {

// Both faces run counter-clockwise seen from above, so the square faces +z, and they share the
// diagonal from corner 0 to corner 2. Element counts are set before any element is written,
// because they size the arrays. The texture faces use the same indices as the geometry, which
// keeps the corners paired.
Mesh QuadMesh(float size, float z) {
    Mesh m;
    m.setNumVerts(4);
    m.setVert(0, 0, 0, z);
    m.setVert(1, size, 0, z);
    m.setVert(2, size, size, z);
    m.setVert(3, 0, size, z);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    m.setNumTVerts(4);
    m.setTVert(0, 0, 0, 0);
    m.setTVert(1, 1, 0, 0);
    m.setTVert(2, 1, 1, 0);
    m.setTVert(3, 0, 1, 0);
    m.setNumTVFaces(2);
    m.tvFace(0).setTVerts(0, 1, 2);
    m.tvFace(1).setTVerts(0, 2, 3);
    for (int f = 0; f < 2; ++f)
        m.faces[f].setSmGroup(1);
    return m;
}

// Both variants have the same 8 corners and 12 faces and differ in what may be shared. With
// perSide, corners split at each edge into 24 distinct vertices; without it, neighbouring sides
// agree on normals and texture coordinates.
Mesh CubeMesh(bool perSide) {
    Mesh m;
    m.setNumVerts(8);
    // The bits of the index are the coordinates: bit 0 is x, bit 1 is y and bit 2 is z. Corner 5
    // is binary 101, so it lies at (1, 0, 1).
    for (int i = 0; i < 8; ++i)
        m.setVert(i, (i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 1.0f : 0.0f);
    // Each side as four corners counter-clockwise seen from outside.
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    m.setNumFaces(12);
    if (perSide) {
        m.setNumTVerts(24);
        m.setNumTVFaces(12);
    } else {
        m.setNumTVerts(8);
        m.setNumTVFaces(12);
        // i / 8 differs for each corner, so no two corners share a texture coordinate; corner 5
        // gets (0.625, 2/3).
        for (int i = 0; i < 8; ++i)
            m.setTVert(i, static_cast<float>(i) / 8.0f, static_cast<float>(i % 3) / 3.0f, 0);
    }
    const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int s = 0; s < 6; ++s) {
        const int* q = sides[s];
        // Each side is cut along the diagonal from its first to its third corner, and both halves
        // keep the winding of the table. Side s owns faces 2s and 2s + 1.
        m.faces[2 * s].setVerts(q[0], q[1], q[2]);
        m.faces[2 * s + 1].setVerts(q[0], q[2], q[3]);
        // One bit per side means that no two sides have a smoothing group in common, so normals
        // are not averaged over the edges. Side 3 gets 1 << 3 = 8.
        for (int k = 0; k < 2; ++k)
            m.faces[2 * s + k].setSmGroup(perSide ? (1u << s) : 1u);
        if (perSide) {
            // Side s owns texture vertices 4s to 4s + 3. Side 2 uses 8 to 11, and its faces take
            // 8, 9, 10 and 8, 10, 11, the same split as the geometry.
            for (int c = 0; c < 4; ++c)
                m.setTVert(4 * s + c, corner[c][0], corner[c][1], 0);
            m.tvFace(2 * s).setTVerts(4 * s, 4 * s + 1, 4 * s + 2);
            m.tvFace(2 * s + 1).setTVerts(4 * s, 4 * s + 2, 4 * s + 3);
        } else {
            m.tvFace(2 * s).setTVerts(q[0], q[1], q[2]);
            m.tvFace(2 * s + 1).setTVerts(q[0], q[2], q[3]);
        }
    }
    return m;
}

ExportTest::ExportTest() = default;

void ExportTest::SetUp() {
    // The class block outlives every test: start each from the defaults,
    // at 100 % so that positions stay as built.
    Params()->ResetAll();
    Params()->SetValue(ExportParam::scaleFactor, 0, 100.0f);
}

namespace {

INode* Place(Scene& scene, Object* obj, const char* name, INode* parent) {
    INode* node = scene.CreateNode(obj, name);
    if (parent != nullptr)
        parent->AttachChild(node, 0);
    return node;
}

} // namespace

INode* ExportTest::AddMesh(const char* name, const Mesh& mesh, INode* parent) {
    TriObject* tri = CreateNewTriObject();
    tri->mesh = mesh;
    return Place(scene, tri, name, parent);
}

INode* ExportTest::AddPointHelper(const char* name, INode* parent) {
    return Place(scene, new PointHelpObject, name, parent);
}

INode* ExportTest::AddSphere(const char* name, float radius, INode* parent) {
    auto* sphere = new SphereObject;
    sphere->SetRadius(radius);
    return Place(scene, sphere, name, parent);
}

// The skin modifier sits on a derived object over the mesh, and the node refers to that derived
// object. Bones are registered but no vertex weights are set; a caller that needs them asks for
// the modifier through skinOut, which may be null.
INode* ExportTest::AddSkinned(const char* name, const Mesh& mesh, const std::vector<INode*>& bones,
                              SkinModifier** skinOut) {
    TriObject* tri = CreateNewTriObject();
    tri->mesh = mesh;
    IDerivedObject* derived = CreateDerivedObject(tri);
    auto* skin = new SkinModifier;
    derived->AddModifier(skin);
    INode* node = Place(scene, derived, name, nullptr);
    for (INode* bone : bones)
        skin->AddBoneEx(bone, TRUE);
    if (skinOut)
        *skinOut = skin;
    return node;
}

// An exception becomes a test failure plus an empty model, so the caller carries on and its own
// packet counts decide whether to stop.
ExportedModel ExportTest::Export(DWORD options) {
    ExportedModel file;
    const std::string path = OutputPath();
    try {
        // The exporter lives only inside the try block, so it is destroyed before the file is
        // opened for reading below.
        MDBExporter exporter(path.c_str(), &scene.GetExpInterface(), &scene.GetInterface(), true, options);
        exporter.Run();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "export raised: " << e.what();
        return file;
    }
    FileStream stream(path.c_str(), true);
    EXPECT_TRUE(NWN2::ReadMDBFile(stream, *file.model)) << "our reader refused the exported file";
    return file;
}

// An empty result means that the run raised nothing, so tests should compare with the text they
// expect. The file itself is not read back here.
std::string ExportTest::ExportFailure(DWORD options) {
    const std::string path = OutputPath();
    try {
        MDBExporter exporter(path.c_str(), &scene.GetExpInterface(), &scene.GetInterface(), true, options);
        exporter.Run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A type appears once for each packet that has it, so repeated packets show up as repeated
// entries.
std::vector<std::string> PacketTypes(const NWN2::MDBFile& file) {
    std::vector<std::string> types;
    for (const auto& packet : file.packets)
        types.emplace_back(packet->type.str());
    return types;
}

} // namespace tarnwick::test
