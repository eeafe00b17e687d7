#pragma once

#include "app/error_report.h"

#include <exception>
#include <string>
#include <utility>

namespace ossaline {

// Runs the numbered steps of a reporting procedure: a failing step shows the error report box with
// the procedure's location and the step number, and the procedure goes on with its next statement.
class StepRunner {
public:
    StepRunner(UserInterface& ui, std::string location) : ui_(ui), location_(std::move(location)) {}

    // Returns false when the step failed (after the report was shown).
    template <class Action> bool step(int number, Action&& action) {
        try {
            std::forward<Action>(action)();
            return true;
        } catch (const std::exception& failure) {
            ShowErrorReport(ui_, location_, number, failure.what());
        } catch (...) {
            ShowErrorReport(ui_, location_, number, "Unknown failure");
        }
        return false;
    }

    // A condition whose evaluation fails counts as true: the guarded statement runs.
    template <class Condition> bool test(int number, Condition&& condition) {
        bool result = true;
        step(number, [&] { result = std::forward<Condition>(condition)(); });
        return result;
    }

private:
    UserInterface& ui_;
    std::string location_;
};

} // namespace ossaline
