// Scenes built through the host API for the exporter's tests, and a run of
// the exporter that reads its file back with our own reader.
#pragma once

#include "export/ExportContext.h"
#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "host/Material.h"
#include "host/Mesh.h"
#include "host/Object.h"
#include "host/Scene.h"
#include "host/Skin.h"
#include "host/UI.h"
#include "common/ParamBlocks.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnwick::test {

// A flat square of side `size` in the xy plane at height z, two faces, one
// smoothing group, texture coordinates equal to x / size and y / size.
Mesh QuadMesh(float size = 1.0f, float z = 0.0f);

// A unit cube. perSide: one smoothing group and one set of four texture
// vertices per side; otherwise one smoothing group for all faces and one
// texture vertex per corner.
Mesh CubeMesh(bool perSide);

// A model read back from an exported file (the container cannot be copied
// or moved, so it is held here).
struct ExportedModel {
    std::unique_ptr<NWN2::MDBFile> model = std::make_unique<NWN2::MDBFile>();
    std::vector<std::unique_ptr<NWN2::MDBPacket>>& packets = model->packets;
    operator NWN2::MDBFile&() { return *model; }
};

class ExportTest : public ::testing::Test {
protected:
    ExportTest();
    void SetUp() override;

    INode* AddMesh(const char* name, const Mesh& mesh, INode* parent = nullptr);
    INode* AddPointHelper(const char* name, INode* parent = nullptr);
    INode* AddSphere(const char* name, float radius, INode* parent = nullptr);
    // A skinned mesh: the mesh under a Skin modifier with the given bones.
    INode* AddSkinned(const char* name, const Mesh& mesh, const std::vector<INode*>& bones, SkinModifier** skin);

    // Runs the exporter (prompts suppressed) to a file in the scratch folder
    // and reads the file back. Fails the test when the run raises.
    ExportedModel Export(DWORD options = 0);
    // The same run, returning the message it raised ("" when none).
    std::string ExportFailure(DWORD options = 0);
    std::string OutputPath() const { return (scratch / "model.mdb").string(); }

    IParamBlock2* Params() { return ExporterParameters(); }

    Scene scene;
    ScopedActiveScene active{scene};
    DefaultUI ui;
    ScopedHostUI uiScope{&ui};
    tarnwick::test::ScratchDir scratch;
};

// The packets of one type, in file order.
template <class P>
std::vector<P*> PacketsOf(NWN2::MDBFile& file, const char* type) {
    std::vector<P*> out;
    for (auto& packet : file.packets)
        if (packet->type.Is(type))
            out.push_back(static_cast<P*>(packet.get()));
    return out;
}

std::vector<std::string> PacketTypes(const NWN2::MDBFile& file);

} // namespace tarnwick::test
