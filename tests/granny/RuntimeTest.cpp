// Finding, loading and calling the Granny runtime module.
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "granny/GrannyRuntime.h"
#include "runtime/granny2/GrannyConvert.h"
#include "tests/granny/ErrorVerdict.h"

using tarnwick::test::Passed;

using namespace NWN2;

namespace {

std::filesystem::path ModulePath() { return tarnwick::test::BinaryDir() / "bin" / kGrannyModuleName; }

std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(GrannyRuntime, FoundBesideTheProgramAndConverts) {
    ASSERT_TRUE(std::filesystem::exists(ModulePath()));
    GrannyRuntime rt = LoadGrannyRuntime("");
    ASSERT_NE(rt.convert, nullptr);
    EXPECT_EQ(LoadGrannyRuntime("/elsewhere/granny2.dll").convert, rt.convert) << "loaded once, then kept";

    tarnwick::test::ScratchDir dir;
    std::string error;
    // A file that is not Granny: the module refuses it and says why.
    tarnwick::test::WriteText(dir / "bad.gr2", "not a granny file at all, not even close to one");
    EXPECT_FALSE(ConvertGrannyFile(rt, (dir / "bad.gr2").string(), (dir / "bad.raw").string(), error));
    EXPECT_NE(error.find("magic"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.raw"));
    // The module's kind and place come across its last-error calls; the
    // message form carries them on the line beneath.
    const tarnwick::Error e = ConvertGrannyFile(rt, (dir / "bad.gr2").string(), (dir / "bad.raw").string());
    EXPECT_EQ(e.Kind(), tarnwick::ErrorKind::BadSignature) << e.Describe();
    EXPECT_EQ(e.Place().file, (dir / "bad.gr2").string());
    EXPECT_EQ(e.Place().offset.value_or(~0ull), 0u);
    EXPECT_EQ(e.Place().field, "magic");
    EXPECT_EQ(error, e.Describe());
    EXPECT_NE(error.find("\nat "), std::string::npos) << error;

    auto corpus = tarnwick::test::CorpusFiles("gr2", ".gr2");
    if (corpus.empty())
        GTEST_SKIP() << "no corpus for the conversion through the module";
    ASSERT_TRUE(ConvertGrannyFile(rt, corpus[0].string(), (dir / "a.raw").string(), error)) << error;
    auto bytes = tarnwick::test::ReadAll(corpus[0]);
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(Passed(tarnwick::granny2::ConvertToRaw(bytes.data(), bytes.size(), image), error));
    EXPECT_EQ(tarnwick::test::ReadAll(dir / "a.raw"), image);
}

TEST(GrannyRuntime, SearchOrderAndMessages) {
    tarnwick::test::ScratchDir empty;
    // The configured location is used when no module of the name is loaded.
    GrannyRuntime rt = LoadGrannyRuntimeFrom("not-loaded-granny.dll", ModulePath().string(), {empty.path()});
    EXPECT_NE(rt.convert, nullptr);
    EXPECT_NE(rt.lastError, nullptr);
    // Then the module's name in each of the given folders.
    tarnwick::test::ScratchDir other;
    std::filesystem::copy_file(ModulePath(), other / "granny-copy.dll");
    rt = LoadGrannyRuntimeFrom("granny-copy.dll", "", {empty.path(), other.path()});
    EXPECT_NE(rt.convert, nullptr);

    EXPECT_EQ(Message([&] { LoadGrannyRuntimeFrom("absent.dll", (empty / "granny2.dll").string(), {empty.path()}); }),
              "Unable to locate file: granny2.dll");
    // A module without the entry point.
    EXPECT_EQ(Message([&] { LoadGrannyRuntimeFrom("absent.dll", "libz.so.1", {}); }),
              "Unable to locate entry point: GrannyConvertFileToRaw");
}
