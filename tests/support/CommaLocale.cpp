#include "support/CommaLocale.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

extern char** environ;

// glibc's newlocale leaks its copy of the search path when LOCPATH is set (one small block per
// locale made); LeakSanitizer reads this hook for suppressions when the tests run under it.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}

namespace tessaline::test {

namespace {

bool hasCommaDecimalPoint(const std::locale& locale)
{
    return std::use_facet<std::numpunct<char>>(locale).decimal_point() == ',';
}

std::optional<std::locale> tryLocale()
{
    try {
        std::locale locale(commaDecimalLocaleName());
        if (hasCommaDecimalPoint(locale)) {
            return locale;
        }
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

// Runs localedef -i de_DE -f UTF-8 <folder>/de_DE.UTF-8 quietly; true when it left the numeric
// category behind (localedef answers 1 for mere warnings).
bool generateInto(const std::filesystem::path& folder, std::string& whyMissing)
{
    const std::string output = (folder / commaDecimalLocaleName()).string();
    std::vector<std::string> arguments = {"localedef", "-i", "de_DE", "-f", "UTF-8", output};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "localedef", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        whyMissing = "de_DE.UTF-8 is not installed and localedef could not be run";
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!std::filesystem::exists(std::filesystem::path(output) / "LC_NUMERIC")) {
        whyMissing = "de_DE.UTF-8 is not installed and localedef could not generate it (is the "
                     "locales package's de_DE source there?)";
        return false;
    }
    return true;
}

struct GeneratedLocale {
    std::unique_ptr<TempDir> folder;
    std::optional<std::locale> locale;
    std::string whyMissing;
};

GeneratedLocale makeLocale()
{
    GeneratedLocale result;
    result.locale = tryLocale();
    if (result.locale) {
        return result;
    }
    // Kept for the whole process: setlocale reads the files again whenever the locale is made
    // global.
    result.folder = std::make_unique<TempDir>();
    if (!generateInto(result.folder->path(), result.whyMissing)) {
        return result;
    }
    setenv("LOCPATH", result.folder->path().c_str(), 1);
    result.locale = tryLocale();
    if (!result.locale) {
        result.whyMissing = "de_DE.UTF-8 was generated but does not load";
    }
    return result;
}

} // namespace

std::optional<std::locale> commaDecimalLocale(std::string& whyMissing)
{
    static const GeneratedLocale generated = makeLocale();
    whyMissing = generated.whyMissing;
    return generated.locale;
}

} // namespace tessaline::test
