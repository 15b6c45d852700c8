// `tarnwick rewrite IN OUT`: reads a container (a model, version 1.12, or a
// terrain file, version 2.3, as the file's version says) and writes it back.
// Packets without a class of their own, and packets whose block size says
// they hold more (or less) than their class reads, are carried through as
// their bytes.
#include "Command.h"

#include "format/FileStream.h"
#include "format/MDBFile.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace {

int Rewrite(const std::string& in, const std::string& out)
{
    NWN2::MDBFile file;
    std::string message;
    NWN2::ReadOptions options;
    options.keepUnknown = true;
    options.keepMismatchedAsBytes = true;
    if (!NWN2::ReadContainerFile(in.c_str(), file, message, options)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    // A regular (or new) output is written beside itself and renamed into
    // place only when whole, so a failed write leaves the old file as it
    // was and no half file behind. Anything else (a device, a pipe) is
    // written in place and never removed.
    std::error_code ec;
    auto status = std::filesystem::status(out, ec);
    bool regular = !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
    std::string target = regular ? out + ".tarnwick-partial" : out;
    FileStream stream;
    try {
        stream.Open(target.c_str(), false);
    } catch (const std::exception&) {
        std::fprintf(stderr, "Unable to open file: %s\n", out.c_str());
        return 1;
    }
    bool written = NWN2::WriteMDBFile(stream, file);
    if (stream.Close() != 0)
        written = false;
    if (written && regular) {
        std::filesystem::rename(target, out, ec);
        if (ec)
            written = false;
    }
    if (!written) {
        if (regular)
            std::filesystem::remove(target, ec);
        std::fprintf(stderr, "Unable to write file: %s\n", out.c_str());
        return 1;
    }
    return 0;
}

void SetupRewrite(CLI::App& app, tarnwick::app::CommandResult& result)
{
    auto* cmd = app.add_subcommand("rewrite", "Read an MDB, TRN or TRX file and write it back");
    auto in = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    cmd->add_option("IN", *in, "The file to read")->required();
    cmd->add_option("OUT", *out, "The file to write")->required();
    cmd->callback([&result, in, out] { result.status = Rewrite(*in, *out); });
}

}  // namespace

TARNWICK_COMMAND(rewrite, SetupRewrite)
