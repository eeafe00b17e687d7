// The window program started from a terminal without any display: what it answers before a window is needed.

#include "support/mounted_image.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/wait.h>

namespace ossaline {
namespace {

using testing::Quote;
using testing::readFile;

struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

Result RunWithoutDisplay(const std::string& arguments) {
    const testing::TemporaryFolder temp;
    const auto out = temp.path() / "out";
    const auto err = temp.path() / "err";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE " +
                                Quote(OSSALINE_WINDOW) + " " + arguments + " >" + Quote(out.string()) + " 2>" +
                                Quote(err.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
}

TEST(WindowProgram, HelpVersionAndBadOptionsAreAnsweredWithoutADisplay) {
    const struct {
        const char* arguments;
        int exit;
        const char* out; // found in standard output
        const char* err; // standard error starts with it
    } cases[] = {
        {"--help", 0, "Usage: ", ""},
        {"-h", 0, "-v, --version", ""},
        {"--help-all", 0, "  --platform <platformName[:options]>", ""},
        {"--version", 0, "Ossaline 0.", ""},
        {"-v", 0, "Ossaline 0.", ""},
        // The toolkit's own options are no mistake, but one of ours mistyped still is.
        {"-style Fusion --version", 0, "Ossaline 0.", ""},
        {"-platform offscreen -reverse --help", 0, "Usage: ", ""},
        {"--bogus", 1, "", "ossaline: Unknown option 'bogus'.\nUsage: "},
        {"-bogus", 1, "", "ossaline: Unknown option 'bogus'.\nUsage: "},
        {"-style Fusion --versoin", 1, "", "ossaline: Unknown option 'versoin'.\nUsage: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result result = RunWithoutDisplay(c.arguments);
        EXPECT_EQ(result.exit, c.exit) << result.err;
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
        if (c.exit == 0) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.out, "");
        }
    }
    // The toolkit's options are listed only where all options are asked for.
    EXPECT_EQ(RunWithoutDisplay("--help").out.find("-platform"), std::string::npos);
    EXPECT_NE(RunWithoutDisplay("--help-all").out.find("  --style <style>"), std::string::npos);
}

} // namespace
} // namespace ossaline
