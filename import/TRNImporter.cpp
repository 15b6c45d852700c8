// Terrain tiles to mesh nodes. Each TRRN vertex is one mesh vertex, one
// texture vertex, one colour and one alpha, so every map channel shares the
// faces of the texture channel.
#include "import/TRNImporter.h"

#include "common/GameTexture.h"
#include "common/ParamBlocks.h"
#include "format/FileStream.h"
#include "format/FormatText.h"
#include "format/MDBFile.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "platform/Limits.h"

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr int kSlotDiffuse = 1;

// Memory a tile takes once built into the scene and written out: a node,
// its mesh, material and channels (about 21 KB a tile of one face), and
// each vertex with its face (about 190 bytes; the split between the two
// was not measured apart). Measured with `import` to a glb of generated
// files of 1,000 to 20,000 tiles and of 4 tiles of 65,536 to 262,144
// vertices.
constexpr std::uint64_t kTileBytes = 21u << 10;
constexpr std::uint64_t kTileVertexBytes = 160;
constexpr std::uint64_t kTileFaceBytes = 30;
constexpr DWORD kShowMapsInViewport = 0x100008;

Point3 ToHost(const NWN2::Point3& p) { return Point3(p.x, p.y, p.z); }

bool Finite(const NWN2::Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

IParamBlock2* Options() { return ImportParamBlockDesc().ClassParams(); }

bool Flag(ParamID id) {
    IParamBlock2* params = Options();
    return params && params->GetInt(id, 0) != 0;
}

float Number(ParamID id) {
    IParamBlock2* params = Options();
    return params ? params->GetFloat(id, 0) : 0.0f;
}

// A name that holds characters, but none that could name a file.
bool Blank(const char* name) {
    if (!name[0])
        return false;
    for (const char* c = name; *c; ++c)
        if (static_cast<unsigned char>(*c) > ' ')
            return false;
    return true;
}

// Whether the tile has a face whose corners are all among its vertices: a
// tile without one would be a node without a mesh.
bool HasFaces(const NWN2::TRRN& trrn) {
    const std::size_t vertexCount = trrn.Verts.size();
    for (const NWN2::Face& f : trrn.Faces)
        if (f.v[0] < vertexCount && f.v[1] < vertexCount && f.v[2] < vertexCount)
            return true;
    return false;
}

// Fills a map channel of `m` with one value per vertex on the texture faces.
template <typename ValueOf>
void FillVertexChannel(Mesh& m, int channel, int vertexCount, ValueOf valueOf) {
    const int faceCount = m.getNumFaces();
    m.setMapSupport(channel, TRUE);
    m.setNumMapVerts(channel, vertexCount);
    m.setNumMapFaces(channel, faceCount);
    m.setVCDisplayData(channel);
    TVFace* faces = m.mapFaces(channel);
    for (int i = 0; i < faceCount; ++i)
        faces[i] = m.tvFace(i);
    UVVert* values = m.mapVerts(channel);
    for (int i = 0; i < vertexCount; ++i)
        values[i] = valueOf(i);
}

} // namespace

tarnwick::Error CheckTerrain(const NWN2::TRRN& trrn) {
    auto fail = [&](tarnwick::ErrorKind kind, const std::string& message, const char* field, std::size_t item) {
        tarnwick::ErrorPlace place;
        place.packetType = "TRRN";
        place.node = trrn.TerrainName;
        place.field = field;
        place.item = item;
        return tarnwick::Error(kind, message, std::move(place));
    };
    for (std::size_t i = 0; i < trrn.Textures.size(); ++i)
        if (Blank(trrn.Textures[i].data()))
            return fail(tarnwick::ErrorKind::BadValue, "a texture name of blanks only", "Textures", i);
    for (std::size_t i = 0; i < trrn.TexColor.size(); ++i)
        if (!Finite(trrn.TexColor[i]))
            return fail(tarnwick::ErrorKind::NonFinite, "a texture tint that is not a finite number", "TexColor", i);
    for (std::size_t v = 0; v < trrn.Verts.size(); ++v) {
        const NWN2::TVERT& vert = trrn.Verts[v];
        const char* field = !Finite(vert.Position)                                    ? "Position"
                            : !Finite(vert.Normal)                                    ? "Normal"
                            : !(std::isfinite(vert.UV.x) && std::isfinite(vert.UV.y)) ? "UV"
                                                                                      : nullptr;
        if (field)
            return fail(tarnwick::ErrorKind::NonFinite,
                        FormatStdText("a vertex whose %s is not a finite number", field), "verts", v);
    }
    return {};
}

