// libFuzzer target: any bytes as a .gltf or .glb file, read into a host
// scene. Reading must fail with a message or succeed; it must never crash,
// hang or allocate by a count the file merely claims.
#include "gltf/GltfDocument.h"
#include "gltf/GltfScene.h"

#include "host/Scene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    tarnwick::gltf::Document doc;
    auto result = tarnwick::gltf::ReadGltfDocumentFromMemory(bytes, "fuzz", "", doc);
    if (result.ok()) {
        // What was read becomes a scene, which is written again.
        Scene scene;
        if (tarnwick::gltf::DocumentToScene(doc, scene, "fuzz").ok()) {
            tarnwick::gltf::Document out;
            (void)tarnwick::gltf::SceneToDocument(scene, out);
        }
    }
    return 0;
}
