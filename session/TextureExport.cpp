#include "session/TextureExport.h"
#include "format/NoCase.h"
#include "format/TextureNames.h"

#include "common/Environment.h"
#include "gltf/CodePage.h"
#include "gltf/SlotTextureName.h"
#include "platform/TempFile.h"
#include "textures/DdsEncode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace tarnwick::app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kGameNameLength = 32;

std::string BaseName(const std::string& s) {
    const auto slash = s.find_last_of("/\\");
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// The bytes of a base64 text (the tail of a data: URI); nullopt when it is
// not base64.
std::optional<std::vector<std::uint8_t>> Base64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+' || c == '-')
            return 62;
        if (c == '/' || c == '_')
            return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const int v = value(c);
        if (v < 0)
            return std::nullopt;
        bits = (bits << 6) | std::uint32_t(v);
        if (++count == 4) {
            out.insert(out.end(), {std::uint8_t(bits >> 16), std::uint8_t(bits >> 8), std::uint8_t(bits)});
            bits = 0;
            count = 0;
        }
    }
    if (count == 2)
        out.push_back(std::uint8_t(bits >> 4));
    else if (count == 3)
        out.insert(out.end(), {std::uint8_t(bits >> 10), std::uint8_t(bits >> 2)});
    else if (count == 1)
        return std::nullopt;
    return out;
}

// A file beside the scene, read through one descriptor: inside the scene's
// folder (links and ".." resolved first), regular, within the size limit.
// False with `why` empty when there is no such file (the scene then names
// the texture only, as a scene whose images were not copied along does).
bool ReadBeside(const fs::path& folder, const std::string& relative, std::vector<std::uint8_t>& out, std::string& why) {
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) {
        why = "the scene's folder cannot be read";
        return false;
    }
    if (fs::path(relative).is_absolute()) {
        why = "its file '" + relative + "' is outside the scene's folder";
        return false;
    }
    const fs::path real = fs::canonical(base / relative, ec);
    if (ec) {
        why.clear(); // not there: the scene names the texture only
        return false;
    }
    if (std::mismatch(base.begin(), base.end(), real.begin(), real.end()).first != base.end()) {
        why = "its file '" + relative + "' is outside the scene's folder";
        return false;
    }
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = "its file '" + relative + "' cannot be opened (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kMaxTextureFileBytes) {
        ::close(fd);
        why = "its file '" + relative + "' is not a regular file of at most " + std::to_string(kMaxTextureFileBytes) +
              " bytes";
        return false;
    }
    out.resize(std::size_t(st.st_size));
    const std::size_t done = platform::ReadAll(fd, out.data(), out.size());
    ::close(fd);
    if (done != out.size()) {
        why = "its file '" + relative + "' cannot be read whole";
        return false;
    }
    return true;
}

// One use of a texture by a material slot.
struct Use {
    std::string material;
    std::string name; // the game's name
    int image = -1;
    bool normalMap = false;
    std::string problem; // about the name, found before its pixels
};

Use UseOf(const gltf::Document& doc, const gltf::Material& m, const gltf::TextureRef& ref, const char* key,
          bool normalMap) {
    Use use;
    use.material = m.name;
    use.normalMap = normalMap;
    if (ref.index < 0 || std::size_t(ref.index) >= doc.textures.size())
        return use;
    const gltf::Texture& t = doc.textures[std::size_t(ref.index)];
    use.image = t.source >= 0 ? t.source : t.ddsSource;
    // The game's name as the scene gives it (the importer's own rule): the
    // image's name, else its file's name, else the texture's, without
    // folder or extension.
    std::string raw;
    if (use.image >= 0 && std::size_t(use.image) < doc.images.size()) {
        const gltf::Image& im = doc.images[std::size_t(use.image)];
        raw = im.name;
        if (raw.empty() && im.uri.rfind("data:", 0) != 0)
            raw = BaseName(gltf::DecodeUri(im.uri));
    } else {
        use.image = -1;
    }
    if (raw.empty())
        raw = t.name;
    if (raw.find_first_of("/\\") != std::string::npos || raw.find('\0') != std::string::npos)
        use.problem = "its name '" + raw +
                      "' names a folder, and the texture would leave the model's folder; "
                      "name the image without folders";
    use.name = gltf::SlotTextureName(TextureGameName(BaseName(raw)), m.extras, key);
    if (use.problem.empty() && (use.name.empty() || use.name == "." || use.name == ".."))
        use.problem = "it has no name the game could load; name the image";
    const std::string bytes = gltf::Utf8ToCp1252(use.name, nullptr);
    if (use.problem.empty() && bytes.size() > kGameNameLength)
        use.problem = "its name has " + std::to_string(bytes.size()) + " characters; the game's materials keep " +
                      std::to_string(kGameNameLength) + "; rename the image";
    return use;
}

// One texture to decode, compare with what the game's places hold, and
// encode.
struct Job {
    std::string label;
    Use use;
    std::vector<std::uint8_t> bytes;   // the scene's image
    std::optional<TextureFile> theirs; // the named DDS or TGA the game's places hold
    std::string error;
    bool kept = false;
    DdsEncoding encoding;
    TextureWrite write;
};

