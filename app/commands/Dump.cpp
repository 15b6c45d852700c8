// `tarnwick dump FILE`: the text dump of a game file on standard output.
// The file's kind (by extension) picks the dumper; each kind is one function
// in the table below.
#include "Command.h"

#include "session/Failure.h"

#include "format/DumpWriter.h"
#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "granny/GR2Structures.h"
#include "granny/GrannyRuntime.h"
#include "platform/TempFile.h"
#include "format/NoCase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kCannotWrite = "cannot write the dump to standard output";

int Fail(const std::string& file, const std::string& what) { return tarnwick::app::ReportFailure("dump", file, what); }

// The container kinds (models, terrain): every packet, labelled by its
// index. Packets of unknown types show their type and block size.
int DumpContainer(const std::string& path) {
    NWN2::MDBFile file;
    std::string message;
    NWN2::ReadOptions options;
    options.keepUnknown = true;
    if (!NWN2::ReadContainerFile(path.c_str(), file, message, options))
        return Fail(path, tarnwick::app::WithoutFileName(message, path));
    DumpWriter writer(stdout);
    NWN2::DumpMDBFile(writer, file);
    if (std::fflush(stdout) != 0 || !writer.Good())
        return Fail("", kCannotWrite);
    return 0;
}

// Granny files: converted to a raw image by the Granny runtime module, read,
// and every member of the root (skeletons, animations, ...) dumped.
int DumpGranny(const std::string& path) {
    try {
        NWN2::GrannyRuntime runtime = NWN2::LoadGrannyRuntime("");
        // The raw image goes to a file with no name in any folder, reached
        // through its descriptor alone: nothing planted in the temporary
        // folder can take its place, no other user can read it, and a
        // killed run leaves nothing behind.
        tarnwick::platform::AnonymousFile raw;
        if (!raw.Valid())
            return Fail(path, raw.Error());
        if (const tarnwick::Error converted = NWN2::ConvertGrannyFile(runtime, path, raw.Path()); !converted)
            return Fail(path, "Unable to process file\n" + converted.Describe());
        FileStream stream;
        if (::lseek(raw.Descriptor(), 0, SEEK_SET) != 0)
            return Fail(path, "cannot read the converted file back");
        stream.OpenDescriptor(raw.Descriptor(), true, raw.Path().c_str());
        NWN2::FileInfo file;
        const tarnwick::Error read = NWN2::ReadFileInfo(stream, file);
        DumpWriter writer(stdout);
        NWN2::DumpFileInfo(writer, file);
        if (std::fflush(stdout) != 0 || !writer.Good())
            return Fail("", kCannotWrite);
        if (!read)
            return Fail(path, "Unable to process file\n" + read.Describe());
        return 0;
    } catch (const std::exception& e) {
        return Fail(path, tarnwick::app::WithoutFileName(e.what(), path));
    }
}

struct DumpKind {
    const char* extension; // lower case, with its dot
    int (*dump)(const std::string& path);
};

const DumpKind kDumpKinds[] = {
    {".mdb", DumpContainer},
    {".trn", DumpContainer},
    {".trx", DumpContainer},
    {".gr2", DumpGranny},
};

std::string LowerExtension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return tarnwick::Lower(path.substr(dot));
}

int DumpFile(const std::string& path) {
    if (const auto problem = tarnwick::app::InputFileProblem(path))
        return Fail(path, *problem);
    std::string ext = LowerExtension(path);
    for (const DumpKind& kind : kDumpKinds)
        if (ext == kind.extension)
            return kind.dump(path);
    // Anything else is tried as a container: its version says which.
    return DumpContainer(path);
}

void SetupDump(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto* cmd = app.add_subcommand("dump", "Print the text dump of an MDB, TRN, TRX or GR2 file");
    auto path = std::make_shared<std::string>();
    cmd->add_option("FILE", *path, "The file to dump")->required();
    cmd->callback([&result, path] { result.status = DumpFile(*path); });
}

} // namespace

TARNWICK_COMMAND(dump, SetupDump)
