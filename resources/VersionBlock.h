// The plug-in library's version block (see platform/Version.h for its form):
// product and file version "2, 0, 1, 0", US English, Unicode code page.
#pragma once

namespace tarnwick::resources {

// The block's text; referencing it keeps the block in every program or
// module that links the plug-in code.
const char* VersionBlockText();

} // namespace tarnwick::resources
