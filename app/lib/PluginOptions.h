// Shared by the commands that run a plug-in (import, export): file kinds by
// extension, and options set by script name from the command line.
#pragma once

#include <initializer_list>
#include <string>

class ClassDesc2;

namespace tarnwick::app {

// Whether the path ends in one of the extensions (".gltf"), without regard
// to case.
bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions);

// Sets one option "name=value" in the plug-in's parameter block by its script
// name (without regard to case): numbers, whole numbers, true/false/on/off or
// text as the option's type wants. False with a message naming the `role`
// ("importer", "exporter") when the name or the value is not one.
bool SetPluginOption(ClassDesc2* desc, const char* role, const std::string& assignment, std::string* error);

}  // namespace tarnwick::app