bool TRNImporter::Run() {
    FileStream stream(sourcePath.c_str(), true); // raises "Unable to open file: %s"
    NWN2::MDBFile file;
    if (const tarnwick::Error error = NWN2::ReadMDBFile(stream, file, NWN2::TerrainMajor, NWN2::TerrainMinor); !error)
        throw tarnwick::RunError(
            NWN2::ReadFailureMessage(file, error, sourcePath.c_str(), NWN2::TerrainMajor, NWN2::TerrainMinor), error);

    // Every tile is checked before the first is built, so that a bad one
    // leaves nothing of the file in the scene.
    // Tiles without a face are left out (said once, with their count), and
    // a file with more tiles than a scene holds is refused.
    std::vector<NWN2::TRRN*> tiles;
    std::size_t empty = 0;
    for (std::size_t p = 0; p < file.packets.size(); ++p)
        if (auto* trrn = dynamic_cast<NWN2::TRRN*>(file.packets[p].get())) {
            if (tarnwick::Error error = CheckTerrain(*trrn); !error)
                throw tarnwick::RunError(
                    FormatStdText("Invalid terrain in file: %s\n%s", sourcePath.c_str(), error.Describe().c_str()),
                    error);
            if (!HasFaces(*trrn)) {
                ++empty;
                continue;
            }
            if (tiles.size() == tarnwick::platform::limits::kMaxSceneNodes) {
                tarnwick::ErrorPlace place;
                place.file = sourcePath;
                place.packet = static_cast<std::uint32_t>(p);
                place.packetType = "TRRN";
                place.node = trrn->TerrainName;
                const tarnwick::Error error(tarnwick::ErrorKind::TooLarge,
                                            FormatStdText("more terrain tiles than a scene holds (at most %zu)",
                                                          tarnwick::platform::limits::kMaxSceneNodes),
                                            std::move(place));
                throw tarnwick::RunError(
                    FormatStdText("Invalid terrain in file: %s\n%s", sourcePath.c_str(), error.Describe().c_str()),
                    error);
            }
            tiles.push_back(trrn);
        }
    // What the tiles will take, against the run's memory budget, before
    // the first is built.
    const long fileBytes = stream.Size();
    const std::uint64_t budget =
        tarnwick::platform::limits::RunMemoryBudget(fileBytes > 0 ? std::uint64_t(fileBytes) : 0);
    std::uint64_t cost = 0;
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        cost += kTileBytes + tiles[t]->Verts.size() * kTileVertexBytes + tiles[t]->Faces.size() * kTileFaceBytes;
        if (cost > budget) {
            tarnwick::ErrorPlace place;
            place.file = sourcePath;
            place.packetType = "TRRN";
            place.node = tiles[t]->TerrainName;
            place.item = t;
            const tarnwick::Error error(
                tarnwick::ErrorKind::TooLarge,
                FormatStdText("the tiles would take about %llu MB to build, more than the memory a file of its size "
                              "may take (%llu MB)",
                              static_cast<unsigned long long>(cost >> 20),
                              static_cast<unsigned long long>(budget >> 20)),
                std::move(place));
            throw tarnwick::RunError(
                FormatStdText("Invalid terrain in file: %s\n%s", sourcePath.c_str(), error.Describe().c_str()), error);
        }
    }
    if (empty > 0)
        HostLog(LogKind::Warning,
                FormatStdText("%s: %zu terrain tiles without faces are left out", sourcePath.c_str(), empty));
    if (tiles.empty() && empty > 0)
        return true;
    if (tiles.empty()) {
        HostLog(LogKind::Info,
                FormatStdText("%s: no terrain (the file holds no TRRN packets); nothing imported", sourcePath.c_str()));
        return true;
    }
    for (NWN2::TRRN* trrn : tiles)
        BuildTerrain(*this, *trrn);
    return true;
}

