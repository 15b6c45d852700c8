#include "batch/BatchConvert.h"

#include "platform/Limits.h"
#include "platform/MemoryBudget.h"
#include "session/Failure.h"
#include "export/NWN2Export.h"
#include "import/NWN2Import.h"
#include "session/PluginOptions.h"
#include "session/SceneCheck.h"
#include "session/SceneFiles.h"
#include "session/TextureExport.h"
#include "textures/Textures.h"
#include "session/UserConfig.h"
#include "common/Environment.h"
#include "export/GR2Export.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "import/GR2Importer.h"
#include "platform/TempFile.h"
#include "common/ClassIDs.h"
#include "format/NoCase.h"
#include "platform/FolderFiles.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <list>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace tarnwick::app {

namespace {

// How far a thread's heap grows at once in a run with several threads.
constexpr int kThreadHeapStep = 32 << 20;

// Where the extension of the last part of `path` starts, as
// std::filesystem::path::extension() has it: at its last dot, unless that
// begins the name (".name") or the name is "." or ".."; npos when it has
// none.
std::size_t ExtensionAt(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view part = std::string_view(path).substr(name);
    if (part == "." || part == "..")
        return std::string::npos;
    const std::size_t dot = part.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string::npos : name + dot;
}

// `path` with its extension replaced by `extension` (as
// std::filesystem::path::replace_extension does).
std::string WithExtension(std::string path, const std::string& extension) {
    if (const std::size_t at = ExtensionAt(path); at != std::string::npos)
        path.resize(at);
    return path + extension;
}

bool IsImportableName(const std::string& file) {
    const std::size_t at = ExtensionAt(file);
    const std::string e = at == std::string::npos ? std::string() : Lower(file.substr(at));
    return e == ".mdb" || e == ".gr2" || e == ".trn" || e == ".trx";
}

bool IsTerrain(const fs::path& file) {
    const std::string e = Lower(file.extension().string());
    return e == ".trn" || e == ".trx";
}

// The plug-ins' UI for one conversion: nothing is shown; messages are kept
// for the summary, questions get --yes/--no or their default, dialogs are
// accepted as they stand.
class QuietUI : public HostUI {
public:
    explicit QuietUI(Answer answer) : answer_(answer) {}
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override {
        const UINT buttons = type & MB_TYPEMASK;
        const bool question = buttons == MB_YESNO || buttons == MB_YESNOCANCEL || buttons == MB_OKCANCEL;
        if (question && answer_ != Answer::Ask) {
            const bool yes = answer_ == Answer::Yes;
            if (buttons == MB_OKCANCEL)
                return yes ? IDOK : IDCANCEL;
            return yes ? IDYES : IDNO;
        }
        if ((type & MB_ICONMASK) == MB_ICONERROR) {
            // The caption ("Import Error") is the command's failure line here.
            errors.push_back(text);
        } else if (!question) {
            warnings.push_back(caption.empty() ? text : caption + ": " + text);
        }
        return DefaultAnswer(type);
    }
    void LogEntry(LogKind kind, const std::string& text) override {
        if (kind == LogKind::Warning)
            warnings.push_back(text);
    }
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

private:
    Answer answer_;
};

// PNG forms of the textures, shared by every conversion of the run: a
// texture many models use is decoded once. Keyed by where the file was
// found (a path, or archive:entry). The cache keeps at most kCacheBytes of
// PNG, the least recently used going first; a larger PNG is not kept (a
// run over a game's folders would otherwise hold every texture it met).
class TextureCache {
public:
    static constexpr std::uint64_t kCacheBytes = platform::limits::kRunMemoryBase / 4;

    std::optional<gltf::TextureImage> Get(const TextureFile& file, const std::string& name,
                                          std::vector<std::string>& warnings) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (auto it = images_.find(file.source); it != images_.end()) {
                used_.splice(used_.begin(), used_, it->second.used);
                return it->second.image;
            }
        }
        Rgba8Image pixels;
        std::string why;
        std::optional<gltf::TextureImage> made;
        if (DecodeImage(file.bytes, "texture '" + name + "': " + file.source, pixels, why)) {
            const bool alpha = pixels.HasAlpha();
            made = gltf::TextureImage{EncodePng(std::move(pixels)), alpha};
        } else
            warnings.push_back(why);
        const std::uint64_t bytes = made ? made->png.size() : 0;
        if (bytes > kCacheBytes)
            return made;
        std::lock_guard<std::mutex> lock(mutex_);
        auto [it, added] = images_.try_emplace(file.source);
        if (!added) // another job decoded it meanwhile
            return it->second.image;
        used_.push_front(file.source);
        it->second = {made, used_.begin()};
        held_ += bytes;
        while (held_ > kCacheBytes) {
            auto last = images_.find(used_.back());
            held_ -= last->second.image ? last->second.image->png.size() : 0;
            images_.erase(last);
            used_.pop_back();
        }
        return made;
    }

