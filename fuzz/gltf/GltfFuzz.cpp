// libFuzzer target: any bytes as a .gltf or .glb file. Reading must fail with
// a message or succeed; it must never crash, hang or allocate by a count the
// file merely claims.
#include "app/lib/GltfDocument.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    tarnwick::gltf::Document doc;
    auto result = tarnwick::gltf::ReadGltfDocumentFromMemory(bytes, "fuzz", "", doc);
    if (result.ok()) {
        // What was read is consistent enough to be written again.
        std::vector<unsigned char> again;
        (void)tarnwick::gltf::EncodeGltfDocument(doc, true, again);
    }
    return 0;
}
