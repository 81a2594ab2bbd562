#pragma once

// The file access PROJ is given: regular files inside PROJ's own data folders, read-only.
// Everything else (other folders, devices, pipes, writing, creating folders, removing or renaming
// files) is refused as if the file were missing.

#include <proj.h>

#include <string>

namespace spatialref {

// The callbacks to install with proj_context_set_fileapi.
const PROJ_FILE_API& confinedFileApi();

// Whether PROJ may read the file at `path`: a regular file whose resolved path (links and ".."
// followed) lies inside one of PROJ's data folders.
bool mayRead(const char* path);

} // namespace spatialref