private:
    struct Entry {
        std::optional<gltf::TextureImage> image;
        std::list<std::string>::iterator used;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> images_;
    std::list<std::string> used_; // most recently used first
    std::uint64_t held_ = 0;      // PNG bytes in images_
};

std::optional<std::string> FileIdentity(const fs::path& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// Granny files that more than one scene of a run writes: the skeleton of
// an animation's scene has the name of the skeleton's own scene's file. The
// bytes may differ (an animation file's skeleton is not always the skeleton
// file's), so which one lands must not depend on which thread gets there
// last: a scene that is that one file wins over a scene that writes it
// beside others, then the earlier job of the run.
class SharedGrannyOutputs {
public:
    // Writes `bytes` to `path` unless a scene that outranks `rank` has
    // written it in this run; the ranking and the write are one step.
    tarnwick::Error Write(const fs::path& path, std::string_view bytes, std::pair<int, std::size_t> rank) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto [it, first] = owners_.try_emplace(Lower(path.string()), rank);
        if (!first) {
            if (it->second < rank)
                return {};
            it->second = rank;
        }
        return platform::WriteFileAtomically(path, bytes);
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::pair<int, std::size_t>> owners_;
};

struct RunState {
    const PluginLibrary& library;
    const ConvertOptions& options;
    SharedGrannyOutputs granny;
    std::vector<fs::path> textureFolders;
    std::vector<fs::path> textureArchives;
    TextureCache textures;
    // Every folder and archive the textures are looked for in, listed once.
    std::shared_ptr<TextureListings> listings = MakeTextureListings();
};

template <class Plugin>
PluginPtr<Plugin> MakePlugin(const PluginLibrary& library, SClass_ID superClass, Class_ID id) {
    ClassDesc2* desc = library.FindClass(superClass, id);
    return PluginPtr<Plugin>(desc ? static_cast<Plugin*>(desc->Create(FALSE)) : nullptr);
}

void ToScene(RunState& run, const ConvertJob& job, ConvertOutcome& result) {
    Scene scene;
    ScopedActiveScene active(scene);
    QuietUI ui(run.options.answer);
    ScopedHostUI scopedUI(&ui);
    auto importer = MakePlugin<SceneImport>(run.library, SCENE_IMPORT_CLASS_ID, NWN2IMPORT_CLASS_ID);
    if (!importer) {
        result.error = "the plug-in library has no MDB importer";
        result.failure = tarnwick::Error(tarnwick::ErrorKind::Unsupported, result.error);
        return;
    }
    // What the importer writes besides the scene (a skeleton's .smd and
    // .dat) goes beside the output, never into the source's folder.
    std::error_code ec;
    fs::create_directories(job.output.parent_path(), ec);
    scene.GetInterface().SetImportSideFolder(job.output.parent_path().string());
    // The importer this program links is the one the module made: its run
    // returns the failure's kind and place beside the message it shows.
    if (auto* nwn2 = dynamic_cast<NWN2Import*>(importer.get()))
        result.failure = nwn2->Import(job.source.c_str(), &scene.GetImpInterface(), &scene.GetInterface(), TRUE);
    else
        importer->DoImport(job.source.c_str(), &scene.GetImpInterface(), &scene.GetInterface(), TRUE);
    // An animation whose skeleton is nowhere to be found is no scene: the
    // file is skipped, with the importer's reason.
    if (ui.errors.size() == 1)
        if (const auto at = ui.errors.front().find(kNoSkeletonForAnimation); at != std::string::npos) {
            // One reason for all such files, so that the summary counts
            // them together; the importer's own words (which skeletons it
            // looked for, and where) are the file's note.
            result.skipped = true;
            result.error = "no skeleton for the animation (see --verbose for where it was looked for)";
            result.warnings.push_back(WithoutFileName(ui.errors.front().substr(at), job.source.string()));
            return;
        }
    for (auto& w : ui.warnings)
        result.warnings.push_back(w);
    if (!ui.errors.empty()) {
        result.error = WithoutFileName(ui.errors.front(), job.source.string());
        return;
    }
    if (scene.NodeCount() == 0) {
        // An area's terrain file often holds no tiles (interiors): nothing
        // to convert, and nothing wrong.
        result.skipped = IsTerrain(job.source);
        result.error = result.skipped ? kNoTerrainTiles : "nothing imported";
        result.failure = tarnwick::Error(tarnwick::ErrorKind::Unsupported, result.error);
        return;
    }
    TextureFinder finder(job.source.parent_path(), run.textureFolders, run.textureArchives, run.listings);
    std::vector<std::string> textureWarnings;
    gltf::WriteOptions writeOptions;
    // The job's textures held within the run's memory budget until its
    // scene is written: a job with large textures waits while others hold
    // theirs, so fewer such jobs run at once. Only the first waits.
    std::vector<platform::MemoryReservation> memory;
    writeOptions.findTexture = [&](const std::string& name) -> std::optional<gltf::TextureImage> {
        auto file = finder.Find(name);
        if (!file)
            return std::nullopt;
        if (const std::uint64_t bytes = TextureMemoryBytes(file->bytes); bytes > 0)
            memory.push_back(memory.empty() ? platform::MemoryReservation(bytes)
                                            : platform::MemoryReservation::Now(bytes));
        return run.textures.Get(*file, name, textureWarnings);
    };
    // The scene's freed memory stays in the thread's heap for its next file
    // (the jobs' reservations bound the run's memory): handing it back after
    // every file costs a quarter of a run on one thread in page faults, and
    // on several threads interrupts all of them for every page.
    auto saved = SaveSceneAndReset(scene, job.output, writeOptions, false);
    for (auto& w : saved.warnings)
        result.warnings.push_back(std::move(w));
    for (auto& w : finder.TakeWarnings())
        result.warnings.push_back(std::move(w));
    for (auto& w : textureWarnings)
        result.warnings.push_back(std::move(w));
    if (!saved) {
        result.error = saved.error;
        result.failure = saved.failure;
        return;
    }
    result.ok = true;
}

// `index` is the job's place in the run (see SharedGrannyOutputs).
void ToModel(RunState& run, const ConvertJob& job, std::size_t index, ConvertOutcome& result) {
    Scene scene;
    ScopedActiveScene active(scene);
    QuietUI ui(run.options.answer);
    ScopedHostUI scopedUI(&ui);
    gltf::Document doc;
    auto read = gltf::ReadGltfDocument(job.source, doc);
    if (!read) {
        result.error = WithoutFileName(read.error, job.source.string());
        result.failure = read.failure;
        return;
    }
    auto made = gltf::DocumentToScene(doc, scene, job.source.string());
    result.warnings = read.warnings;
    result.warnings.insert(result.warnings.end(), made.warnings.begin(), made.warnings.end());
    if (!made) {
        result.error = WithoutFileName(made.error, job.source.string());
        result.failure = made.failure;
        return;
    }
    scene.SetFilePath(job.source.string());
    // The textures the model needs written, checked and encoded before
    // anything is written (as `export` does): looked for beside the model,
    // beside the scene and in the game's places. The batch's threads keep
    // the cores busy, so each job encodes on one.
    TexturePlan textures;
    std::set<std::string> written;
    if (run.options.writeTextures) {
        std::error_code ec;
        const fs::path folder =
            run.options.textureFolder.empty() ? fs::absolute(job.output, ec).parent_path() : run.options.textureFolder;
        std::vector<fs::path> searched{job.source.parent_path()};
        searched.insert(searched.end(), run.textureFolders.begin(), run.textureFolders.end());
        // Listed afresh: the run's listings do not see what other jobs write.
        TextureFinder held(folder, std::move(searched), run.textureArchives);
        textures = PlanTextures(doc, job.source, folder, held, 1);
        if (!textures.errors.empty()) {
            result.error = std::to_string(textures.errors.size()) +
                           " texture(s) cannot be written for the game (--no-textures writes the models alone): ";
            for (std::size_t i = 0; i < textures.errors.size(); ++i)
                result.error += (i ? "; " : "") + textures.errors[i];
            result.failure = tarnwick::Error(tarnwick::ErrorKind::BadValue, result.error);
            return;
        }
        for (const auto& w : textures.writes)
            written.insert(w.name);
    }
    // What the game will not load as the scene has it.
    TextureFinder finder(job.source.parent_path(), run.textureFolders, run.textureArchives, run.listings);
    const auto findings =
        CheckScene(doc, &finder, !run.textureFolders.empty() || !run.textureArchives.empty(), &written);
    for (const auto& f : findings)
        result.warnings.push_back(f.Text());
    if (run.options.strict && !findings.empty()) {
        result.error = std::to_string(findings.size()) + " check" + (findings.size() == 1 ? "" : "s") +
                       " failed (--strict): " + findings.front().Text();
        result.failure = tarnwick::Error(tarnwick::ErrorKind::BadValue, result.error);
        return;
    }
    std::error_code ec;
    fs::create_directories(job.output.parent_path(), ec);
    // A scene of a skeleton or animations alone goes back as Granny files
    // (an MDB of nothing would be an empty model).
    if (!exporter::HasModelContent(scene) && exporter::HasGR2Content(scene)) {
        const auto granny = exporter::BuildGR2Files(scene, job.source.filename().string());
        result.warnings.insert(result.warnings.end(), granny.warnings.begin(), granny.warnings.end());
        if (!granny.ok()) {
            result.error = granny.error;
            result.failure = tarnwick::Error(tarnwick::ErrorKind::BadValue, result.error);
            return;
        }
        const std::pair<int, std::size_t> rank{granny.files.size() == 1 ? 0 : 1, index};
        for (const auto& file : granny.files) {
            const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
            if (const tarnwick::Error e = run.granny.Write(job.output.parent_path() / file.name, bytes, rank); !e) {
                result.error = e.Message();
                result.failure = e;
                return;
            }
        }
        // Said as the first file written (the skeleton, when there is one).
        if (!granny.files.empty())
            result.job.output = job.output.parent_path() / granny.files.front().name;
        result.ok = true;
        return;
    }
    auto exporter = MakePlugin<SceneExport>(run.library, SCENE_EXPORT_CLASS_ID, NWN2EXPORT_CLASS_ID);
    if (!exporter) {
        result.error = "the plug-in library has no MDB exporter";
        result.failure = tarnwick::Error(tarnwick::ErrorKind::Unsupported, result.error);
        return;
    }
    const auto before = FileIdentity(job.output);
    // Prompts on, so that a failure comes back as the exporter's message;
    // its dialog is accepted as it stands.
    if (auto* nwn2 = dynamic_cast<NWN2Export*>(exporter.get()))
        result.failure = nwn2->Export(job.output.c_str(), &scene.GetExpInterface(), &scene.GetInterface(), FALSE, 0);
    else
        exporter->DoExport(job.output.c_str(), &scene.GetExpInterface(), &scene.GetInterface(), FALSE, 0);
    for (auto& w : ui.warnings)
        result.warnings.push_back(w);
    if (!ui.errors.empty()) {
        result.error = WithoutFileName(ui.errors.front(), job.output.string());
        return;
    }
    if (result.failure.Failed()) { // the exporter's own message (naming the model), when no box said it
        result.error = result.failure.Message();
        return;
    }
    const auto after = FileIdentity(job.output);
    if (!after || after == before) {
        result.error = "nothing exported";
        result.failure = tarnwick::Error(tarnwick::ErrorKind::Unsupported, result.error);
        return;
    }
    if (std::string e = WriteTextures(textures); !e.empty()) {
        result.error = std::move(e);
        result.failure = tarnwick::Error(tarnwick::ErrorKind::WriteFailed, result.error);
        return;
    }
    result.ok = true;
}

// One line that rewrites itself on a terminal; elsewhere (a log, a pipe)
// one line per converted file. Failures are told as they happen, one line
// each on the error stream; skips are left to the summary.
class Progress {
public:
    Progress(const ConvertOptions& options, std::size_t total)
        : options_(options), total_(total),
          terminal_(options.errIsTerminal >= 0 ? options.errIsTerminal != 0 : isatty(fileno(options.err)) != 0) {}

    void Done(const ConvertOutcome& o) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        const bool failed = !o.ok && !o.skipped;
        if (failed) {
            Clear();
            std::fprintf(options_.err, "%s\n", FailureText("convert", o.job.source.string(), o.error).c_str());
            std::fflush(options_.err);
        }
        if (options_.quiet)
            return;
        if (terminal_) {
            // The bar is drawn again at most every kRedraw, and after a
            // failure and for the last file: a draw per file of a fast run
            // would be two terminal writes per file under this lock.
            const auto now = std::chrono::steady_clock::now();
            if (!failed && done_ < total_ && shown_ && now - drawn_ < kRedraw)
                return;
            drawn_ = now;
            Clear();
            Draw(o.job.name);
        } else if (o.ok) {
            std::fprintf(options_.out, "[%zu/%zu] converted %s -> %s\n", done_, total_, o.job.name.c_str(),
                         o.job.output.c_str());
        }
    }
    void End() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (terminal_)
            Clear();
    }