// The texture decoded, compared with what the game's places hold, and, when
// it is new, made ready to encode.
void Prepare(Job& job, const fs::path& folder) {
    Rgba8Image pixels;
    if (!DecodeImage(job.bytes, job.use.name, pixels, job.error))
        return;
    job.bytes = {};
    // What the game's places already hold with these very pixels stays as it is.
    if (job.theirs) {
        Rgba8Image theirs;
        std::string ignored;
        if (DecodeImage(job.theirs->bytes, job.theirs->source, theirs, ignored) && theirs.width == pixels.width &&
            theirs.height == pixels.height && theirs.pixels == pixels.pixels) {
            job.kept = true;
            return;
        }
    }
    if (!job.encoding.Prepare(pixels, {job.use.normalMap}, job.error))
        return;
    job.write.name = job.use.name;
    job.write.material = job.use.material;
    job.write.file = folder / (job.use.name + ".dds");
    job.write.kind = pixels.HasAlpha() ? "DXT5" : "DXT1";
    job.write.width = pixels.width;
    job.write.height = pixels.height;
}

} // namespace

TexturePlan PlanTextures(const gltf::Document& doc, const fs::path& sceneFile, const fs::path& folder,
                         TextureFinder& held, unsigned threads, bool encode) {
    TexturePlan plan;
    // The materials meshes use, in order.
    std::vector<bool> used(doc.materials.size(), false);
    for (const auto& node : doc.nodes)
        if (node.mesh >= 0 && std::size_t(node.mesh) < doc.meshes.size())
            for (const auto& p : doc.meshes[std::size_t(node.mesh)].primitives)
                if (p.material >= 0 && std::size_t(p.material) < used.size())
                    used[std::size_t(p.material)] = true;
    std::map<std::string, int> planned; // lower-case name -> image written under it
    std::vector<Job> jobs;
    for (std::size_t mi = 0; mi < doc.materials.size(); ++mi) {
        if (!used[mi])
            continue;
        const gltf::Material& m = doc.materials[mi];
        for (const Use& use :
             {UseOf(doc, m, m.baseColorTexture, "diffuseMap", false), UseOf(doc, m, m.normalTexture, "normalMap", true),
              UseOf(doc, m, m.emissiveTexture, "glowMap", false)}) {
            if (use.image < 0)
                continue; // a name only: nothing to write
            const std::string label = "material '" + use.material + "': texture '" + use.name + "': ";
            if (!use.problem.empty()) {
                plan.errors.push_back(label + use.problem);
                continue;
            }
            const std::string key = Lower(use.name);
            if (auto it = planned.find(key); it != planned.end()) {
                if (it->second != use.image)
                    plan.errors.push_back(label + "another image of the scene has the same name; rename one of them");
                continue;
            }
            planned.emplace(key, use.image);
            const gltf::Image& im = doc.images[std::size_t(use.image)];
            std::vector<std::uint8_t> bytes;
            std::string why;
            if (!im.data.empty()) {
                bytes = im.data;
            } else if (im.uri.rfind("data:", 0) == 0) {
                const auto comma = im.uri.find(',');
                std::optional<std::vector<std::uint8_t>> decoded;
                if (comma != std::string::npos && im.uri.substr(0, comma).find(";base64") != std::string::npos)
                    decoded = Base64(std::string_view(im.uri).substr(comma + 1));
                if (!decoded) {
                    plan.errors.push_back(label + "its embedded image is not base64 data");
                    continue;
                }
                bytes = std::move(*decoded);
            } else if (!im.uri.empty()) {
                std::error_code ec;
                const fs::path sceneFolder = fs::absolute(sceneFile, ec).parent_path();
                if (!ReadBeside(sceneFolder, gltf::DecodeUri(im.uri), bytes, why)) {
                    if (!why.empty())
                        plan.errors.push_back(label + why);
                    continue;
                }
            } else {
                continue;
            }
            // Found (not decoded) here: the finder serves one thread.
            Job& job = jobs.emplace_back();
            job.label = label;
            job.use = use;
            job.bytes = std::move(bytes);
            job.theirs = held.Find(use.name, true);
        }
    }
    // The textures decoded and compared side by side, then the blocks of
    // all that are new shared among the threads (so that three textures
    // keep more than three threads busy); the outcomes taken in the
    // scene's order.
    RunShared(jobs.size(), threads, [&](std::size_t i) { Prepare(jobs[i], folder); });
    std::vector<std::pair<std::size_t, std::size_t>> bands; // (job, band)
    for (std::size_t i = 0; encode && i < jobs.size(); ++i)
        if (jobs[i].error.empty() && !jobs[i].kept)
            for (std::size_t b = 0; b < jobs[i].encoding.Bands(); ++b)
                bands.emplace_back(i, b);
    RunShared(bands.size(), threads,
              [&](std::size_t n) { jobs[bands[n].first].encoding.CompressBand(bands[n].second); });
    for (Job& job : jobs)
        if (encode && job.error.empty() && !job.kept)
            job.write.dds = job.encoding.Take();
    for (Job& job : jobs) {
        if (!job.error.empty())
            plan.errors.push_back(job.label + job.error);
        else if (job.kept)
            plan.kept.push_back(job.use.name);
        else
            plan.writes.push_back(std::move(job.write));
    }
    return plan;
}

std::string WriteTextures(const TexturePlan& plan) {
    for (const TextureWrite& w : plan.writes) {
        const std::string_view bytes(reinterpret_cast<const char*>(w.dds.data()), w.dds.size());
        if (const Error e = platform::WriteFileAtomically(w.file, bytes); !e)
            return e.Message(); // the file, then the system's reason
    }
    return {};
}

fs::path OverrideFolder(const EnvironmentTable& environment) {
    if (const std::string set = LookupEnvironment(environment, "OverridePath"); !set.empty())
        if (auto folders = SplitPathList(set); !folders.empty())
            return folders.front();
    for (const fs::path& folder : SplitPathList(LookupEnvironment(environment, "TexturePath"))) {
        fs::path f = folder;
        if (f.filename().empty())
            f = f.parent_path();
        if (Lower(f.filename().string()) == "override")
            return folder;
    }
    return {};
}

} // namespace tarnwick::app
