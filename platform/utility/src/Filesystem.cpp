/*
 * Offers file and folder operations to callers that hold wide strings: paths become UTF-8 native
 * paths on the way in and results become wide strings on the way out. Failures are answered with
 * false, -1 or a fallback path, not with an error code. Removal walks a tree through folder
 * descriptors, and copying writes a temporary file that is then renamed into place.
 * createTempDirectory and removeAll share a mutex-guarded registry: the first records the folders
 * it made above its answer, the second takes those away once the answered folder is gone.
 */
#include <common/TextCodec.h>
#include <utility/Filesystem.h>

#include "internal/WriteAll.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

namespace Filesystem {

namespace {

namespace fs = std::filesystem;

// Folders deeper than this below a removed path are not descended into (each level holds one
// descriptor while its children go); removeAll then answers false and leaves them.
constexpr int kMaxRemoveDepth = 512;

// A path without its trailing separators ("/" stays "/").
std::wstring withoutTrailingSeparators(std::wstring path)
{
    while (path.size() > 1 && path.back() == L'/') {
        path.pop_back();
    }
    return path;
}

// std::filesystem sees an empty last component in "a/b/", so its filename would be "" and its
// parent "a/b"; stripping first gives "b" and "a".
fs::path nativeWithoutTrailingSeparators(const std::wstring& path)
{
    return toNativePath(withoutTrailingSeparators(path));
}

// Folders that createTempDirectory made above each folder it answered (outermost first), so that
// removeAll of the answered folder can take them too.
struct TempRegistry {
    // Guards folders. Taken alone.
    std::mutex mutex;
    // Keyed by the native path of the innermost folder, without a trailing separator. Lookup is by
    // exact text, so another spelling of the same folder finds nothing.
    std::map<std::string, std::vector<std::string>> foldersAbove;
};

TempRegistry& tempRegistry()
{
    // Allocated once and never deleted, so it can still be used while static objects are being
    // destroyed.
    static auto* registry = new TempRegistry;
    return *registry;
}

// Takes the record out of the registry under the lock and removes the folders after releasing it.
// A path that createTempDirectory did not record is left alone.
void removeEmptyFoldersAbove(const std::string& removedNative)
{
    std::vector<std::string> above;
    {
        TempRegistry& registry = tempRegistry();
        const std::lock_guard<std::mutex> lock(registry.mutex);
        const auto found = registry.foldersAbove.find(removedNative);
        if (found == registry.foldersAbove.end()) {
            return;
        }
        above = std::move(found->second);
        registry.foldersAbove.erase(found);
    }
    // Innermost first, because rmdir only takes an empty folder: for t-X/a/b the record is t-X,
    // t-X/a, and t-X/a has to go before t-X.
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        if (::rmdir(it->c_str()) != 0) {
            break; // not empty (someone put something there) or already gone: leave the rest
        }
    }
}

// Removes the entry name of the folder dirFd and everything below it, never following a link.
// existed reports whether the entry was there at all.
bool removeEntry(int dirFd, const char* name, int depth, bool& existed)
{
    struct stat info {};
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        existed = false;
        // An entry that is already absent counts as success, with existed false so that removeAll
        // can tell the difference.
        return errno == ENOENT;
    }
    existed = true;
    if (!S_ISDIR(info.st_mode)) {
        return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    }
    // The check comes after the branch for non-folders, so files and links at the depth limit are
    // still removed and only folders there are refused.
    if (depth >= kMaxRemoveDepth) {
        return false;
    }
    // O_NOFOLLOW | O_DIRECTORY: if the entry was swapped for a link since the stat, the open
    // fails instead of walking into wherever the link points.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // From here the stream owns fd and closedir closes it; only when fdopendir fails does fd have
    // to be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    // The names are collected before anything is deleted, since readdir need not give a consistent
    // listing while entries disappear.
    std::vector<std::string> children;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") {
            children.push_back(child);
        }
    }
    bool ok = true;
    for (const std::string& child : children) {
        bool childExisted = false;
        // The call stands left of && so that the remaining children are still removed after one
        // has failed.
        ok = removeEntry(::dirfd(dir), child.c_str(), depth + 1, childExisted) && ok;
    }
    ::closedir(dir);
    // A child that could not be removed makes this fail too, as the folder is not empty.
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        ok = false;
    }
    return ok;
}

