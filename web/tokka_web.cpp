// The page's way into the core: --humanise of a song held in memory, with
// the options the page offers, and the drum notes before and after for its
// preview and picture. Results stay here until the next call.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/take_feel.h"
#include "core/song_take.h"
#include "core/take_lines.h"
#include "groove/groove_play.h"
#include "groove/steps.h"
#include "input/groove_file.h"
#include "model/bars.h"
#include "model/drum_keys.h"
#include "model/groove.h"
#include "model/presets.h"
#include "model/text.h"
#include "model/units.h"

namespace tokka {
namespace {

// What the page may hand over: wasm32's memory is bounded.
constexpr std::size_t kMostSongBytes = 32u << 20;

struct Result {
    std::vector<std::string> names;
    std::vector<ByteBuffer> files;
    std::string summary;
    std::string error;
    // Per drum note: seconds before, after; key; velocity before, after;
    // group; deviation from its step before and after, ms.
    std::vector<double> notes;
};

Result& result()
{
    static Result r;
    return r;
}

// Seconds from the song's start at each tick, through the tempo map: the
// seconds at each tempo point made once, each tick found among them.
struct Clock {
    const MidiRecord& record;
    std::vector<double> atPoint; // seconds at each of record.tempos
    explicit Clock(const MidiRecord& r) : record(r)
    {
        double seconds = 0;
        std::uint64_t from = 0;
        std::uint32_t micros = 500000;
        for (const TempoPoint& t : r.tempos) {
            seconds += span(t.tick - from, micros);
            atPoint.push_back(seconds);
            from = t.tick;
            micros = t.micros;
        }
    }
    double span(std::uint64_t ticks, std::uint32_t micros) const
    {
        return static_cast<double>(ticks) * micros / 1e6 / record.division;
    }
    double secondsAt(std::uint64_t tick) const
    {
        const auto after = std::upper_bound(record.tempos.begin(), record.tempos.end(), tick,
                                            [](std::uint64_t t, const TempoPoint& p) { return t < p.tick; });
        if (after == record.tempos.begin()) {
            return span(tick, 500000);
        }
        const auto i = static_cast<std::size_t>(after - record.tempos.begin()) - 1;
        return atPoint[i] + span(tick - record.tempos[i].tick, record.tempos[i].micros);
    }
};

void keepNotes(const MidiRecord& record, const SongPlan& plan, Grid grid, Result& r)
{
    const Clock clock(record);
    r.notes.clear();
    r.notes.reserve(record.notes.size() * 8);
    for (std::size_t i = 0; i < record.notes.size(); ++i) {
        const DrumNote& n = record.notes[i];
        const auto step = static_cast<std::int64_t>(nearestStep(n.tick, record.division, grid));
        const double onGrid = clock.secondsAt(stepTick(step, record.division, grid));
        const double before = clock.secondsAt(n.tick);
        const double after = clock.secondsAt(newTickOf(record, plan, i));
        r.notes.insert(r.notes.end(),
                       {before, after, static_cast<double>(n.key), static_cast<double>(n.velocity),
                        static_cast<double>(plan.newVelocities[i]), static_cast<double>(kDrumKeys[n.key].group),
                        (before - onGrid) * 1000, (after - onGrid) * 1000});
    }
}

// NAME of the song: its file name without a last .mid, .midi or .kar, in any case.
std::string baseName(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return fileName;
    }
    std::string ext = fileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "mid" || ext == "midi" || ext == "kar" ? fileName.substr(0, dot) : fileName;
}

// The console's words without "tokka: " and the song's name before them.
std::string refusalText(const std::string& line, const std::string& fileName)
{
    const std::string prefix = fileName + ": ";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

struct Request {
    std::string fileName;
    std::string preset;
    std::string groove; // text, empty for none
    std::string grooveName;
    std::uint32_t seed = 0;
    bool fourMic = false;
    FeelAmount amount;
    double swing = kLeastSwing;
};

bool humaniseBytes(const std::uint8_t* bytes, std::size_t size, const Request& q, Result& r)
{
    if (size > kMostSongBytes) {
        r.error = "the song is " + std::to_string(size) + " bytes; the page takes " + std::to_string(kMostSongBytes) +
                  " at most";
        return false;
    }
    const auto* shipped = std::find_if(std::begin(kBuiltInPresets), std::end(kBuiltInPresets),
                                       [&q](const BuiltInPreset& p) { return p.name == q.preset; });
    if (shipped == std::end(kBuiltInPresets)) {
        r.error = "--preset " + quoted(q.preset) + " is neither studio, funk nor loose";
        return false;
    }
    const OutputMode mode = q.fourMic ? OutputMode::FourMic : OutputMode::OneFile;
    RunChoices choices;
    choices.feel.amount = q.amount;
    choices.feel.swing.percent = q.swing;
    Groove groove;
    if (!q.groove.empty()) {
        std::string detail;
        if (!readGroove(q.groove, abbreviated(q.grooveName), groove, detail)) {
            r.error = detail;
            return false;
        }
        if (const std::string mismatch = gridMismatch(groove, Grid::Straight); !mismatch.empty()) {
            r.error = "--groove: " + mismatch + ": give --shuffle";
            return false;
        }
        choices.groove = &groove;
    }
    MidiRecord record;
    std::string refusal;
    if (!readSongBytes(std::string_view(reinterpret_cast<const char*>(bytes), size), q.fileName, 10, record, refusal)) {
        r.error = refusalText(refusal, q.fileName);
        return false;
    }
    const std::string name = baseName(q.fileName);
    SongRequest request;
    request.feel.params = takenOn(q.fourMic ? shipped->fourMic : shipped->oneFile, Grid::Straight);
    request.feel.feel = resolveFeel(choices, true, mode, true);
    request.feel.seed = q.seed;
    request.mode = mode;
    request.outputNames = q.fourMic
                              ? std::vector<std::string>{name + "-kick.mid", name + "-snare.mid", name + "-rest.mid"}
                              : std::vector<std::string>{name + "-humanised.mid"};
    SongTake take;
    if (!humaniseSongTake(record, request, take, refusal)) {
        r.error = refusalText(refusal, q.fileName);
        return false;
    }
    TakeReport report;
    report.feel = q.groove.empty() ? q.preset + ", natural" : "the groove '" + abbreviated(q.grooveName) + "'";
    report.onTheGrid = true;
    report.moves = take.moves;
    report.again = {"--humanise", q.fileName};
    if (q.fourMic) {
        report.again.insert(report.again.end(),
                            {"--4-mic", request.outputNames[0], request.outputNames[1], request.outputNames[2]});
    } else {
        report.again.insert(report.again.end(), {"-o", request.outputNames[0]});
    }
    if (q.groove.empty()) {
        report.again.insert(report.again.end(), {"--preset", q.preset});
    } else {
        report.again.insert(report.again.end(), {"--groove", q.grooveName});
    }
    r.summary = take.warnings + take.summary + takeLines(report, q.seed);
    r.names = request.outputNames;
    r.files = std::move(take.files);
    keepNotes(record, take.plan, Grid::Straight, r);
    return true;
}

} // namespace
} // namespace tokka

