/*
 * Builds the join summary into Label1. It joins the roots of the ticked sources with " and ", adds
 * " will be saved to ", then adds each selected target's kind, root and chosen folder. For each
 * selected target it also sets Frame2's caption to that target's root, so the last selected target
 * wins. Each piece runs as a step of a StepRunner, and the form yields after each ticked source
 * and each selected target.
 */
#include "app/form1.h"
#include "app/main_helpers.h"
#include "app/step_runner.h"
#include "join/interval_save.h"

namespace ossaline {

void SummaryAndFolder(Form1& form) {
    StepRunner run(form.platform().ui, "IntervalSave.SummaryAndFolder");
    const PathFlavour flavour = form.platform().flavour;
    std::string text;
    bool someSourceTicked = false;
    std::string folderText;

    run.step(100, [&] { text.clear(); });
    run.step(102, [&] { someSourceTicked = false; });
    if (run.test(104, [&] { return form.ListView1.count() > 0; })) {
        run.step(106, [&] { text += "USB drive(s) "; });
        std::size_t sources = 0;
        run.step(108, [&] { sources = form.ListView1.count(); });
        // Both lists are read at positions 1 through their count.
        for (std::size_t i = 1; i <= sources; ++i) {
            if (run.test(110, [&] { return form.ListView1.at(i).ticked; })) {
                run.step(112, [&] { someSourceTicked = true; });
                std::string root;
                run.step(114, [&] { root = form.ListView1.at(i).root; });
                run.step(116, [&] { text += root + " and "; });
                run.step(118, [&] { form.yield(); });
            }
        }
        if (run.test(122, [&] { return someSourceTicked; })) {
            run.step(124, [&] { text.erase(text.size() >= 5 ? text.size() - 5 : 0); });
            run.step(126, [&] { text += " will be saved to "; });
            if (run.test(128, [&] { return form.ListView2.count() > 0; })) {
                std::size_t targets = 0;
                run.step(130, [&] { targets = form.ListView2.count(); });
                for (std::size_t j = 1; j <= targets; ++j) {
                    if (!run.test(132, [&] { return form.ListView2.at(j).selected; })) {
                        continue;
                    }
                    if (run.test(134, [&] { return form.ListView2.at(j).ticked; })) {
                        run.step(136, [&] { text += "USB drive "; });
                    } else {
                        run.step(138, [&] { text += "hard drive "; });
                    }
                    // With neither option set, folderText keeps the previous selected target's
                    // value, which is empty for the first.
                    if (run.test(140, [&] { return form.Option3; })) {
                        run.step(142, [&] { folderText = form.Text1; });
                    } else if (run.test(144, [&] { return form.Option4; })) {
                        run.step(146, [&] { folderText.clear(); });
                    }
                    run.step(148, [&] { form.Frame2Caption = kFrame2Caption + form.ListView2.at(j).root; });
                    run.step(150, [&] { text += FixPath(form.ListView2.at(j).root + folderText, flavour); });
                    run.step(152, [&] { form.yield(); });
                }
            }
        } else {
            // With no ticked source the summary is empty, even when sources are listed.
            run.step(156, [&] { text.clear(); });
        }
    }
    // When no sources are listed, text is still empty from the first step, so Label1 is cleared.
    run.step(158, [&] { form.Label1 = text; });
    form.changed();
}

} // namespace ossaline
