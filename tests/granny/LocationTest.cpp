// "Granny2Loc" of the configuration's [Environment] section leads the
// runtime loading to the module.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "granny/GrannyRuntime.h"
#include "import/GR2Importer.h"
#include "common/Environment.h"

// Points an ini file at a renamed copy of the module, hands the path read back to the loader and
// expects a non-null convert, then drops the key and expects an empty path.
TEST(GrannyLocation, ConfiguredModuleIsLoaded) {
    tarnwick::test::ScratchDir dir;
    auto module = dir / "my-granny.dll";
    std::filesystem::copy_file(tarnwick::test::BinaryDir() / "bin" / NWN2::kGrannyModuleName, module);
    tarnwick::test::WriteText(dir / "Tarnwick.ini", "[Environment]\nGranny2Loc=" + module.string() + "\n");
    const EnvironmentTable environment = LoadEnvironment(dir / "Tarnwick.ini");
    EXPECT_EQ(NWN2::Granny2Location(environment), module.string());
    // The test creates no file called not-loaded.dll, so the configured path has to supply
    // convert.
    NWN2::GrannyRuntime rt = NWN2::LoadGrannyRuntimeFrom("not-loaded.dll", NWN2::Granny2Location(environment), {});
    EXPECT_NE(rt.convert, nullptr);

    // The section stays, so this covers a missing key, not a missing section.
    tarnwick::test::WriteText(dir / "Tarnwick.ini", "[Environment]\n");
    EXPECT_EQ(NWN2::Granny2Location(LoadEnvironment(dir / "Tarnwick.ini")), "");
}
