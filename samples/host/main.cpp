// tessaline-demo: the sample host (see DemoHost.h).

#include "DemoHost.h"
#include "DemoOptions.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// Exit codes: 0 for success or help, 1 for a failed run, 2 for a command line that could not be
// parsed, which also prints the usage to standard error.
int main(int argc, char** argv)
{
    using namespace tessaline::demo;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    DemoOptions options;
    try {
        options = parseDemoOptions(arguments, {TESSALINE_DEMO_SAMPLE});
    } catch (const DemoOptionsError& error) {
        std::fprintf(stderr, "tessaline-demo: %s\n%s", error.what(), kDemoUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kDemoUsage, stdout);
        return 0;
    }
    // Exceptions derived from std::exception that leave the run or the report become one line and
    // code 1.
    try {
        DemoReport report;
        const int code = runDemo(options, report);
        if (code == 0) {
            printReport(report);
        }
        return code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessaline-demo: %s\n", error.what());
        return 1;
    }
}
