// Where the configuration says the Granny runtime is.
#include "granny/GrannyRuntime.h"
#include "common/Environment.h"

namespace NWN2 {

std::string Granny2Location() { return LookupEnvironment("Granny2Loc"); }

} // namespace NWN2
