// The skeleton search of the MDB import: the host's chosen file, the game's
// archives, loose files beside the model and in the configured folders.
#include "import/SkeletonLookup.h"

#include "import/GR2Importer.h"
#include "host/UI.h"
#include "import/ImportContext.h"
#include "common/Environment.h"
#include "platform/FolderFiles.h"
#include "format/NoCase.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <strings.h>
#include <system_error>

namespace {

namespace platform = tarnwick::platform;

// Whether the file name `entry` is `wanted`, without regard to case.
bool SameName(const std::string& entry, const std::string& wanted) { return tarnwick::EqualNoCase(entry, wanted); }

// "NAME_skel" unless the name already ends so.
std::string SkelName(const std::string& name) {
    const std::string suffix = "_skel";
    // Empty tells the callers there is no second name to try: "body" gives "body_skel", while
    // "body_skel" gives nothing.
    if (tarnwick::EndsWithNoCase(name, suffix))
        return {};
    return name + suffix;
}

// What a model whose skeleton is not found gets (import/SkinImport.cpp).
constexpr const char* kStandInConsequence = "its weights are kept on stand-in bones, one per bone index (named ";

// The line break keeps the mode mark apart from the name. Face mode counts only in MDB order, so
// "body" has three possible keys: "body\n1f", "body\n1" and "body\n0".
std::string CacheKey(const std::string& name, int mode, bool faceMode) {
    return name + (mode == kGR2MDBOrder ? (faceMode ? "\n1f" : "\n1") : "\n0");
}

} // namespace

std::optional<std::filesystem::path> FindLooseSkeleton(const std::filesystem::path& folder, const std::string& name) {
    // An empty name would otherwise search for files called ".gr2" and "_skel.gr2".
    if (name.empty() || folder.empty())
        return std::nullopt;
    std::vector<std::string> wanted{name + ".gr2"};
    if (const std::string skel = SkelName(name); !skel.empty())
        wanted.push_back(skel + ".gr2");
    const auto files = platform::CachedRegularFiles(folder);
    if (!files)
        return std::nullopt;
    // The wanted names form the outer loop, so NAME.gr2 beats NAME_skel.gr2 whatever order the
    // folder lists them in. The path returned uses the spelling found in the folder, not the one
    // asked for.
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
    // Each loose load gets its own importer with the owner's environment. The bone order is
    // requested only in MDB order; in bone order the table itself already holds it.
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
    // This point is reached only with a name and without a chosen file, so a chosen file also
    // serves a packet whose skeleton name is empty.
    const std::vector<std::string> archives = SplitList(LookupEnvironment(owner.environment, "GR2Zip"), ";", false);
    std::vector<std::string> entryNames{name};
    if (const std::string skel = SkelName(name); !skel.empty())
        entryNames.push_back(skel);
    // Each archive is tried for the plain name before any is tried for the second. With archives A
    // and B, the order is NAME in A, NAME in B, NAME_skel in A, NAME_skel in B. An archive hit
    // leaves boneOrder empty.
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

// The reference returned points into a cache held by the context, so it must not be kept beyond
// the run. An exception from the load passes through before anything is cached, so the next
// request tries again.
const std::vector<INode*>& SkeletonBones(ImportContext& context, const std::string& name, int mode, bool faceMode,
                                         const std::string& forWhat) {
    const std::string key = CacheKey(name, mode, faceMode);
    // The two orders live in separate maps. Both hold the same kind of node list, so picking the
    // wrong one would give bones at the wrong indices.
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
        // Stored under the key a later bone-order request will build, so that request is answered
        // without a load. If that order was loaded earlier, emplace keeps the existing entry.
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
