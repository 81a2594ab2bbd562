#pragma once

// File-system operations on wide-string paths. A wide path reaches the OS as UTF-8; a path the OS
// gives back is decoded from UTF-8 (a byte that is not valid UTF-8 becomes the Latin-1 character
// of the same value). Paths use '/' as the separator. No function throws.

#include <filesystem>
#include <string>
#include <vector>

namespace Filesystem {

// The path as the OS takes it, and back.
std::filesystem::path toNativePath(const std::wstring& path);
std::wstring fromNativePath(const std::filesystem::path& path);

// Whether something exists at the path (a symbolic link counts by what it points to).
bool exists(const std::wstring& path);
// The size of the regular file at the path; -1 when it is missing or not a regular file, so a
// missing or empty file answers below 1.
long long fileSize(const std::wstring& path);
bool isDirectory(const std::wstring& path);

// The folder part: "/a/b/c.txt" and "/a/b/c/" give "/a/b"; a bare name gives "".
std::wstring parentPath(const std::wstring& path);
// The name without folder and extension: "/a/b/scan.tsl" gives "scan".
std::wstring basename(const std::wstring& path);
// The name with its extension: "/a/b/scan.tsl" gives "scan.tsl".
std::wstring filename(const std::wstring& path);
// folder and name joined by exactly one separator. The name is appended as text, never taken as
// a path of its own, so an absolute name stays inside the folder.
std::wstring combine(const std::wstring& folder, const std::wstring& name);
// The path with its extension replaced ("x.tsl", ".llt" gives "x.llt"; "llt" works too); a path
// without an extension gets it appended; an empty extension removes it.
std::wstring replaceExtension(const std::wstring& path, const std::wstring& extension);

// The path relative to base, both taken as absolute and lexically normalised. baseIsFile: base
// names a file (for example a project file), so the path is made relative to its folder, unless
// base is an existing directory. Equal paths give ".". An empty path gives "".
std::wstring makeRelative(const std::wstring& base, const std::wstring& path, bool baseIsFile);
// A relative path resolved against base (an absolute path stays as it is), with ".", ".." and
// symbolic links of the existing part resolved; the path need not exist.
std::wstring canonical(const std::wstring& path, const std::wstring& base);

// Looks for a file that may have moved: the path itself when it exists, else the path's file name
// in each search folder in order. The first that exists goes into result.
bool findFirstExisting(std::wstring& result, const std::wstring& path,
                       const std::vector<std::wstring>& searchFolders);

// Copies the regular file from to to. The copy is made beside the target and then renamed into
// place, so the target is never seen half written. With replace off an existing target (of any
// kind) is never overwritten: the copy fails instead.
bool copyFile(const std::wstring& from, const std::wstring& to, bool replace);

// Removes a file, a symbolic link (not what it points to) or an empty folder; true when
// something was removed.
bool remove(const std::wstring& path);
// Removes the path and, when it is a folder, everything in it. Symbolic links are removed as
// links and never followed, also when something changes the tree meanwhile. True when something
// was there and all of it was removed.
bool removeAll(const std::wstring& path);

// Makes a new, empty, private (0700) folder for name under the system temporary folder and puts
// its path, ending in '/', in result. name is one or more components separated by '\' or '/'
// ("Marvane\LUMENO"); the first gets a unique random suffix ("/tmp/Marvane-Xq3b9Z/LUMENO/"), so
// every call makes a folder no other process knows or shares. A name that is empty, absolute or
// holds "." or ".." components is refused. removeAll of the result also removes the folders made
// above it when they are empty.
bool createTempDirectory(std::wstring& result, const std::wstring& name);

} // namespace Filesystem
