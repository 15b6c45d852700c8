// The skeleton and animation import on hostile trees: a Granny file (the
// corpus seeds) or an arbitrary raw image is read, then its skeletons become
// bones (in bone order and in MDB order with face bones first) and its
// animations keys, in a fresh scene each time.
#include <cstdint>
#include <cstring>
#include <vector>

#include "import/GR2Importer.h"
#include "granny/GR2Structures.h"
#include "host/Scene.h"
#include "runtime/granny2/GrannyConvert.h"
#include "tests/granny/ErrorVerdict.h"

using tarnwick::test::Passed;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image;
    std::string error;
    if (size >= 16 && std::memcmp(data, tarnwick::granny2::kGrannyMagic32LE, 16) == 0) {
        if (!Passed(tarnwick::granny2::ConvertToRaw(data, size, image), error))
            return 0;
    } else {
        image.assign(data, data + size);
    }
    FileStream s;
    s.OpenMemory(image.data(), image.size());
    NWN2::FileInfo file;
    // What a failed read left is imported as it is, as the importer does.
    (void)NWN2::ReadFileInfo(s, file);

    Scene scene;
    ScopedActiveScene active(scene);
    NWN2::GR2ImportContext context;
    context.maxInterface = &scene.GetInterface();
    context.file = &file;
    context.boneMatch = {"Ribcage", "ap_*", "f_*"};
    context.faceBoneMatch = {"f_*"};
    context.reorderFaceBones = true;
    context.rootMatrix = ScaleMatrix(::Point3(0.0254f, 0.0254f, 0.0254f));
    NWN2::MatchBones(context);
    for (const auto& skeleton : file.Skeletons)
        if (skeleton)
            NWN2::CreateBones(context, *skeleton);
    NWN2::ImportAnimations(context, false);
    return 0;
}