using tokka::result;

extern "C" {

// 0 on success, 1 on a refusal (tokka_error says why). amount is in percent for timing and velocity.
EMSCRIPTEN_KEEPALIVE int tokka_humanise(const std::uint8_t* bytes, std::size_t size, const char* fileName,
                                        const char* preset, const char* groove, const char* grooveName,
                                        std::uint32_t seed, int fourMic, double timing, double velocity, double swing)
{
    tokka::Result& r = result();
    r = tokka::Result{};
    try {
        tokka::Request q;
        q.fileName = fileName;
        q.preset = preset;
        q.groove = groove;
        q.grooveName = grooveName;
        q.seed = seed;
        q.fourMic = fourMic != 0;
        q.amount = {timing / 100, velocity / 100};
        q.swing = swing;
        return tokka::humaniseBytes(bytes, size, q, r) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        r = tokka::Result{};
        r.error = "out of memory: the song is too large for the page";
        return 1;
    }
}

EMSCRIPTEN_KEEPALIVE int tokka_file_count() { return static_cast<int>(result().files.size()); }
EMSCRIPTEN_KEEPALIVE const char* tokka_file_name(int i) { return result().names[static_cast<std::size_t>(i)].c_str(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tokka_file_data(int i)
{
    return tokka::dataOf(result().files[static_cast<std::size_t>(i)]);
}
EMSCRIPTEN_KEEPALIVE std::size_t tokka_file_size(int i) { return result().files[static_cast<std::size_t>(i)].size; }
EMSCRIPTEN_KEEPALIVE const char* tokka_summary() { return result().summary.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tokka_error() { return result().error.c_str(); }
EMSCRIPTEN_KEEPALIVE int tokka_note_count() { return static_cast<int>(result().notes.size() / 8); }
EMSCRIPTEN_KEEPALIVE const double* tokka_notes() { return result().notes.data(); }
// A test's way to see that running short of memory is a message.
EMSCRIPTEN_KEEPALIVE int tokka_exhaust()
{
    try {
        std::vector<std::unique_ptr<char[]>> held;
        for (;;) {
            held.emplace_back(new char[16u << 20]);
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
}
}
