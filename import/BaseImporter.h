// The run objects of the importer: BaseImporter, the base of the MDB, Granny
// and terrain readers (the path, its folder, the host's interfaces and the
// suppress-prompts flag), and MDBImporter, which turns one MDB file into
// scene nodes.
#pragma once

#include "common/Environment.h"
#include "host/MaxTypes.h"

#include <string>

class ImpInterface;
class Interface;

class BaseImporter {
public:
    virtual ~BaseImporter() = default;

    // Called at the end of initialisation; the readers leave it empty.
    virtual void OnInit() {}
    // Answers true; kept for the readers' interface, not called on the
    // import paths.
    virtual bool IsValid() { return true; }
    // Performs the import; raises std::runtime_error with the message the
    // user sees.
    virtual bool Run() = 0;

    std::string sourcePath;   // the path exactly as given
    std::string sourceFolder; // folder of the full path, ending in '/'
    ImpInterface* impInterface = nullptr;
    Interface* maxInterface = nullptr;
    BOOL suppressPrompts = FALSE;
    // The configuration's [Environment] section, read when the run starts
    // (the archives and folders skeletons are looked for in, the runtime).
    EnvironmentTable environment;
    // A skeleton file the host chose for every skinned mesh (empty: none),
    // looked at before any search.
    std::string skeletonFile;

protected:
    // Fills the members and calls OnInit; each reader's constructor calls it.
    void Initialise(const char* path, ImpInterface* imp, Interface* ip, BOOL suppress);
};

class MDBImporter : public BaseImporter {
public:
    MDBImporter(const char* path, ImpInterface* imp, Interface* ip, BOOL suppress) {
        Initialise(path, imp, ip, suppress);
    }
    bool Run() override;
};