INode* BuildTerrain(TRNImporter& importer, NWN2::TRRN& trrn) {
    ImpInterface* imp = importer.impInterface;
    ImpNode* impNode = imp ? imp->CreateNode() : nullptr;
    if (!impNode)
        throw std::runtime_error("Unable to create ImpNode");
    INode* node = impNode->GetINode();
    TriObject* object = CreateNewTriObject();
    impNode->Reference(object);
    impNode->SetName(trrn.TerrainName);

    Mesh& m = object->GetMesh();
    const bool flipUV = Flag(ImportParam::flipUV);
    const int vertexCount = static_cast<int>(trrn.Verts.size());
    m.setNumVerts(vertexCount);
    m.setNumTVerts(vertexCount);
    for (int i = 0; i < vertexCount; ++i) {
        const NWN2::TVERT& v = trrn.Verts[static_cast<std::size_t>(i)];
        m.setVert(i, ToHost(v.Position));
        m.setTVert(i, UVVert(v.UV.x, flipUV ? -v.UV.y : v.UV.y, 0.0f));
    }

    const int faceCount = static_cast<int>(trrn.Faces.size());
    m.setNumFaces(faceCount);
    m.setNumTVFaces(faceCount);
    for (int i = 0; i < faceCount; ++i) {
        const NWN2::Face& f = trrn.Faces[static_cast<std::size_t>(i)];
        m.faces[i].setVerts(f.v[0], f.v[1], f.v[2]);
        m.faces[i].Show();
        m.faces[i].setEdgeVisFlags(1, 1, 1);
        m.tvFace(i).setTVerts(f.v[0], f.v[1], f.v[2]);
    }

    // ARGB holds alpha, blue, green, red in its bytes 0 to 3. The colour
    // channel is filled last, so that it stays the one the viewport shows.
    auto byte = [&](int vertex, int b) { return trrn.Verts[static_cast<std::size_t>(vertex)].ARGB.bytes[b] / 255.0f; };
    FillVertexChannel(m, MAP_ALPHA, vertexCount, [&](int i) {
        const float a = byte(i, 0);
        return UVVert(a, a, a);
    });
    FillVertexChannel(m, VERTEX_COLOR_CHANNEL, vertexCount,
                      [&](int i) { return UVVert(byte(i, 3), byte(i, 2), byte(i, 1)); });

    // The stored normals, one per vertex, before faces are cleaned up so
    // that the clean-up carries them along.
    m.SpecifyNormals();
    if (MeshNormalSpec* normals = m.GetSpecifiedNormals()) {
        normals->ClearAndFree();
        normals->SetNumFaces(faceCount);
        normals->SetNumNormals(vertexCount);
        for (int i = 0; i < vertexCount; ++i)
            normals->Normal(i) = ToHost(trrn.Verts[static_cast<std::size_t>(i)].Normal);
        for (int i = 0; i < faceCount; ++i) {
            const NWN2::Face& f = trrn.Faces[static_cast<std::size_t>(i)];
            for (int c = 0; c < 3; ++c)
                normals->Face(i).SpecifyNormalID(c, f.v[c]);
        }
        normals->SetAllExplicit(true);
        normals->CheckNormals();
    }

    // Faces naming a vertex the tile does not have are left out, and said.
    int illegal = 0;
    for (int i = 0; i < faceCount; ++i) {
        const NWN2::Face& f = trrn.Faces[static_cast<std::size_t>(i)];
        if (f.v[0] >= std::uint32_t(vertexCount) || f.v[1] >= std::uint32_t(vertexCount) ||
            f.v[2] >= std::uint32_t(vertexCount))
            ++illegal;
    }
    if (illegal > 0)
        HostLog(LogKind::Warning,
                FormatStdText("%s: terrain tile %s: %d of its %d faces name vertices beyond its %d and are left out",
                              importer.sourcePath.c_str(), trrn.TerrainName, illegal, faceCount, vertexCount));
    m.RemoveDegenerateFaces();
    m.RemoveIllegalFaces();

    if (MultiMtl* material = BuildTerrainMaterial(trrn)) {
        if (Interface* ip = importer.maxInterface)
            ip->GetScene().GetMaterialLibrary().Add(material);
        node->SetMtl(material);
    }
    node->SetCVertMode(TRUE);

    imp->AddNodeToScene(impNode);
    node->EvalWorldState(0);

    if (Flag(ImportParam::autoSmooth)) {
        const float angle = Number(ImportParam::autoSmoothAngle);
        m.AutoSmooth(static_cast<float>(angle * 3.141592653589793 / 180.0), FALSE, FALSE);
    }
    return node;
}

MultiMtl* BuildTerrainMaterial(NWN2::TRRN& trrn) {
    MultiMtl* multi = NewDefaultMultiMtl();
    if (!multi)
        return nullptr;
    multi->SetName(trrn.TerrainName);
    multi->SetNumSubMtls(0);
    const bool showMaps = Flag(ImportParam::renderTextures);
    for (std::size_t i = 0; i < trrn.Textures.size(); ++i) {
        const char* name = trrn.Textures[i].data();
        if (!name[0])
            continue;
        StdMat2* material = NewDefaultStdMat();
        material->SetName(name);
        if (i < trrn.TexColor.size())
            material->SetDiffuse(Color(ToHost(trrn.TexColor[i])), 0);
        material->SetSubTexmap(kSlotDiffuse, LoadGameTexture(name));
        if (showMaps)
            material->SetMtlFlag(kShowMapsInViewport, TRUE);
        multi->SetSubMtlAndName(static_cast<int>(i), material, FormatText("%d", static_cast<int>(i + 1)));
    }
    if (showMaps)
        multi->SetMtlFlag(kShowMapsInViewport, TRUE);
    return multi;
}
