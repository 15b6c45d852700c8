// The user-property keys by which the importers, the utility panel and the
// exporter agree on a scene node's game role and flags. Keys are compared by
// the host exactly as written here.
#pragma once

#include "format/NamedValue.h"

#include <cstdint>

namespace NWN2::Tags {

inline constexpr const char* Type = "type";                 // text: rigd, skin, walk, col2, col3, hook, hair, helm
inline constexpr const char* UIFlag = "UIFlag";             // text: the whole material flag set, as flag text
inline constexpr const char* Trans = "trans";               // integer 0/1: Alpha_Test
inline constexpr const char* AlphaBlend = "alphablend";     // integer 0/1: Alpha_Blend
inline constexpr const char* AddBlend = "addblend";         // integer 0/1: Additive_Blend
inline constexpr const char* EnvMap = "envmap";             // integer 0/1: Environment_Mapped
inline constexpr const char* Head = "head";                 // integer 0/1: Cutscene_Mesh
inline constexpr const char* NoLight = "nolight";           // integer 0/1: Glow
inline constexpr const char* NoCast = "nocast";             // integer 0/1: No_Cast_Shadows
inline constexpr const char* ProjTexture = "projtexture";   // integer 0/1: Projected_Textures
inline constexpr const char* SkelFile = "skelfile";         // text: skeleton name of a skinned mesh
inline constexpr const char* Skeleton = "Skeleton";         // text: second choice for the skeleton name
inline constexpr const char* HairFlag = "HairFlag";         // text: hair flag text
inline constexpr const char* HelmFlag = "HelmFlag";         // text: helm flag text
inline constexpr const char* Flag = "flag";                 // integer: hair/helm value chosen in the panel
inline constexpr const char* GR2Index = "GR2Index";         // integer: bone index of a collision sphere
inline constexpr const char* GR2BoneIndex = "GR2BoneIndex"; // integer: bone's index in its Granny skeleton
inline constexpr const char* MDBBoneIndex = "MDBBoneIndex"; // integer: bone's index in SKIN vertices
// text: a bone's rest as its Granny file holds it, 16 numbers: position (3),
// orientation (x y z w), scale-shear (9, by rows). Export finds from it the
// bone's own axes when a tool has turned them (Blender points bones at
// their children).
inline constexpr const char* GR2Rest = "GR2Rest";
inline constexpr const char* NameBytes =
    "NameBytes"; // hex: a packet's whole 32-byte name field, when bytes follow its end

// One per-key material tag: its key and the flag bit it stands for.
struct MaterialTag {
    const char* key;
    uint32_t bit;
};

// The per-key tags in the order the exporter applies them.
inline constexpr MaterialTag MaterialTags[] = {
    {Trans, MF_AlphaTest},        {AlphaBlend, MF_AlphaBlend},
    {AddBlend, MF_AdditiveBlend}, {EnvMap, MF_EnvironmentMapped},
    {Head, MF_CutsceneMesh},      {NoLight, MF_Glow},
    {NoCast, MF_NoCastShadows},   {ProjTexture, MF_ProjectedTextures},
};
inline constexpr int MaterialTagCount = static_cast<int>(sizeof MaterialTags / sizeof MaterialTags[0]);

// Role texts of the "type" key as the utility panel writes them, by the
// panel's radio value (0 none ... 8 helm).
inline constexpr const char* RoleNames[] = {"", "skin", "rigd", "walk", "hook", "col2", "col3", "hair", "helm"};

} // namespace NWN2::Tags
