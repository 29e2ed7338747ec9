// The whole program as one call.
#include "console/run.h"

#include "console/dialogue.h"
#include "console/passes.h"

namespace tokka {

int runTokka(std::istream& in, std::ostream& out, std::ostream& err, const FileAccess& files,
             const std::function<std::int64_t()>& clock)
{
    RunSettings settings;
    GrooveParams params;
    Failure failure;
    bool ok = runDialogue(in, out, files, settings, params, failure);
    if (ok) {
        const auto seed = static_cast<std::uint32_t>(clock());
        ok = runPasses(settings, params, files, seed, out, failure);
    }
    if (!ok) {
        out << failure.message;
        out.flush();
        // The message above ends without a line break, so the detail starts a fresh line.
        err << "\ntokka: " << failure.detail << '\n';
        err.flush();
        return 1;
    }
    out.flush();
    return 0;
}

} // namespace tokka
