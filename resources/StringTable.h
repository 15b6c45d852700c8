// The plug-in library's string table: texts by id, as the dialogs, the class
// descriptors and the parameter labels look them up (GetString in
// common/Library.h). Ids are grouped by plug-in: 10000s importer, 11000s
// exporter, 12500s walk-mesh modifier and utility panel.
#pragma once

namespace tarnwick::resources {

struct StringResource {
    int id;
    const char* text;
};

// The text with that id, or null when the table has none.
const char* FindStringResource(int id);

// Every entry, ending with {0, nullptr}, in id order.
const StringResource* StringTableEntries();

} // namespace tarnwick::resources
