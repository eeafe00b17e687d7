/*
 * Builds the summary label by walking the source list, then the target list, calling yield after
 * each row. Each row is read as its own numbered step. Row indices run from 1 to the count taken
 * before the loop, and a read that fails is reported and treated as true.
 */
#include "app/summary_and_folder.h"

#include "base/paths.h"
#include "base/step_runner.h"
#include "base/text.h"

namespace ossaline {

JoinSummary SummaryAndFolder(Platform& platform, const DriveList& sources, const DriveList& targets,
                             const std::optional<std::string>& subfolder, const std::function<void()>& yield) {
    StepRunner run(platform.ui, "IntervalSave.SummaryAndFolder");
    JoinSummary summary;
    std::string text;              // 100
    bool someSourceTicked = false; // 102

    if (sources.count() > 0) {                           // 104
        text += "USB drive(s) ";                         // 106
        const std::size_t sourceCount = sources.count(); // 108
        for (std::size_t i = 1; i <= sourceCount; ++i) {
            // The yield below may have shortened the list: reading a row is a step that can fail.
            if (run.test(110, [&] { return sources.at(i).ticked; })) {
                someSourceTicked = true; // 112
                std::string root;
                run.step(114, [&] { root = QuoteControlCharacters(sources.at(i).root); });
                text += root + " and "; // 116
                run.step(118, yield);
            }
        }
        if (someSourceTicked) {                                 // 122
            text.erase(text.size() >= 5 ? text.size() - 5 : 0); // 124
            text += " will be saved to ";                       // 126
            const std::size_t targetCount = targets.count();    // 128, 130
            for (std::size_t j = 1; j <= targetCount; ++j) {
                if (!run.test(132, [&] { return targets.at(j).selected; })) {
                    continue;
                }
                text += TargetKindWords(run.test(134, [&] { return targets.at(j).ticked; })); // 136, 138
                const std::string folderText = subfolder.value_or("");                        // 140-146
                // Each selected target overwrites the caption, so the last one reached names the
                // frame.
                run.step(148,
                         [&] { summary.frameCaption = kFrame2Caption + QuoteControlCharacters(targets.at(j).root); });
                run.step(150, [&] {
                    text += QuoteControlCharacters(FixPath(targets.at(j).root + folderText, platform.flavour));
                });
                run.step(152, yield);
            }
        } else {
            // When no source is ticked, the label ends up empty even though the prefix was
            // written.
            text.clear(); // 156
        }
    }
    summary.label = text; // 158
    return summary;
}

} // namespace ossaline