private:
    void Clear() {
        if (shown_)
            std::fprintf(options_.err, "\r\033[K");
        shown_ = false;
    }
    void Draw(const std::string& name) {
        constexpr int kWidth = 30;
        const int filled = total_ ? int(kWidth * done_ / total_) : kWidth;
        std::string bar(std::size_t(filled), '#');
        bar.resize(kWidth, '.');
        std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
        std::fprintf(options_.err, "\r[%s] %zu/%zu %s", bar.c_str(), done_, total_, shown.c_str());
        std::fflush(options_.err);
        shown_ = true;
    }

    static constexpr std::chrono::milliseconds kRedraw{50};

    const ConvertOptions& options_;
    std::size_t total_;
    bool terminal_;
    std::mutex mutex_;
    std::size_t done_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point drawn_{};
};

// Appends the regular files of `folder` (a link counts when it leads to
// one) to `files` and its folders (not links to them) to `folders`, each
// with the folder's path before it. Returns 0, or the error that stopped
// the listing (what was listed before it is kept).
int ListFolder(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders) {
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    return platform::ListFolderEntries(
        folder, [&](const char* name, bool isFolder) { (isFolder ? folders : files).push_back(prefix + name); });
}

// The processors the run's threads are on, claimed one each as they start.
// A thread made by another, or woken by it, is often put on its maker's
// processor and shares it for many milliseconds until the scheduler's
// balancing moves one of them, while separate processes are spread as they
// start their programs. A worker that finds its processor claimed moves to
// one no thread of the run is on (which other programs may still use: the
// scheduler's balancing goes on as ever).
class Processors {
public:
    Processors() {
        if (::sched_getaffinity(0, sizeof allowed_, &allowed_) != 0)
            CPU_ZERO(&allowed_);
    }
    // Claims the calling thread's processor, or moves it to an unclaimed one
    // (the next in order after its own).
    void Claim() {
        const int cpu = ::sched_getcpu();
        if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed_))
            return;
        if (!Take(cpu))
            for (int step = 1; step < CPU_SETSIZE; ++step)
                if (const int other = (cpu + step) % CPU_SETSIZE; CPU_ISSET(other, &allowed_) && Take(other)) {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(other, &one);
                    // Moved there at once; then free to go anywhere again.
                    if (::sched_setaffinity(0, sizeof one, &one) == 0)
                        ::sched_setaffinity(0, sizeof allowed_, &allowed_);
                    return;
                }
    }

