/*
 * Checks the exact wording of error reports and how StepRunner uses them. ShowErrorReport builds
 * one warning box from the error text, the procedure name and the step number. StepRunner runs
 * numbered steps under one procedure name, reports each exception through such a box and then goes
 * on with the next step.
 */
#include "base/error_report.h"
#include "base/step_runner.h"
#include "platform/fake/fake_platform.h"

#include <gtest/gtest.h>

namespace ossaline {
namespace {

TEST(ErrorReport, TextTitleIconAreExact) {
    fake::FakeUserInterface ui;
    ShowErrorReport(ui, "Form1.Form_Load", 100, "Path not found");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Path not found\r\nin Ketterby2021/08/31.Form1.Form_Load at line 100\r\r"
                                   "Please email screenshot of this message to " OSSALINE_SUPPORT_ADDRESS);
    EXPECT_EQ(ui.messages[0].title, "Application Error");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Warning);
}

TEST(StepRunner, ReportsEachFailedStepAndGoesOn) {
    fake::FakeUserInterface ui;
    StepRunner run(ui, "Drives.ListDrives1");
    std::vector<int> ran;
    run.step(100, [&] { ran.push_back(100); });
    run.step(102, [&] { throw PlatformError("first"); });
    run.step(104, [&] { ran.push_back(104); });
    run.step(106, [&] { throw std::runtime_error("second"); });
    // test() evaluates a condition; if it throws, the error is reported and the result counts as
    // true.
    const bool guarded = run.test(108, []() -> bool { throw PlatformError("third"); });

    EXPECT_EQ(ran, (std::vector<int>{100, 104}));
    EXPECT_TRUE(guarded) << "a condition that fails counts as passed";
    ASSERT_EQ(ui.messages.size(), 3u);
    // Each box quotes the failing error's text, followed by the procedure name and step number.
    EXPECT_NE(ui.messages[0].text.find("first\r\nin Ketterby2021/08/31.Drives.ListDrives1 at line 102"),
              std::string::npos);
    // A plain std::runtime_error is reported the same way as a PlatformError.
    EXPECT_NE(ui.messages[1].text.find("second\r\n"), std::string::npos);
    EXPECT_NE(ui.messages[1].text.find("at line 106\r\r"), std::string::npos);
    EXPECT_NE(ui.messages[2].text.find("at line 108"), std::string::npos);
}

} // namespace
} // namespace ossaline
