// The whole program as one call.
#include "console/run.h"

#include <memory>

#include "console/dialogue.h"
#include "console/passes.h"
#include "input/scan.h"

namespace tokka {

namespace {

bool fail(Failure& failure, const char* message, std::string detail)
{
    failure.message = message;
    failure.detail = std::move(detail);
    return false;
}

} // namespace

int runTokka(std::istream& in, std::ostream& out, std::ostream& err, const FileAccess& files,
             const std::function<std::int64_t()>& clock)
{
    RunSettings settings;
    GrooveParams params;
    Failure failure;
    const auto table = std::make_unique<PatternTable>();
    PatternRead pattern{*table, false, {}};
    bool ok = runDialogue(in, out, files, settings, params, pattern, failure);
    if (ok && !pattern.accepted) {
        ok = fail(failure, kMsgDataError, pattern.detail);
    }
    const auto plan = std::make_unique<RunPlan>();
    const auto rendered = std::make_unique<RunFiles>();
    if (ok) {
        const auto seed = static_cast<std::uint32_t>(clock());
        renderRun(settings, params, *table, seed, *plan, *rendered);
        for (int i = 0; i < rendered->mistakes; ++i) {
            out << kMsgMistake;
        }
        // A dialogue that never reached the user is no success: nothing is replaced.
        if (!out.flush()) {
            err << "\ntokka: standard output cannot be written; no file was changed\n";
            err.flush();
            return 1;
        }
        std::string failedName;
        std::string why;
        if (!files.replaceFiles(outputsOf(settings, *rendered), failedName, why)) {
            ok = fail(failure, kMsgCantWrite, "cannot write '" + abbreviated(failedName) + "': " + why);
        }
    }
    if (!ok) {
        out << failure.message;
        out.flush();
        // The message above ends without a line break, so the detail starts a fresh line.
        err << "\ntokka: " << failure.detail << '\n';
        err.flush();
        return 1;
    }
    return 0;
}

} // namespace tokka
