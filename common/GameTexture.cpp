/*
 * Builds a material's bitmap texture from a bare game name, asking the bitmap manager about the
 * ".dds" file before creating anything, so a refused file leaves no texture behind.
 */
#include "common/GameTexture.h"

#include "format/FormatText.h"
#include "host/Host.h"

#include <string>

BitmapTex* LoadGameTexture(const char* name) {
    const std::string file = FormatStdText("%s.dds", name);
    if (!TheManager->CanImport(file.c_str()))
        return nullptr;
    BitmapTex* texture = NewDefaultBitmapTex();
    if (!texture)
        return nullptr;
    texture->SetName(name);
    texture->SetMapName(file.c_str());
    texture->SetAlphaAsMono(TRUE);
    texture->SetAlphaSource(ALPHA_FILE);
    return texture;
}
