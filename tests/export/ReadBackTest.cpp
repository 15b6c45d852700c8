// Every packet type the exporter writes, read back by our own reader: the
// same bytes when written again, and the same dump.
#include "ExportTestSupport.h"

#include "export/SceneCollect.h"
#include "format/DumpWriter.h"
#include "format/NodeTags.h"
#include "host/INode.h"
#include "host/Tab.h"

using namespace tarnwick::test;

namespace {

using ReadBack = ExportTest;

// Builds one scene that yields every packet type listed in the test, writes the model to memory,
// reads it back and compares both models. Bytes and Dump turn a model into something comparable:
// equal bytes show that reading lost nothing the writer writes, and equal dumps that both models
// hold the same printed values.
std::vector<unsigned char> Bytes(NWN2::MDBFile& file) {
    FileStream out;
    out.OpenMemoryWrite();
    // EXPECT_TRUE, since ASSERT_TRUE does not compile in a function that returns a value.
    EXPECT_TRUE(NWN2::WriteMDBFile(out, file));
    out.Close();
    return out.WrittenBytes();
}

std::string Dump(NWN2::MDBFile& file) {
    std::string text;
    DumpWriter writer(text);
    NWN2::DumpMDBFile(writer, file);
    return text;
}

TEST_F(ReadBack, EveryPacketTypeReadsBackUnchanged) {
    Params()->SetValue(ExportParam::tangentSpace, 0, 1);
    StdMat2* mat = NewDefaultStdMat();
    BitmapTex* bitmap = NewDefaultBitmapTex();
    bitmap->SetMapName("crate.dds");
    mat->SetSubTexmap(ID_DI, bitmap);
    AddMesh("Crate", CubeMesh(true))->SetMtl(mat);
    AddMesh("Crate_C2", CubeMesh(false));
    AddMesh("Crate_C3", QuadMesh());
    Mesh walk = QuadMesh();
    walk.faces[1].setMatID(2);
    AddMesh("Floor_W", walk);
    INode* bone = AddPointHelper("Bone");
    bone->SetUserPropInt(NWN2::Tags::MDBBoneIndex, 3);
    bone->SetUserPropInt(NWN2::Tags::GR2BoneIndex, 3);
    SkinModifier* skin = nullptr;
    INode* body = AddSkinned("Body", CubeMesh(false), {bone}, &skin);
    body->SetUserPropString(NWN2::Tags::Skeleton, "c_skel");
    for (int v = 0; v < 8; ++v) {
        Tab<INode*> bones;
        Tab<float> weights;
        bones.Append(bone);
        // The weights run from 0.5 to 0.85, different for each vertex, so a mix-up of vertices
        // would show in the bytes.
        weights.Append(0.5f + 0.05f * static_cast<float>(v));
        ASSERT_TRUE(skin->AddWeights(body, v, bones, weights));
    }
    // Without a tag of its own the sphere takes index 3 from its parent's GR2BoneIndex.
    AddSphere("COLS_1", 0.5f, bone);
    AddPointHelper("HP_Hook")->SetNodeTM(0, TransMatrix(Point3(1, 2, 3)));
    AddPointHelper("X_Hair")->SetUserPropString(NWN2::Tags::HairFlag, "PonyTail");
    AddPointHelper("X_Helm")->SetUserPropString(NWN2::Tags::HelmFlag, "Hair_Hidden");

    // The model as the run builds it, before any writing.
    MDBExporter exporter(OutputPath().c_str(), &scene.GetExpInterface(), &scene.GetInterface(), true, 0);
    ExportContext context(exporter);
    // The steps are taken by hand to get at the model in memory: count the nodes first, then
    // collect them.
    CountExportNodes(context, scene.GetRootNode());
    CollectNode(context, scene.GetRootNode());
    // Spheres gather in a packet of their own during collection and join the model only here,
    // which puts COLS last.
    context.model->packets.push_back(std::move(context.pendingSpheres));
    EXPECT_EQ(PacketTypes(*context.model),
              (std::vector<std::string>{"RIGD", "COL2", "COL3", "WALK", "SKIN", "HOOK", "HAIR", "HELM", "COLS"}));

    const std::vector<unsigned char> written = Bytes(*context.model);
    FileStream in;
    in.OpenMemory(written.data(), written.size());
    NWN2::MDBFile read;
    ASSERT_TRUE(NWN2::ReadMDBFile(in, read));
    EXPECT_EQ(PacketTypes(read), PacketTypes(*context.model));
    EXPECT_EQ(Bytes(read), written);
    EXPECT_EQ(Dump(read), Dump(*context.model));
}

} // namespace
