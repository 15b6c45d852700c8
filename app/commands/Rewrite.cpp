// `tarnwick rewrite IN OUT`: reads a container (a model, version 1.12, or a
// terrain file, version 2.3, as the file's version says) and writes it back.
// Packets without a class of their own, and packets whose block size says
// they hold more (or less) than their class reads, are carried through as
// their bytes.
#include "Command.h"

#include "session/Failure.h"

#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "platform/TempFile.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

int Rewrite(const std::string& in, const std::string& out) {
    using tarnwick::app::ReportFailure;
    if (const auto problem = tarnwick::app::InputFileProblem(in))
        return ReportFailure("rewrite", in, *problem);
    NWN2::MDBFile file;
    std::string message;
    NWN2::ReadOptions options;
    options.keepUnknown = true;
    options.keepMismatchedAsBytes = true;
    if (!NWN2::ReadContainerFile(in.c_str(), file, message, options))
        return ReportFailure("rewrite", in, tarnwick::app::WithoutFileName(message, in));
    // Written whole or not at all: a failed write leaves the old file as it
    // was and nothing behind; a device or a pipe is written in place.
    bool opened = false;
    tarnwick::Error writeError;
    const tarnwick::Error written = tarnwick::platform::WriteFileAtomically(out, [&](int fd, std::string&) {
        FileStream stream;
        try {
            stream.OpenDescriptor(fd, false, out.c_str());
        } catch (const std::exception&) {
            return false;
        }
        opened = true;
        writeError = NWN2::WriteMDBFile(stream, file);
        // What is still buffered goes out at the close.
        if (stream.Close() != 0 && writeError.Ok())
            writeError = stream.LastError();
        return writeError.Ok();
    });
    if (!written && !opened)
        return ReportFailure("rewrite", out, "Unable to open file\n" + written.Describe());
    if (!written)
        return ReportFailure("rewrite", out,
                             std::string("Unable to write file") +
                                 (writeError.Failed() ? "\n" + writeError.Describe() : std::string()));
    return 0;
}

void SetupRewrite(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto* cmd = app.add_subcommand("rewrite", "Read an MDB, TRN or TRX file and write it back");
    auto in = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    cmd->add_option("IN", *in, "The file to read")->required();
    cmd->add_option("OUT", *out, "The file to write")->required();
    cmd->callback([&result, in, out] { result.status = Rewrite(*in, *out); });
}

} // namespace

TARNWICK_COMMAND(rewrite, SetupRewrite)