private:
    bool Take(int cpu) {
        const std::uint64_t bit = std::uint64_t(1) << (cpu % 64);
        return !(claimed_[cpu / 64].fetch_or(bit) & bit);
    }
    cpu_set_t allowed_;
    std::atomic<std::uint64_t> claimed_[CPU_SETSIZE / 64] = {};
};

} // namespace

ConvertPlan PlanConversion(const std::vector<fs::path>& inputs, const fs::path& outputFolder, ConvertTarget target,
                           const std::string& sceneExtension) {
    ConvertPlan plan;
    // The wanted files in order, with the place each keeps under the output
    // folder; their outputs are named once all are known. Kept as text: a
    // path object splits itself into parts at every step, which for a large
    // folder cost more than listing it.
    struct Wanted {
        std::string file, relative;
    };
    std::vector<Wanted> wanted;
    const std::string extension = target == ConvertTarget::Scene ? sceneExtension : ".mdb";
    auto consider = [&](std::string file, std::string relative) {
        const bool kind = target == ConvertTarget::Scene ? IsImportableName(file) : IsSceneFile(file);
        if (!kind) {
            plan.skipped.push_back({file, target == ConvertTarget::Scene ? "not a model, Granny or terrain file"
                                                                         : "not a glTF scene (.gltf, .glb)"});
            return;
        }
        wanted.push_back({std::move(file), std::move(relative)});
    };
    for (const auto& input : inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec)) {
            // Folder by folder, so that one that cannot be read is named
            // and the others are still converted (links to folders are not
            // followed).
            std::vector<std::string> files;
            std::vector<std::string> folders{input.native()};
            while (!folders.empty()) {
                const std::string folder = std::move(folders.back());
                folders.pop_back();
                if (const int error = ListFolder(folder, files, folders))
                    plan.errors.push_back(folder + ": cannot be read: " + std::system_category().message(error));
            }
            // In path order (component by component), compared as text with
            // the separator below every other character: the same order,
            // without splitting each path into parts at every comparison.
            std::sort(files.begin(), files.end(), [](const std::string& x, const std::string& y) {
                const std::size_t n = std::min(x.size(), y.size());
                for (std::size_t i = 0; i < n; ++i)
                    if (x[i] != y[i]) {
                        if (x[i] == '/' || y[i] == '/')
                            return x[i] == '/';
                        return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
                    }
                return x.size() < y.size();
            });
            // The listing's paths are the input's followed by the relative
            // path: cut, not worked out part by part.
            std::string base = input.native();
            if (!base.empty() && base.back() != '/')
                base += '/';
            for (auto& text : files) {
                if (text.size() > base.size() && text.compare(0, base.size(), base) == 0 &&
                    text.find("//", base.size()) == std::string::npos) {
                    std::string relative = text.substr(base.size());
                    consider(std::move(text), std::move(relative));
                } else {
                    std::string relative = fs::path(text).lexically_relative(input).string();
                    consider(std::move(text), std::move(relative));
                }
            }
        } else if (fs::is_regular_file(input, ec)) {
            consider(input.native(), input.filename().native());
        } else {
            plan.errors.push_back(input.string() + ": " + kNoSuchFileOrFolder);
        }
    }
    // Outputs by their lower-case paths (so that a folder that ignores case
    // sees no collision either). Files of one name but for their extensions
    // (X.mdb, X.gr2) keep their extensions in their outputs' names.
    const std::string& folderText = outputFolder.native();
    auto under = [&](const std::string& relative) {
        if (relative.empty() || relative.front() == '/')
            return (outputFolder / relative).native(); // not seen from a listing
        if (folderText.empty())
            return relative;
        return folderText.back() == '/' ? folderText + relative : folderText + '/' + relative;
    };
    // Each output's path and its lower-case form, made once.
    std::vector<std::pair<std::string, std::string>> named;
    named.reserve(wanted.size());
    std::unordered_map<std::string, std::unordered_set<std::string>> sharing; // output -> the sources' relative paths
    sharing.reserve(wanted.size());
    for (const auto& w : wanted) {
        std::string out = WithExtension(under(w.relative), extension);
        std::string lower = Lower(out);
        sharing[lower].insert(Lower(w.relative));
        named.emplace_back(std::move(out), std::move(lower));
    }
    std::unordered_set<std::string> outputs;
    outputs.reserve(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        Wanted& w = wanted[i];
        auto& [out, lower] = named[i];
        if (sharing[lower].size() > 1) {
            out = under(w.relative + extension);
            lower = Lower(out);
        }
        if (!outputs.insert(std::move(lower)).second) {
            plan.skipped.push_back({w.file, "its output's name is another file's but for case"});
            continue;
        }
        plan.jobs.push_back({fs::path(std::move(w.file)), fs::path(std::move(out)), std::move(w.relative)});
    }
    return plan;
}

