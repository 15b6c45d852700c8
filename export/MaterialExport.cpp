/*
 * Fills a model's material block from a standard material of the host and reads the crop of its
 * diffuse bitmap. ConvertMaterial takes colours and shine from the material, flags from the export
 * options and texture paths from the map slots through MapPath; gaps are then filled from files
 * lying beside the diffuse texture. Full paths are kept until the end, because that search needs
 * the folder, and only then does StoreName reduce them to game names.
 */
#include "export/MaterialExport.h"

#include "export/ExportContext.h"
#include "format/FormatText.h"
#include "format/NamedValue.h"
#include "format/TextureNames.h"
#include "host/ClassIDs.h"
#include "host/FunctionPublish.h"
#include "host/Material.h"
#include "host/Scene.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Host map slots of a standard material.
constexpr int kAmbientSlot = 0;
constexpr int kDiffuseSlot = 1;
constexpr int kSpecularSlot = 2;
constexpr int kSelfIllumSlot = 5;
constexpr int kFilterSlot = 7;
constexpr int kBumpSlot = 8;
constexpr int kMapOn = 2;

// Only a state equal to kMapOn counts; a slot in another state is treated as having no map.
bool SlotPresent(StdMat2* material, int slot) { return material->GetMapState(slot) == kMapOn; }

// The error_code form makes a failed query answer false instead of throwing. A folder also gives
// false.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// A texture's script property as an integer or a float; false when it has
// none of a numeric type.
bool ReadIntProperty(Texmap* map, const char* name, int& value) {
    FPValue v;
    if (!GetScriptProperty(map, name, v))
        return false;
    switch (v.BaseType()) {
    case TYPE_INT:
    case TYPE_BOOL:
        value = v.i;
        return true;
    case TYPE_FLOAT:
        // The cast drops the fraction: 1.9 reads as 1.
        value = static_cast<int>(v.f);
        return true;
    default:
        return false;
    }
}

// On false the value is left untouched, which lets ReadTextureCrop pass its fields directly and
// keep their defaults for properties the map lacks.
bool ReadFloatProperty(Texmap* map, const char* name, float& value) {
    FPValue v;
    if (!GetScriptProperty(map, name, v))
        return false;
    switch (v.BaseType()) {
    case TYPE_FLOAT:
        value = v.f;
        return true;
    case TYPE_INT:
    case TYPE_BOOL:
        value = static_cast<float>(v.i);
        return true;
    default:
        return false;
    }
}

// Accepts both kinds of slash, since a path stored in a scene may come from another platform.
std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// The field must hold at least 33 characters: up to 32 of the name and the terminator. strncpy
// adds no terminator when the name fills all 32, hence the explicit one.
void StoreName(char* field, const std::string& path) {
    const std::string name = TextureName(path);
    std::strncpy(field, name.c_str(), 32);
    field[32] = '\0';
}

} // namespace

std::string TextureName(const std::string& path) {
    const std::size_t sep = LastSeparator(path);
    std::string name = tarnwick::TextureGameName(sep == std::string::npos ? path : path.substr(sep + 1));
    if (name.size() > 32)
        name.resize(32);
    return name;
}

// Each early return hands back the default crop. The slot is chosen as in ConvertMaterial, diffuse
// first and ambient only when diffuse is not on, so the crop belongs to the texture that is
// exported.
TextureCrop ReadTextureCrop(Mtl* material) {
    TextureCrop crop;
    if (material == nullptr || material->ClassID() != DMTL_CLASS_ID)
        return crop;
    auto* std2 = static_cast<StdMat2*>(material);
    int slot = -1;
    if (std2->GetMapState(kDiffuseSlot) == kMapOn)
        slot = kDiffuseSlot;
    else if (std2->GetMapState(kAmbientSlot) == kMapOn)
        slot = kAmbientSlot;
    if (slot < 0)
        return crop;
    Texmap* map = std2->GetSubTexmap(slot);
    if (map == nullptr || map->ClassID() != BMTEX_CLASS_ID)
        return crop;
    // A map without this property is treated as 0, the one value with which the clip properties
    // are read.
    int cropPlace = 0;
    if (!ReadIntProperty(map, "cropPlace", cropPlace))
        cropPlace = 0;
    if (cropPlace != 0)
        return crop;
    ReadFloatProperty(map, "clipu", crop.offsetU);
    ReadFloatProperty(map, "clipv", crop.offsetV);
    ReadFloatProperty(map, "clipw", crop.width);
    ReadFloatProperty(map, "cliph", crop.height);
    return crop;
}

