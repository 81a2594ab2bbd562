#include "ConfinedFiles.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace spatialref {

namespace {

// An absolute path with links and ".." resolved; empty when it does not exist.
std::string resolved(const char* path)
{
    char buffer[PATH_MAX];
    return ::realpath(path, buffer) != nullptr ? std::string(buffer) : std::string();
}

// PROJ's search path (the folders named by PROJ_DATA or PROJ_LIB, the user's data folder and
// the installed one), resolved once. Folders that do not exist are left out.
const std::vector<std::string>& dataFolders()
{
    static const std::vector<std::string> folders = [] {
        std::vector<std::string> out;
        const PJ_INFO info = proj_info();
        std::string_view paths = info.searchpath != nullptr ? info.searchpath : "";
        while (!paths.empty()) {
            const std::size_t end = paths.find(':');
            const std::string entry(paths.substr(0, end));
            paths = end == std::string_view::npos ? std::string_view() : paths.substr(end + 1);
            std::string folder = entry.empty() ? std::string() : resolved(entry.c_str());
            if (!folder.empty()) {
                out.push_back(std::move(folder));
            }
        }
        return out;
    }();
    return folders;
}

// Whether the resolved path is a data folder or lies inside one.
bool inDataFolder(const std::string& path)
{
    for (const std::string& folder : dataFolders()) {
        if (path.compare(0, folder.size(), folder) == 0 &&
            (path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/')) {
            return true;
        }
    }
    return false;
}

FILE* stream(PROJ_FILE_HANDLE* handle)
{
    return reinterpret_cast<FILE*>(handle);
}

PROJ_FILE_HANDLE* openFile(PJ_CONTEXT*, const char* path, PROJ_OPEN_ACCESS access, void*)
{
    if (access != PROJ_OPEN_ACCESS_READ_ONLY || !mayRead(path)) {
        return nullptr;
    }
    return reinterpret_cast<PROJ_FILE_HANDLE*>(std::fopen(path, "rb"));
}

std::size_t readFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void* buffer, std::size_t bytes, void*)
{
    return std::fread(buffer, 1, bytes, stream(handle));
}

std::size_t writeFile(PJ_CONTEXT*, PROJ_FILE_HANDLE*, const void*, std::size_t, void*)
{
    return 0;
}

int seekFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, long long offset, int whence, void*)
{
    return ::fseeko(stream(handle), static_cast<off_t>(offset), whence) == 0 ? 1 : 0;
}

unsigned long long tellFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void*)
{
    const off_t position = ::ftello(stream(handle));
    return position < 0 ? 0ull : static_cast<unsigned long long>(position);
}

void closeFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void*)
{
    std::fclose(stream(handle));
}

// Files and folders outside the data folders do not exist for PROJ.
int fileExists(PJ_CONTEXT*, const char* path, void*)
{
    if (path == nullptr) {
        return 0;
    }
    const std::string real = resolved(path);
    return !real.empty() && inDataFolder(real) ? 1 : 0;
}

int refusePath(PJ_CONTEXT*, const char*, void*)
{
    return 0;
}

int refuseRename(PJ_CONTEXT*, const char*, const char*, void*)
{
    return 0;
}

} // namespace

bool mayRead(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    const std::string real = resolved(path);
    struct stat status {};
    return !real.empty() && inDataFolder(real) && ::stat(real.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

const PROJ_FILE_API& confinedFileApi()
{
    static const PROJ_FILE_API api = {1,         openFile,   readFile,   writeFile,  seekFile,    tellFile,
                                      closeFile, fileExists, refusePath, refusePath, refuseRename};
    return api;
}

} // namespace spatialref
