#pragma once

#include "base/error_report.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace ossaline {

// Runs the numbered steps of a reporting procedure: a failing step shows the error report box with
// the procedure's location and the step number, and the procedure goes on with its next statement.
class StepRunner {
public:
    StepRunner(UserInterface& ui, std::string location)
        : ui_(ui)
        , location_(std::move(location)) {}

    // Returns false when the step failed (after the report was shown).
    template <class Action> bool step(int number, Action&& action) {
        if (auto failure = attempt(std::forward<Action>(action))) {
            report(number, *failure);
            return false;
        }
        return true;
    }

    // Runs the action and hands back the failure's description instead of reporting it.
    template <class Action> static std::optional<std::string> attempt(Action&& action) {
        try {
            std::forward<Action>(action)();
            return std::nullopt;
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        } catch (...) {
            return std::string("Unknown failure");
        }
    }

    void report(int number, const std::string& description) { ShowErrorReport(ui_, location_, number, description); }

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
