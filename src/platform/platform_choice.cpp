/*
 * Picks the services both programs run on: the machine's own, or, when OSSALINE_FAKE_DRIVES names
 * a description file, the drives parsed from it combined with the machine's files, settings, clock
 * and environment.
 */
#include "platform/platform_choice.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ossaline {

PlatformChoice::PlatformChoice(UserInterface& ui) {
    const char* description = std::getenv("OSSALINE_FAKE_DRIVES");
    // An empty value counts as unset.
    if (!description || !*description) {
        platform_ = std::make_unique<Platform>(services_.platform(ui));
        return;
    }
    std::ifstream file(description);
    if (!file) {
        throw PlatformError(std::string("Cannot read the drive description ") + description);
    }
    std::stringstream text;
    text << file.rdbuf();
    demo_ = std::make_unique<fake::DemoPlatform>(fake::ParseDriveDescription(text.str()), services_.files, ui,
                                                 services_.settings, services_.clock, services_.environment);
    // Platform holds only references, here into demo_ and services_, both declared before
    // platform_ and so destroyed after it.
    platform_ = std::make_unique<Platform>(demo_->platform());
}

} // namespace ossaline