// Copies from the current offset until read answers 0, the end of the file. A read interrupted by
// a signal is repeated; another read error or a failed write ends the copy with false.
bool copyContents(int from, int to)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!utility_internal::writeAll(to, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// Renames from to to, failing when to exists. RENAME_NOREPLACE where the file system has it,
// else a hard link, which fails on an existing target just as atomically.
bool renameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL and ENOSYS mean that the file system or kernel lacks the flag or the call. Other
    // errors, such as EEXIST for a taken target, are final.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    if (::link(from, to) != 0) {
        return false;
    }
    ::unlink(from);
    return true;
}

// Splits a temporary folder name into its components; false when one is empty, "." or "..".
bool splitTempName(const std::wstring& name, std::vector<std::wstring>& components)
{
    // Both slashes separate, so "a\b/c" gives a, b, c. An empty name, or one with a leading,
    // trailing or doubled separator, yields an empty component and is refused.
    components.clear();
    std::wstring current;
    for (wchar_t c : name) {
        // A null character would cut the path short once it is passed on as a C string.
        if (c == L'\0') {
            return false;
        }
        if (c == L'\\' || c == L'/') {
            components.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    components.push_back(current);
    for (const std::wstring& component : components) {
        if (component.empty() || component == L"." || component == L"..") {
            return false;
        }
    }
    return true;
}

} // namespace

fs::path toNativePath(const std::wstring& path)
{
    return fs::path(TextCodec::utf8FromWide(path));
}

std::wstring fromNativePath(const fs::path& path)
{
    return TextCodec::wideFromUtf8(path.native());
}

// Follows links, so a link whose target is missing answers false, as does a path that cannot be
// examined.
bool exists(const std::wstring& path)
{
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    return fs::exists(toNativePath(path), error);
}

// Answers -1 for an empty path, a failed stat or anything but a regular file, which keeps 0 for a
// file that is really empty. Links are followed.
long long fileSize(const std::wstring& path)
{
    struct stat info {};
    if (path.empty() || ::stat(TextCodec::utf8FromWide(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<long long>(info.st_size);
}

bool isDirectory(const std::wstring& path)
{
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    return fs::is_directory(toNativePath(path), error);
}

// "/a/b/" gives "/a", a bare "b" gives an empty string, and "/" stays "/".
std::wstring parentPath(const std::wstring& path)
{
    return fromNativePath(nativeWithoutTrailingSeparators(path).parent_path());
}

// Only the last extension goes: "/a/b.tar.gz" gives "b.tar". A leading dot does not start an
// extension, so ".profile" stays whole.
std::wstring basename(const std::wstring& path)
{
    return fromNativePath(nativeWithoutTrailingSeparators(path).filename().stem());
}

std::wstring filename(const std::wstring& path)
{
    return fromNativePath(nativeWithoutTrailingSeparators(path).filename());
}

// Unlike the path operator /, a name with a leading slash does not replace the folder: "/a" and
// "/b" give "/a/b". With an empty folder the name's leading slashes are still dropped, so the
// result is relative.
std::wstring combine(const std::wstring& folder, const std::wstring& name)
{
    std::size_t start = 0;
    while (start < name.size() && name[start] == L'/') {
        ++start;
    }
    std::wstring result = folder;
    if (!result.empty() && result.back() != L'/') {
        result.push_back(L'/');
    }
    result.append(name, start, std::wstring::npos);
    return result;
}

// The extension may come with or without its dot, and an empty one removes the old: "a.txt" with
// "md" gives "a.md".
std::wstring replaceExtension(const std::wstring& path, const std::wstring& extension)
{
    fs::path native = toNativePath(path);
    native.replace_extension(toNativePath(extension));
    return fromNativePath(native);
}

// Works on the text of the absolute paths without resolving links: base "/a/b" and path "/a/c/d"
// give "../c/d". When no relative form can be made, path comes back unchanged.
std::wstring makeRelative(const std::wstring& base, const std::wstring& path, bool baseIsFile)
{
    if (path.empty()) {
        return std::wstring();
    }
    std::error_code error;
    fs::path baseFolder = fs::absolute(nativeWithoutTrailingSeparators(base), error).lexically_normal();
    if (error) {
        return path;
    }
    // A base announced as a file is still used as it is when it turns out to be an existing
    // folder.
    if (baseIsFile && !fs::is_directory(baseFolder, error)) {
        baseFolder = baseFolder.parent_path();
    }
    const fs::path target = fs::absolute(nativeWithoutTrailingSeparators(path), error).lexically_normal();
    if (error) {
        return path;
    }
    fs::path relative = target.lexically_relative(baseFolder);
    if (relative.empty()) {
        return path;
    }
    return fromNativePath(relative);
}

// A relative path is placed under base, if there is one. The part that exists has its links
// resolved and the rest is only normalised, so the path need not exist; on failure the result
// falls back to an absolute and then a purely textual form.
std::wstring canonical(const std::wstring& path, const std::wstring& base)
{
    fs::path native = toNativePath(path);
    if (native.is_relative() && !base.empty()) {
        native = toNativePath(base) / native;
    }
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(native, error);
    if (error) {
        resolved = fs::absolute(native, error).lexically_normal();
        if (error) {
            resolved = native.lexically_normal();
        }
    }
    return fromNativePath(resolved);
}

bool findFirstExisting(std::wstring& result, const std::wstring& path,
                       const std::vector<std::wstring>& searchFolders)
{
    if (exists(path)) {
        result = path;
        return true;
    }
    // Only the last component is searched for: "x/y/img.png" is tried as img.png in each folder,
    // in order, and the first hit wins. result is untouched when nothing is found.
    const std::wstring name = filename(path);
    if (name.empty()) {
        return false;
    }
    for (const std::wstring& folder : searchFolders) {
        const std::wstring candidate = combine(folder, name);
        // Combining with an empty folder gives the bare name, which would match in the working
        // directory.
        if (!folder.empty() && exists(candidate)) {
            result = candidate;
            return true;
        }
    }
    return false;
}

bool copyFile(const std::wstring& from, const std::wstring& to, bool replace)
{
    if (from.empty() || to.empty()) {
        return false;
    }
    const std::string target = TextCodec::utf8FromWide(withoutTrailingSeparators(to));
    struct stat existing {};
    // lstat makes a dangling link count as existing. This early answer only saves the copying;
    // renameNoReplace decides at the end if the target appears meanwhile.
    if (!replace && ::lstat(target.c_str(), &existing) == 0) {
        return false;
    }
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang before fstat could
    // refuse it.
    const int source = ::open(TextCodec::utf8FromWide(from).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0) {
        return false;
    }
    struct stat sourceInfo {};
    if (::fstat(source, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) {
        ::close(source);
        return false;
    }
    // The copy is written under a fresh unique name in the target's folder, so a rename puts it
    // in place whole.
    const fs::path targetPath(target);
    fs::path folder = targetPath.parent_path();
    // "/d/x.txt" is written as "/d/.x.txt.copy-" plus six generated characters. Staying in one
    // folder also matters because rename cannot cross file systems.
    std::string pattern = (folder.empty() ? std::string(".") : folder.native()) + "/." +
                          targetPath.filename().native() + ".copy-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int copy = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (copy < 0) {
        ::close(source);
        return false;
    }
    bool ok = copyContents(source, copy);
    // mkostemp creates the file as 0600, so the source's permission bits are set explicitly; the
    // mask leaves out set-user-ID, set-group-ID and sticky.
    ok = ok && ::fchmod(copy, sourceInfo.st_mode & 0777) == 0;
    // The data is flushed before the rename, so that the final name is not given to contents that
    // have yet to reach the disk.
    ok = ok && ::fsync(copy) == 0;
    // close stands left of && so that it runs after a failure too, and its own error also fails
    // the copy.
    ok = (::close(copy) == 0) && ok;
    ::close(source);
    if (ok) {
        ok = replace ? ::rename(temporary.data(), target.c_str()) == 0
                     : renameNoReplace(temporary.data(), target.c_str());
    }
    if (!ok) {
        ::unlink(temporary.data());
    }
    return ok;
}

// Takes a file, an empty folder or a link itself, not its target. Answers false when there was
// nothing to remove.
bool remove(const std::wstring& path)
{
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    return fs::remove(nativeWithoutTrailingSeparators(path), error);
}

bool removeAll(const std::wstring& path)
{
    const fs::path native = nativeWithoutTrailingSeparators(path);
    const fs::path name = native.filename();
    // "/" has no filename and is refused here, as are paths ending in "." or "..", which do not
    // name an entry of their parent.
    if (path.empty() || name.empty() || name == "." || name == "..") {
        return false;
    }
    const fs::path folder = native.parent_path();
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return false;
    }
    bool existed = false;
    const bool ok = removeEntry(folderFd, name.c_str(), 0, existed);
    ::close(folderFd);
    // The folders above are touched only after the whole tree has gone; a partial removal keeps
    // the registry entry for a later attempt.
    if (ok && existed) {
        removeEmptyFoldersAbove(native.native());
    }
    return ok && existed;
}

// Only the first component gets a unique suffix: "a/b" becomes something like <temp>/a-Xy12Zq/b/,
// with the other components nested inside it.
bool createTempDirectory(std::wstring& result, const std::wstring& name)
{
    std::vector<std::wstring> components;
    if (!splitTempName(name, components)) {
        return false;
    }
    std::error_code error;
    const fs::path systemTemp = fs::temp_directory_path(error);
    if (error || systemTemp.empty()) {
        return false;
    }
    const std::string pattern = (systemTemp / toNativePath(components.front())).native() + "-XXXXXX";
    std::vector<char> top(pattern.begin(), pattern.end());
    top.push_back('\0');
    if (::mkdtemp(top.data()) == nullptr) {
        return false;
    }
    std::vector<std::string> made{top.data()};
    for (std::size_t i = 1; i < components.size(); ++i) {
        const std::string next = made.back() + "/" + TextCodec::utf8FromWide(components[i]);
        // mkdir's mode is narrowed by the umask; chmod then sets exactly 0700.
        if (::mkdir(next.c_str(), 0700) != 0 || ::chmod(next.c_str(), 0700) != 0) {
            ::rmdir(next.c_str());
            // Undoes the work innermost first, since each folder must be empty before rmdir
            // accepts it.
            for (auto it = made.rbegin(); it != made.rend(); ++it) {
                ::rmdir(it->c_str());
            }
            return false;
        }
        made.push_back(next);
    }
    const std::string leaf = made.back();
    made.pop_back();
    // After the leaf is taken off, made holds just the folders above it; a name of one component
    // has none and needs no entry.
    if (!made.empty()) {
        TempRegistry& registry = tempRegistry();
        const std::lock_guard<std::mutex> lock(registry.mutex);
        registry.foldersAbove[leaf] = std::move(made);
    }
    // The registry key has no trailing slash but the answer does; removeAll strips it again, which
    // is why its lookup matches.
    result = TextCodec::wideFromUtf8(leaf) + L"/";
    return true;
}

} // namespace Filesystem
