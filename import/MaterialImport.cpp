// Material blocks to standard materials with the game's textures, and the
// material flags as node tags the exporter reads back.
#include "import/ImportContext.h"

#include "common/GameTexture.h"
#include "format/NamedValue.h"
#include "format/NodeTags.h"
#include "host/Host.h"
#include "host/Scene.h"

namespace {

constexpr int kSlotDiffuse = 1;
constexpr int kSlotSelfIllum = 5;
constexpr int kSlotFilter = 7;
constexpr int kSlotBump = 8;
constexpr DWORD kShowMapsInViewport = 0x100008;

// Tags written only when their bit is set.
struct OptionalTag {
    const char* key;
    uint32_t bit;
};
constexpr OptionalTag kOptionalTags[] = {
    {NWN2::Tags::EnvMap, NWN2::MF_EnvironmentMapped},
    {NWN2::Tags::Head, NWN2::MF_CutsceneMesh},
    {NWN2::Tags::NoLight, NWN2::MF_Glow},
    {NWN2::Tags::NoCast, NWN2::MF_NoCastShadows},
    {NWN2::Tags::ProjTexture, NWN2::MF_ProjectedTextures},
};

} // namespace

// Records the flags twice: the whole word as text under UIFlag, then single bits as separate tags.
// Trans, AlphaBlend and AddBlend are written even when their bit is clear, so a node always
// carries an explicit 0 or 1 for them. Flags holding only MF_AlphaBlend give AlphaBlend 1, Trans
// 0, AddBlend 0 and none of the optional tags.
void WriteMaterialTags(INode* node, uint32_t uiFlags) {
    node->SetUserPropString(NWN2::Tags::UIFlag, FlagsToParsableText(uiFlags, NWN2::MaterialFlagNames).c_str());
    node->SetUserPropInt(NWN2::Tags::Trans, (uiFlags & NWN2::MF_AlphaTest) ? 1 : 0);
    node->SetUserPropInt(NWN2::Tags::AlphaBlend, (uiFlags & NWN2::MF_AlphaBlend) ? 1 : 0);
    node->SetUserPropInt(NWN2::Tags::AddBlend, (uiFlags & NWN2::MF_AdditiveBlend) ? 1 : 0);
    for (const auto& tag : kOptionalTags)
        if (uiFlags & tag.bit)
            node->SetUserPropInt(tag.key, 1);
}

// Falls back to the plain texture when there is no host interface or the normal bump map cannot be
// created, so BuildMaterial can put the result in the bump slot either way.
Texmap* WrapNormalBump(ImportContext& context, const char* name, Texmap* texture) {
    Interface* ip = context.importer.maxInterface;
    auto* bump = ip ? static_cast<Texmap*>(ip->CreateInstance(TEXMAP_CLASS_ID, GNORMAL_CLASS_ID)) : nullptr;
    if (!bump)
        return texture;
    bump->SetName(name);
    bump->SetSubTexmap(0, texture);
    return bump;
}

Mtl* BuildMaterial(ImportContext& context, NWN2::IMESH& mesh) {
    if (!mesh.HasMaterial())
        return nullptr;
    // GetMaterial is dereferenced unchecked, so the HasMaterial test has to stay ahead of it.
    const NWN2::Material& block = *mesh.GetMaterial();
    StdMat2* material = NewDefaultStdMat();
    material->SetName(mesh.GetName());
    const Color kd(block.Kd.x, block.Kd.y, block.Kd.z);
    // Kd serves as both ambient and diffuse colour.
    material->SetAmbient(kd, 0);
    material->SetDiffuse(kd, 0);
    material->SetSpecular(Color(block.Ks.x, block.Ks.y, block.Ks.z), 0);
    if (context.Flag(ImportParam::renderTextures))
        material->SetMtlFlag(kShowMapsInViewport, TRUE);
    material->SetShinStr(block.specularValue, 0);
    // The stored power is divided by 100 and not clamped: 25 becomes 0.25, and 150 becomes 1.5.
    material->SetShininess(block.specularPower / 100.0f, 0);

    // A map name whose first character is the terminator means no map, and its slot is left
    // untouched.
    if (block.DiffuseMap[0])
        material->SetSubTexmap(kSlotDiffuse, LoadGameTexture(block.DiffuseMap));
    if (block.NormalMap[0]) {
        Texmap* map = LoadGameTexture(block.NormalMap);
        if (context.normalBump)
            map = WrapNormalBump(context, block.NormalMap, map);
        material->SetSubTexmap(kSlotBump, map);
    }
    if (block.TintMap[0])
        material->SetSubTexmap(kSlotFilter, LoadGameTexture(block.TintMap));
    if (block.GlowMap[0])
        material->SetSubTexmap(kSlotSelfIllum, LoadGameTexture(block.GlowMap));
    return material;
}
