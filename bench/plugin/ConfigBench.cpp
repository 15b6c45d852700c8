// What reading an option through the configuration file costs: every read of
// an exporter or importer option re-reads Tarnwick.ini (so that the file's
// value always wins), and a run reads its options many times.
#include "common/ParamBlocks.h"
#include "common/Environment.h"
#include "platform/Profile.h"

#include "TestSupport.h"

#include <benchmark/benchmark.h>

namespace fs = std::filesystem;

namespace {

// A configuration of `keys` keys per section over the sections the library
// uses, the looked-for key last in its section.
std::string MakeIni(int keys) {
    std::string text;
    for (const char* section : {"System", "MDBImport", "GR2Import", "MDBCommon", "Environment", "MDBExport"}) {
        text += "[" + std::string(section) + "]\r\n";
        for (int i = 0; i < keys; ++i)
            text += "Key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    }
    // Added after the loop, so the key falls in MDBExport, the last section written. With 1024
    // keys per section, 6 x 1024 = 6144 filler lines stand before it.
    text += "Col2Match=*_X2\r\n";
    return text;
}

void BM_ProfileRead(benchmark::State& state) {
    tarnwick::test::ScratchDir dir;
    fs::path ini = dir / "Tarnwick.ini";
    tarnwick::test::WriteText(ini, MakeIni(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(tarnwick::platform::FindPrivateProfileString("MDBExport", "Col2Match", ini));
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(ini));
}
BENCHMARK(BM_ProfileRead)->Arg(8)->Arg(64)->Arg(1024);

void BM_AccessorRead(benchmark::State& state) {
    tarnwick::test::ScratchDir dir;
    fs::path ini = dir / "Tarnwick.ini";
    tarnwick::test::WriteText(ini, MakeIni(static_cast<int>(state.range(0))));
    TheExpPBAccessor().Config().Bind(ini);
    IParamBlock2* pb = ExportParamBlockDesc().ClassParams();
    for (auto _ : state)
        benchmark::DoNotOptimize(pb->GetStr(ExportParam::col2Match));
    // The binding outlasts this function while `dir` is local to it, so the accessor is pointed
    // away from the measured file, at a name this benchmark never creates. Without this, later
    // users of the accessor would still be bound to this run's file.
    TheExpPBAccessor().Config().Bind(dir / "gone.ini");
}
BENCHMARK(BM_AccessorRead)->Arg(8)->Arg(64)->Arg(1024);

void BM_AccessorWrite(benchmark::State& state) {
    tarnwick::test::ScratchDir dir;
    fs::path ini = dir / "Tarnwick.ini";
    tarnwick::test::WriteText(ini, MakeIni(static_cast<int>(state.range(0))));
    TheExpPBAccessor().Config().Bind(ini);
    IParamBlock2* pb = ExportParamBlockDesc().ClassParams();
    float v = 1.0f;
    // The value grows by one before each call (2, 3, 4 and so on), so no write repeats the one
    // before it and none can be answered as unchanged.
    for (auto _ : state)
        benchmark::DoNotOptimize(pb->SetValue(ExportParam::scaleFactor, 0, v += 1.0f));
    TheExpPBAccessor().Config().Bind(dir / "gone.ini");
}
BENCHMARK(BM_AccessorWrite)->Arg(8)->Arg(1024);

void BM_LoadEnvironment(benchmark::State& state) {
    tarnwick::test::ScratchDir dir;
    fs::path ini = dir / "Tarnwick.ini";
    std::string text = "[Environment]\r\nRoot=C:\\Game\r\n";
    // Each line uses both reference forms, ${Root} and $(V...), and points to the variable at half
    // its index. The references therefore form chains of logarithmic length: V255 leads through
    // V127, V63, V31, V15, V7, V3 and V1 to V0. V0 names itself, since 0 / 2 is 0, so the table
    // also holds one self-reference.
    for (int i = 0; i < state.range(0); ++i)
        text += "V" + std::to_string(i) + "=${Root}\\Data\\" + std::to_string(i) + ".zip;$(V" + std::to_string(i / 2) +
                ")\r\n";
    tarnwick::test::WriteText(ini, text);
    // The table is loaded afresh and destroyed in every pass, so both are in the measured time. V1
    // exists at either size.
    for (auto _ : state) {
        const EnvironmentTable environment = LoadEnvironment(ini);
        benchmark::DoNotOptimize(LookupEnvironment(environment, "V1"));
    }
}
BENCHMARK(BM_LoadEnvironment)->Arg(16)->Arg(256);

} // namespace

BENCHMARK_MAIN();