ConvertSummary RunConversion(const std::vector<ConvertJob>& jobs, const PluginLibrary& library,
                             const ConvertOptions& options) {
    RunState run{library, options};
    // The configuration's texture places, read once for the whole run.
    if (const auto config = ConfigFileInUse()) {
        const EnvironmentTable environment = LoadEnvironment(*config);
        run.textureFolders = SplitPathList(LookupEnvironment(environment, "TexturePath"));
        run.textureArchives = SplitPathList(LookupEnvironment(environment, "TextureZip"));
    }
    ConvertSummary summary;
    summary.outcomes.resize(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        summary.outcomes[i].job = jobs[i];

    unsigned threads =
        options.threads > 0 ? unsigned(options.threads) : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, std::max<std::size_t>(jobs.size(), 1));
    Progress progress(options, jobs.size());
    // The outputs reach the disk in one flush at the end, not each on its
    // own: per-file flushes make the threads queue on the disk. Replaced
    // outputs are removed beside the workers.
    platform::DeferredFlush flush(threads);
    // The largest files first, so that no large one is left to run alone
    // at the end; the outcomes keep the jobs' order. The sizes are looked
    // up by the workers, each a share, before any starts its first job:
    // one thread's lookups of a large folder's files kept the others
    // waiting.
    std::vector<std::pair<std::uintmax_t, std::size_t>> order(jobs.size());
    auto measure = [&](std::size_t share, std::size_t shares) {
        for (std::size_t i = share; i < jobs.size(); i += shares) {
            std::error_code ec;
            const auto size = fs::file_size(jobs[i].source, ec);
            order[i] = {ec ? 0 : size, i};
        }
    };
    auto largestFirst = [&]() noexcept {
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    };
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t n; (n = next.fetch_add(1)) < jobs.size();) {
            const std::size_t i = order[n].second;
            ConvertOutcome& o = summary.outcomes[i];
            // The job's share of the run's memory for its input, held while
            // it runs: large files wait for one another, so fewer of them
            // run at once (its textures are reserved beside it).
            const platform::MemoryReservation input(platform::limits::kRunMemoryPerInputByte * order[n].first);
            try {
                if (options.target == ConvertTarget::Scene)
                    ToScene(run, jobs[i], o);
                else
                    ToModel(run, jobs[i], i, o);
            } catch (const std::exception& e) {
                o.ok = false;
                o.error = e.what();
            }
            progress.Done(o);
        }
    };
    if (threads > 1) {
        // Each thread allocates from a heap of its own, which the allocator
        // grows a little at a time by default; every growth changes the
        // process's memory map, and every thread's page faults wait for it.
        // Growing in large steps (address space only: pages are still
        // touched as they are used) takes that out of the way.
        static std::once_flag padded;
        std::call_once(padded, [] { mallopt(M_TOP_PAD, kThreadHeapStep); });
    }
    if (threads <= 1) {
        measure(0, 1);
        largestFirst();
        work();
    } else {
        // The workers start together, once all are made, and this thread
        // is one of them: made one by one while the earlier ones already
        // ran, the later ones started up to 30 ms late on a busy machine
        // (each creation waited for a processor and for the memory map the
        // running threads were faulting into).
        std::latch start(1);
        std::barrier measured(std::ptrdiff_t(threads), largestFirst);
        Processors processors;
        processors.Claim();
        std::vector<std::thread> pool;
        try {
            for (unsigned t = 1; t < threads; ++t)
                pool.emplace_back([&, t] {
                    start.wait();
                    measure(t, threads);
                    // A move to another processor may wait for that one:
                    // made while the others still measure.
                    auto arrived = measured.arrive();
                    processors.Claim();
                    measured.wait(std::move(arrived));
                    work();
                });
        } catch (...) {
            // The threads made so far do the jobs; the shares of those not
            // made are measured here, and the error passes on once the
            // jobs are done.
            start.count_down();
            for (std::size_t t = pool.size() + 1; t < threads; ++t) {
                measure(t, threads);
                [[maybe_unused]] auto arrived = measured.arrive();
            }
            measure(0, threads);
            [[maybe_unused]] auto arrived = measured.arrive();
            for (auto& t : pool)
                t.join();
            throw;
        }
        start.count_down();
        measure(0, threads);
        measured.arrive_and_wait();
        work();
        for (auto& t : pool)
            t.join();
    }
    progress.End();
    if (auto flushed = flush.Finish(); !flushed)
        summary.flushError = flushed.Message();
    for (const auto& o : summary.outcomes)
        (o.ok ? summary.converted : o.skipped ? summary.skipped : summary.failed) += 1;
    return summary;
}

} // namespace tarnwick::app