// Starts from the name the slot itself reports and replaces it with the bitmap's file when the map
// is a bitmap. A normal-map wrapper in the bump slot is first opened to its sub-map 0; if that is
// empty, the slot's name stands. A bitmap without a file name gives an empty path.
std::string MapPath(StdMat2* material, int slot) {
    std::string path = material->GetMapName(slot).str();
    Texmap* map = material->GetSubTexmap(slot);
    if (slot == kBumpSlot && map != nullptr && map->ClassID() == GNORMAL_CLASS_ID) {
        map = map->GetSubTexmap(0);
        if (map == nullptr)
            return path;
    }
    if (map != nullptr && map->ClassID() == BMTEX_CLASS_ID) {
        const char* file = static_cast<BitmapTex*>(map)->GetMapName();
        path = file ? file : "";
    }
    return path;
}

// The material must not be null. Colours and shine are sampled at time 0, so animated values are
// exported as they are there.
void ConvertMaterial(ExportContext& context, StdMat2* material, NWN2::Material& block) {
    const Color kd = material->GetDiffuse(0, FALSE);
    const Color ks = material->GetSpecular(0, FALSE);
    block.Kd = {kd.r, kd.g, kd.b};
    block.Ks = {ks.r, ks.g, ks.b};
    block.uiFlags = TextToFlags(context.defaultMaterialFlag, NWN2::MaterialFlagNames);
    block.specularValue = material->GetShinStr(0, FALSE);
    // Shininess is scaled by 100 for the block: 0.25 becomes 25.
    block.specularPower = material->GetShininess(0, FALSE) * 100.0f;

    std::string diffuse, normal, tint, glow;
    if (SlotPresent(material, kDiffuseSlot))
        diffuse = MapPath(material, kDiffuseSlot);
    else if (SlotPresent(material, kAmbientSlot))
        diffuse = MapPath(material, kAmbientSlot);
    if (SlotPresent(material, kBumpSlot))
        normal = MapPath(material, kBumpSlot);
    if (SlotPresent(material, kSpecularSlot))
        tint = MapPath(material, kSpecularSlot);
    // Runs after the specular slot on purpose of order: when both are on, the filter slot's path
    // replaces the specular one, even if it is empty.
    if (SlotPresent(material, kFilterSlot))
        tint = MapPath(material, kFilterSlot);
    if (SlotPresent(material, kSelfIllumSlot))
        glow = MapPath(material, kSelfIllumSlot);

    // Companion textures beside an existing diffuse file.
    if (FileExists(diffuse)) {
        // Splits the path so a suffix can go before the extension: "art/rock.tga" with base "rock"
        // and extension ".tga" gives "art/rock_n.tga" as the normal map to look for.
        const std::size_t sep = LastSeparator(diffuse);
        const std::string folder = sep == std::string::npos ? std::string() : diffuse.substr(0, sep);
        std::string file = sep == std::string::npos ? diffuse : diffuse.substr(sep + 1);
        const std::string base = tarnwick::WithoutImageExtension(file);
        const std::string extension = file.substr(base.size());
        auto candidate = [&](const char* format) {
            const std::string name = FormatStdText(format, base.c_str(), extension.c_str());
            return folder.empty() ? name : folder + "/" + name;
        };
        // A companion is used only where the slots gave no path, so a map set in the material wins
        // over a file on disk.
        if (normal.empty() && FileExists(candidate("%s_n%s")))
            normal = candidate("%s_n%s");
        if (tint.empty() && FileExists(candidate("%s_t%s")))
            tint = candidate("%s_t%s");
        // Two suffixes are tried for glow, and "_g" wins when both files exist.
        if (glow.empty()) {
            if (FileExists(candidate("%s_g%s")))
                glow = candidate("%s_g%s");
            else if (FileExists(candidate("%s_i%s")))
                glow = candidate("%s_i%s");
        }
    }

    // Names without a path are not stored, so those fields keep what the block already held.
    if (!diffuse.empty())
        StoreName(block.DiffuseMap, diffuse);
    if (!normal.empty())
        StoreName(block.NormalMap, normal);
    if (!tint.empty())
        StoreName(block.TintMap, tint);
    if (!glow.empty())
        StoreName(block.GlowMap, glow);
}
