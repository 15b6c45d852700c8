// Finding the skeleton a SKIN packet names and loading its bones.
//
// Places looked at, in order; the first that yields the skeleton wins:
//  1. the file the host chose (BaseImporter::skeletonFile, which
//     `tarnwick import --skeleton FILE` sets): it wins over every search;
//  2. the archives of [Environment] GR2Zip, in list order, for an entry
//     "*/NAME.gr2" (an entry of that name in any folder of the archive);
//     then the same archives for "*/NAME_skel.gr2" (mods and the game keep
//     skeletons under that name too);
//  3. loose files in the model's own folder, then in each folder of
//     [Environment] GR2Path (a ";" list): NAME.gr2, then NAME_skel.gr2,
//     file names compared without case.
// Every load goes through the Granny importer, which converts the file in a
// private temporary folder and always removes it.
//
// The run's log says which file was used, or plainly that none was found.
#pragma once

#include "host/Tab.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class INode;
struct ImportContext;

// The loose skeleton file for `name` in `folder`: NAME.gr2, else
// NAME_skel.gr2, file names compared without case. Nullopt when neither is
// there or the folder cannot be listed.
std::optional<std::filesystem::path> FindLooseSkeleton(const std::filesystem::path& folder, const std::string& name);

// The folders searched for loose skeletons, in order: the model's folder,
// then the GR2Path folders.
std::vector<std::filesystem::path> LooseSkeletonFolders(const ImportContext& context);

// Fills `table` (empty on entry) with the bone nodes of skeleton `name`, in
// MDB order (kGR2MDBOrder) or in the skeleton's bone order (kGR2BoneOrder).
// Returns a description of the file used ("path" or "entry in archive"),
// nullopt when no place holds the skeleton. Errors of the Granny import (a
// file that does not convert, a damaged archive entry) are raised. In MDB
// order, `boneOrder` (when given) may also receive the same bones in bone
// order from the same read of a loose file (else it stays empty).
std::optional<std::string> LoadSkeletonBones(ImportContext& context, const std::string& name, int mode, bool faceMode,
                                             Tab<INode*>& table, Tab<INode*>* boneOrder = nullptr);

// The bone table of the skeleton `name` for this run: taken from the run's
// cache, else loaded (LoadSkeletonBones) and cached, with a log line saying
// which file was used or that none was found (once per name and order).
// `forWhat` names what asks for it in that line ("mesh body01").
const std::vector<INode*>& SkeletonBones(ImportContext& context, const std::string& name, int mode, bool faceMode,
                                         const std::string& forWhat);
