// Where the configuration says the Granny runtime is.
#include "import/GR2Importer.h"
#include "common/Environment.h"

namespace NWN2 {

std::string Granny2Location(const EnvironmentTable& environment) {
    return LookupEnvironment(environment, "Granny2Loc");
}

} // namespace NWN2
