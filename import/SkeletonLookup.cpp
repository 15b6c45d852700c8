// The skeleton search of the MDB import: the host's chosen file, the game's
// archives, loose files beside the model and in the configured folders.
#include "import/SkeletonLookup.h"

#include "import/GR2Importer.h"
#include "host/UI.h"
#include "import/ImportContext.h"
#include "common/Environment.h"
#include "platform/FileIdentity.h"
#include "platform/FolderFiles.h"
#include "format/NoCase.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <strings.h>
#include <system_error>
#include <unordered_map>

namespace {

namespace platform = tarnwick::platform;

// The regular files of the folders searched for loose skeletons, kept for
// the process: in a batch run every model of a folder looks in it, and a
// folder of N models was listed N times (N * N names). Each use still
// checks the folder (one stat, platform/FileIdentity.h): one changed since
// (a file added, removed or renamed) is listed again, and so is one changed
// less than a second before it was listed.
class FolderFiles {
public:
    using Names = std::vector<std::string>;

    // The file names in listing order; null when the folder cannot be read.
    std::shared_ptr<const Names> Get(const std::filesystem::path& folder) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return nullptr;
        const platform::FileIdentity now = platform::IdentityOf(st);
        const std::string key = folder.string();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (auto it = entries_.find(key); it != entries_.end() && it->second.settled && it->second.identity == now)
                return it->second.names;
        }
        const std::int64_t listedAt = platform::FileClockNow();
        auto names = std::make_shared<Names>();
        if (!platform::ListRegularFiles(folder, *names))
            return names; // what could be listed, not kept
        const bool settled = platform::SettledWhenRead(now, listedAt);
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() >= kMaxEntries)
            entries_.clear();
        entries_[key] = Entry{now, settled, names};
        return names;
    }

private:
    struct Entry {
        platform::FileIdentity identity;
        bool settled = false;
        std::shared_ptr<const Names> names;
    };
    static constexpr std::size_t kMaxEntries = 64;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

FolderFiles& LooseFolders() {
    static auto* folders = new FolderFiles;
    return *folders;
}

// Whether the file name `entry` is `wanted`, without regard to case.
bool SameName(const std::string& entry, const std::string& wanted) { return tarnwick::EqualNoCase(entry, wanted); }

// "NAME_skel" unless the name already ends so.
std::string SkelName(const std::string& name) {
    const std::string suffix = "_skel";
    if (tarnwick::EndsWithNoCase(name, suffix))
        return {};
    return name + suffix;
}

// What a model whose skeleton is not found gets (import/SkinImport.cpp).
constexpr const char* kStandInConsequence = "its weights are kept on stand-in bones, one per bone index (named ";

std::string CacheKey(const std::string& name, int mode, bool faceMode) {
    return name + (mode == kGR2MDBOrder ? (faceMode ? "\n1f" : "\n1") : "\n0");
}

} // namespace

std::optional<std::filesystem::path> FindLooseSkeleton(const std::filesystem::path& folder, const std::string& name) {
    if (name.empty() || folder.empty())
        return std::nullopt;
    std::vector<std::string> wanted{name + ".gr2"};
    if (const std::string skel = SkelName(name); !skel.empty())
        wanted.push_back(skel + ".gr2");
    const auto files = LooseFolders().Get(folder);
    if (!files)
        return std::nullopt;
    for (const std::string& want : wanted)
        for (const std::string& file : *files)
            if (SameName(file, want))
                return folder / file;
    return std::nullopt;
}

std::vector<std::filesystem::path> LooseSkeletonFolders(const ImportContext& context) {
    std::vector<std::filesystem::path> folders;
    if (!context.importer.sourceFolder.empty())
        folders.emplace_back(context.importer.sourceFolder);
    for (const std::string& folder : SplitList(LookupEnvironment(context.importer.environment, "GR2Path"), ";", true))
        folders.emplace_back(folder);
    return folders;
}

std::optional<std::string> LoadSkeletonBones(ImportContext& context, const std::string& name, int mode, bool faceMode,
                                             Tab<INode*>& table, Tab<INode*>* boneOrder) {
    BaseImporter& owner = context.importer;
    auto loadFile = [&](const std::filesystem::path& file) {
        GR2Importer granny(name.c_str(), owner.impInterface, owner.maxInterface, owner.suppressPrompts);
        granny.environment = owner.environment;
        granny.LoadSkeletonFile(file.string(), table, mode, faceMode, mode == kGR2MDBOrder ? boneOrder : nullptr);
        return file.string();
    };

    // The host's choice wins.
    if (!owner.skeletonFile.empty())
        return loadFile(owner.skeletonFile) + " (the file chosen for every skeleton)";

    // The game's archives: the skeleton's own name, then NAME_skel.
    if (name.empty())
        return std::nullopt;
    const std::vector<std::string> archives = SplitList(LookupEnvironment(owner.environment, "GR2Zip"), ";", false);
    std::vector<std::string> entryNames{name};
    if (const std::string skel = SkelName(name); !skel.empty())
        entryNames.push_back(skel);
    for (const std::string& entryName : entryNames) {
        GR2Importer granny(entryName.c_str(), owner.impInterface, owner.maxInterface, owner.suppressPrompts);
        granny.environment = owner.environment;
        for (const std::string& archive : archives)
            if (granny.LoadArchiveSkeleton(archive.c_str(), table, mode, faceMode))
                return entryName + ".gr2 in " + archive;
    }

    // Loose files.
    for (const auto& folder : LooseSkeletonFolders(context))
        if (auto file = FindLooseSkeleton(folder, name))
            return loadFile(*file);
    return std::nullopt;
}

const std::vector<INode*>& SkeletonBones(ImportContext& context, const std::string& name, int mode, bool faceMode,
                                         const std::string& forWhat) {
    const std::string key = CacheKey(name, mode, faceMode);
    auto& cache = mode == kGR2MDBOrder ? context.skeletonCache : context.skeletonBoneOrderCache;
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    Tab<INode*> table, boneOrder;
    const std::optional<std::string> source = LoadSkeletonBones(context, name, mode, faceMode, table, &boneOrder);
    // The skin's load gives the collision spheres' bone order too, so the
    // file is converted and read once for both.
    if (boneOrder.Count() > 0) {
        std::vector<INode*> order;
        for (int i = 0; i < boneOrder.Count(); ++i)
            order.push_back(boneOrder[i]);
        context.skeletonBoneOrderCache.emplace(CacheKey(name, kGR2BoneOrder, false), std::move(order));
    }
    std::vector<INode*> bones;
    for (int i = 0; i < table.Count(); ++i)
        bones.push_back(table[i]);
    // One line per skeleton and run, whichever order asked first.
    if (context.skeletonsReported.insert(name).second) {
        if (source && !bones.empty())
            HostLog(LogKind::Info, "Skeleton " + name + " for " + forWhat + ": " + *source);
        else if (source)
            HostLog(LogKind::Warning, "Skeleton " + name + " for " + forWhat + ": " + *source +
                                          " holds no single skeleton; " + kStandInConsequence + name + " bone N)");
        else
            HostLog(LogKind::Warning,
                    "Skeleton " + name + " for " + forWhat +
                        " not found (looked in the GR2Zip archives, the model's folder and the GR2Path folders, "
                        "as " +
                        name + ".gr2 and " + name + "_skel.gr2); " + kStandInConsequence + name + " bone N)");
    }
    return cache.emplace(key, std::move(bones)).first->second;
}
