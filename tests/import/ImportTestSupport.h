// A scene to import into, models built in code, and the importer's options
// reset to their defaults for every test.
#pragma once

#include "TestSupport.h"

#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "import/NWN2Import.h"
#include "common/ParamBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::test {

// Sets every importer option to its default.
inline void ResetImportOptions() {
    // The parameter block belongs to the importer's class, not to one importer object, so a value
    // set in one test would carry over to the next without this reset.
    ParamBlockDesc2& desc = ImportParamBlockDesc();
    IParamBlock2* block = desc.ClassParams();
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.GetParamDef(i);
        // The type picks the SetValue overload and the default's field; whatever is neither float
        // nor string is written as an integer.
        switch (def.type) {
        case TYPE_FLOAT:
            block->SetValue(def.id, 0, def.def_f);
            break;
        case TYPE_STRING:
            block->SetValue(def.id, 0, def.def_s.c_str());
            break;
        default:
            block->SetValue(def.id, 0, def.def_i);
            break;
        }
    }
}

// The argument's type chooses the overload: a float option needs 100.0f, as a plain 100 would be
// stored through the integer one.
inline void SetImportOption(ParamID id, int value) { ImportParamBlockDesc().ClassParams()->SetValue(id, 0, value); }
inline void SetImportOption(ParamID id, float value) { ImportParamBlockDesc().ClassParams()->SetValue(id, 0, value); }

// Model building.
template <typename P>
P& AddPacket(NWN2::MDBFile& file, const char* name = nullptr) {
    auto packet = std::make_unique<P>();
    // Packet types without a Name field still compile here, and a name passed for them is ignored.
    if constexpr (requires { packet->Name; }) {
        if (name)
            std::strncpy(packet->Name, name, 32);
    }
    // The file takes ownership, so the returned reference is good only while the file holds the
    // packet.
    return *file.Add(std::move(packet));
}

// A triangle of three vertices with normals (0, 0, 1) and texcoords.
template <typename M>
M& AddTriangleMesh(NWN2::MDBFile& file, const char* name) {
    M& mesh = AddPacket<M>(file, name);
    mesh.Verts.resize(3);
    mesh.Verts[1].Position = {1, 0, 0};
    mesh.Verts[2].Position = {0, 1, 0};
    for (auto& v : mesh.Verts)
        v.Normal = {0, 0, 1};
    mesh.Verts[1].UVW = {1, 0, 0};
    mesh.Verts[2].UVW = {0, 1, 0};
    mesh.Faces.push_back({{0, 1, 2}});
    return mesh;
}

inline std::vector<unsigned char> ModelBytes(NWN2::MDBFile& file) {
    FileStream stream;
    stream.OpenMemoryWrite();
    EXPECT_TRUE(NWN2::WriteMDBFile(stream, file));
    return stream.WrittenBytes();
}

// Fixture that runs the real importer on a file in a scratch folder, against its own scene and a
// UI that records message boxes. Options are reset before a derived fixture's constructor body
// runs, so that body can set its own, and again after its destructor.
class ImportTest : public ::testing::Test {
protected:
    ImportTest() : activeScene(scene), hostUI(&ui) { ResetImportOptions(); }
    ~ImportTest() override { ResetImportOptions(); }

    Interface& ip() { return scene.GetInterface(); }
    ImpInterface& imp() { return scene.GetImpInterface(); }

    // Imports a file with prompts suppressed (or not); returns the error
    // boxes shown.
    std::vector<std::string> ImportPath(const std::string& path, bool suppressPrompts = true) {
        // Boxes from earlier imports stay in the list: with two before and three after, only the
        // third is returned.
        const size_t before = ui.messages.size();
        NWN2Import importer;
        // TRUE is expected even when error boxes appear, so a test must look at the returned texts
        // to see a failed import.
        EXPECT_EQ(importer.DoImport(path.c_str(), &imp(), &ip(), suppressPrompts ? TRUE : FALSE), TRUE);
        std::vector<std::string> errors;
        for (size_t i = before; i < ui.messages.size(); ++i) {
            EXPECT_EQ(ui.messages[i].caption, "Import Error");
            errors.push_back(ui.messages[i].text);
        }
        return errors;
    }
    std::vector<std::string> ImportModel(NWN2::MDBFile& file, const char* name = "model.mdb") {
        // The model lands in the scratch folder, so a skeleton the test puts there counts as lying
        // beside it.
        const auto path = dir / name;
        WriteAll(path, ModelBytes(file));
        return ImportPath(path.string());
    }
    std::vector<std::string> ImportBytes(const std::vector<unsigned char>& bytes) {
        const auto path = dir / "bytes.mdb";
        WriteAll(path, bytes);
        return ImportPath(path.string());
    }

    // The scene's top-level nodes, in order.
    std::vector<INode*> Nodes() {
        std::vector<INode*> out;
        INode* root = scene.GetRootNode();
        for (int i = 0; i < root->NumberOfChildren(); ++i)
            out.push_back(root->GetChildNode(i));
        return out;
    }
    INode* Only() {
        auto nodes = Nodes();
        // A wrong count fails the test but does not stop it; the caller still gets the first node,
        // or null if there is none.
        EXPECT_EQ(nodes.size(), 1u);
        return nodes.empty() ? nullptr : nodes[0];
    }
    static Mesh& MeshOf(INode* node) {
        // The cast is unchecked: the node must hold a TriObject directly, not a derived object
        // with modifiers such as a skin.
        auto* tri = static_cast<TriObject*>(node->GetObjectRef());
        return tri->GetMesh();
    }
    static std::string Prop(INode* node, const char* key) {
        TSTR value;
        // The marker tells an absent property from one set to an empty string.
        if (!node->GetUserPropString(key, value))
            return "<missing>";
        return std::string(value.c_str());
    }

    // Declared before the scoped objects that refer to them, the scene and UI are built first and
    // outlive them.
    Scene scene;
    ScopedActiveScene activeScene;
    DefaultUI ui;
    ScopedHostUI hostUI;
    ScratchDir dir;
};

} // namespace tarnwick::test
