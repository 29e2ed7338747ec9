// The groove file.
#include "input/groove_file.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "input/scan.h"
#include "model/text.h"

namespace tokka {

namespace {

constexpr std::string_view kMagic = "tokka groove";

// What each figure may be: wider than any take gives, narrow enough that a
// typing slip is caught.
constexpr double kMostTimingMs = 200;
// Bounds the mean on both sides of 0, since a velocity cell is an offset from its level, and the
// spread from 0 up.
constexpr double kMostVelocity = 127;

// Two decimals, and no sign on a value that rounds to 0.
std::string number(double value)
{
    // The sign is tested on the rounded text, not the value: -0.004 is written 0.00, but -0.01
    // keeps its sign.
    const std::string text = decimals(value, 2);
    return text == "-0.00" ? "0.00" : text;
}

// The place is the cell's index, counted from 0, and the fields stand in the order cellLine reads
// them. An empty list writes nothing.
void putCells(std::ostringstream& out, const char* kind, const char* name, const std::vector<GrooveCell>& cells)
{
    for (std::size_t p = 0; p < cells.size(); ++p) {
        out << kind << ' ' << name << ' ' << p << ' ' << number(cells[p].mean) << ' ' << number(cells[p].spread) << ' '
            << cells[p].notes << '\n';
    }
}

// Holds references, so the name and the detail string must outlive it.
struct LineReader {
    const std::string& name;
    int line = 0;
    std::string& detail;
};

bool refuseLine(LineReader& r, const std::string& what)
{
    r.detail = r.name + ": line " + std::to_string(r.line) + ": " + what;
    return false;
}

// A number of the line, within low..high.
bool readFigure(LineReader& r, std::istringstream& in, const char* what, double low, double high, double& value)
{
    std::string word;
    if (!(in >> word)) {
        return refuseLine(r, std::string("no ") + what);
    }
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0' || !std::isfinite(value)) {
        return refuseLine(r, std::string(what) + " '" + word + "' is no number");
    }
    if (value < low || value > high) {
        return refuseLine(r, std::string(what) + " " + word + " is outside " + number(low) + ".." + number(high));
    }
    return true;
}

bool whole(LineReader& r, std::istringstream& in, const char* what, int low, int high, int& value)
{
    double v = 0;
    if (!readFigure(r, in, what, low, high, v)) {
        return false;
    }
    if (v != std::floor(v)) {
        return refuseLine(r, std::string(what) + " " + number(v) + " is no whole number");
    }
    value = static_cast<int>(v);
    return true;
}

// The match is exact, capitals included. An empty word matches no name and gives -1.
int indexOf(const char* const* names, int count, const std::string& word)
{
    for (int i = 0; i < count; ++i) {
        if (word == names[i]) {
            return i;
        }
    }
    return -1;
}

// Which cells of a bar the file gave.
struct SeenCells {
    std::array<std::vector<bool>, kGroupCount> timing;
    std::array<std::vector<bool>, kVoiceCount> velocity;
};

struct Reading {
    int version = 0;
    bool bar = false;
    bool tempo = false;
    bool shared = false;
    bool drift = false;
    bool memory = false;
    bool coupling = false;
    SeenCells cells;               // of the groove's own bar
    std::vector<SeenCells> meters; // of each meter, in the file's order
    std::array<bool, kVoiceCount> voices{};
    bool groupShared = false;
    bool ghost = false;
    bool flams = false;
};

// Flams: their share and distance, and which group sounds apart, by weight,
// where the line gives it: even where it does not.
bool flamsLine(LineReader& r, std::istringstream& in, Groove& g)
{
    if (!readFigure(r, in, "flams' share", 0, 1, g.flamShare) ||
        !readFigure(r, in, "flams' distance", 0, kMostTimingMs, g.flamMs)) {
        return false;
    }
    in >> std::ws;
    if (in.eof()) {
        g.flamBy.fill(g.flamShare / 2);
        return true;
    }
    return readFigure(r, in, "the kick group's flams", 0, 1, g.flamBy[kKickGroup]) &&
           readFigure(r, in, "the snare group's flams", 0, 1, g.flamBy[kSnareGroup]) &&
           readFigure(r, in, "the cymbal group's flams", 0, 1, g.flamBy[kCymbalGroup]);
}

// A voice's memory and coupling: the voice, its lag-1, its correlation with timing, its notes.
bool couplingLine(LineReader& r, std::istringstream& in, Groove& g, Reading& seen)
{
    std::string who;
    in >> who;
    const int index = indexOf(kGrooveVoiceNames, kVoiceCount, who);
    if (index < 0) {
        return refuseLine(r, "'" + who + "' is no voice of a groove");
    }
    const auto v = static_cast<std::size_t>(index);
    VoiceCoupling& c = g.voices[v];
    if (seen.voices[v]) {
        return refuseLine(r, "a second velocity-voice line for " + who);
    }
    seen.voices[v] = true;
    return readFigure(r, in, "velocity memory", -1, 1, c.memory) &&
           readFigure(r, in, "velocity and timing", -1, 1, c.timing) && whole(r, in, "notes", 0, 1 << 30, c.notes);
}

// A cell's line: the group or voice, the place, the mean, the spread, the
// notes; of the last meter line's bars where one came before it.
bool cellLine(LineReader& r, std::istringstream& in, bool isTiming, Groove& g, Reading& seen)
{
    const bool ofMeter = !g.meters.empty();
    auto& timing = ofMeter ? g.meters.back().timing : g.timing;
    auto& velocity = ofMeter ? g.meters.back().velocity : g.velocity;
    SeenCells& cells = ofMeter ? seen.meters.back() : seen.cells;
    const int barSteps = ofMeter ? g.meters.back().barSteps : g.barSteps;
    std::string who;
    in >> who;
    const int index =
        isTiming ? indexOf(kGrooveGroupNames, kGroupCount, who) : indexOf(kGrooveVoiceNames, kVoiceCount, who);
    if (index < 0) {
        return refuseLine(r, "'" + who + "' is no " + (isTiming ? "timing group" : "voice") + " of a groove");
    }
    int place = 0;
    GrooveCell cell;
    const double most = isTiming ? kMostTimingMs : kMostVelocity;
    if (!whole(r, in, "place in the bar", 0, barSteps - 1, place) ||
        !readFigure(r, in, "mean", -most, most, cell.mean) || !readFigure(r, in, "spread", 0, most, cell.spread) ||
        !whole(r, in, "notes", 0, 1 << 30, cell.notes)) {
        return false;
    }
    const auto i = static_cast<std::size_t>(index);
    const auto p = static_cast<std::size_t>(place);
    std::vector<bool>& had = isTiming ? cells.timing[i] : cells.velocity[i];
    if (had[p]) {
        return refuseLine(r, "a second line for " + who + " at place " + std::to_string(place));
    }
    had[p] = true;
    (isTiming ? timing[i] : velocity[i])[p] = cell;
    return true;
}

// Every cell of a bar of places steps, none given yet.
template <typename Timing, typename Velocity>
void emptyCells(std::size_t places, Timing& timing, Velocity& velocity, SeenCells& seen)
{
    for (auto& cells : timing) {
        cells.assign(places, GrooveCell{});
    }
    for (auto& cells : velocity) {
        cells.assign(places, GrooveCell{});
    }
    for (auto& had : seen.timing) {
        had.assign(places, false);
    }
    for (auto& had : seen.velocity) {
        had.assign(places, false);
    }
}

// meter STEPS: the cell lines after it are of bars of STEPS steps, another
// length than the groove's own bar.
bool meterLine(LineReader& r, std::istringstream& in, Groove& g, Reading& seen)
{
    if (seen.version < kGrooveVersion) {
        return refuseLine(r, "a meter line in a groove of version " + std::to_string(seen.version) +
                                 " (meters begin with version " + std::to_string(kGrooveVersion) + ")");
    }
    if (!seen.bar) {
        return refuseLine(r, "a meter line before the bar line");
    }
    int steps = 0;
    if (!whole(r, in, "steps of the meter's bar", 1, kMostGrooveSteps, steps)) {
        return false;
    }
    if (steps == g.barSteps) {
        return refuseLine(r, "a meter of " + std::to_string(steps) + " steps, the groove's own bar");
    }
    if (meterOf(g, steps) >= 0) {
        return refuseLine(r, "a second meter line for bars of " + std::to_string(steps) + " steps");
    }
    GrooveMeter& meter = g.meters.emplace_back();
    meter.barSteps = steps;
    emptyCells(static_cast<std::size_t>(steps), meter.timing, meter.velocity, seen.meters.emplace_back());
    return true;
}

// bar STEPS GRID: the places every cell line is for.
bool barLine(LineReader& r, std::istringstream& in, Groove& g, Reading& seen)
{
    std::string grid;
    if (seen.bar) {
        return refuseLine(r, "a second bar line");
    }
    if (!whole(r, in, "steps of the bar", 1, kMostGrooveSteps, g.barSteps)) {
        return false;
    }
    in >> grid;
    if (grid != "straight" && grid != "shuffle") {
        return refuseLine(r, "the grid '" + grid + "' is neither straight nor shuffle");
    }
    g.grid = grid == "shuffle" ? Grid::Shuffle : Grid::Straight;
    seen.bar = true;
    emptyCells(static_cast<std::size_t>(g.barSteps), g.timing, g.velocity, seen.cells);
    return true;
}

bool headLine(LineReader& r, const std::string& key, std::istringstream& in, Groove& g, Reading& seen)
{
    if (key == "bar") {
        return barLine(r, in, g, seen);
    }
    if (key == "meter") {
        return meterLine(r, in, g, seen);
    }
    if (key == "tempo") {
        seen.tempo = true;
        return whole(r, in, "tempo", kMinTempo, kMaxTempo, g.tempo);
    }
    if (key == "shared") {
        seen.shared = true;
        return readFigure(r, in, "shared part", 0, 1, g.shared);
    }
    if (key == "shared-by-group") {
        if (seen.groupShared) {
            return refuseLine(r, "a second shared-by-group line");
        }
        seen.groupShared = true;
        return readFigure(r, in, "the kick group's share", 0, 1, g.groupShared[kKickGroup]) &&
               readFigure(r, in, "the snare group's share", 0, 1, g.groupShared[kSnareGroup]) &&
               readFigure(r, in, "the cymbal group's share", 0, 1, g.groupShared[kCymbalGroup]);
    }
    if (key == "drift") {
        seen.drift = true;
        return readFigure(r, in, "drift", 0, kMaxDriftMs, g.driftMs) &&
               readFigure(r, in, "drift exponent", 0, 2, g.driftExponent);
    }
    if (key == "velocity-memory") {
        seen.memory = true;
        return readFigure(r, in, "velocity memory", -1, 1, g.velocityMemory);
    }
    if (key == "velocity-timing") {
        seen.coupling = true;
        return readFigure(r, in, "velocity and timing", -1, 1, g.velocityTiming);
    }
    if (key == "ghost" || key == "flams") {
        bool& had = key == "ghost" ? seen.ghost : seen.flams;
        if (had) {
            return refuseLine(r, "a second " + key + " line");
        }
        had = true;
        return key == "ghost" ? readFigure(r, in, "ghost notes' lateness", -kMostTimingMs, kMostTimingMs, g.ghostMs)
                              : flamsLine(r, in, g);
    }
    return refuseLine(r, "'" + key + "' is nothing a groove holds");
}

// The first cell of a bar the file left out, or "".
std::string missingCell(const SeenCells& cells)
{
    for (std::size_t i = 0; i < kGroupCount + kVoiceCount; ++i) {
        const bool isTiming = i < kGroupCount;
        const std::vector<bool>& had = isTiming ? cells.timing[i] : cells.velocity[i - kGroupCount];
        for (std::size_t p = 0; p < had.size(); ++p) {
            if (!had[p]) {
                return std::string(isTiming ? "timing of " : "velocity of ") +
                       (isTiming ? kGrooveGroupNames[i] : kGrooveVoiceNames[i - kGroupCount]) + " at place " +
                       std::to_string(p);
            }
        }
    }
    return "";
}

// What the file left out.
bool complete(LineReader& r, const Groove& g, const Reading& seen)
{
    const char* missing = !seen.tempo      ? "tempo"
                          : !seen.shared   ? "shared"
                          : !seen.drift    ? "drift"
                          : !seen.memory   ? "velocity-memory"
                          : !seen.coupling ? "velocity-timing"
                                           : nullptr;
    if (missing != nullptr) {
        r.detail = r.name + ": no " + missing + " line";
        return false;
    }
    if (const std::string cell = missingCell(seen.cells); !cell.empty()) {
        r.detail = r.name + ": no " + cell;
        return false;
    }
    for (std::size_t m = 0; m < seen.meters.size(); ++m) {
        if (const std::string cell = missingCell(seen.meters[m]); !cell.empty()) {
            r.detail = r.name + ": no " + cell + " in bars of " + std::to_string(g.meters[m].barSteps) + " steps";
            return false;
        }
    }
    return true;
}

} // namespace

std::string grooveText(const Groove& g)
{
    std::ostringstream out;
    out << kMagic << ' ' << (g.meters.empty() ? kOneMeterGrooveVersion : kGrooveVersion) << '\n';
    out << "bar " << g.barSteps << ' ' << (g.grid == Grid::Shuffle ? "shuffle" : "straight") << '\n';
    out << "tempo " << g.tempo << '\n';
    out << "shared " << number(g.shared) << '\n';
    out << "shared-by-group " << number(g.groupShared[kKickGroup]) << ' ' << number(g.groupShared[kSnareGroup]) << ' '
        << number(g.groupShared[kCymbalGroup]) << '\n';
    out << "drift " << number(g.driftMs) << ' ' << number(g.driftExponent) << '\n';
    out << "velocity-memory " << number(g.velocityMemory) << '\n';
    out << "velocity-timing " << number(g.velocityTiming) << '\n';
    out << "# ghost MS: how much later a step of the snare's ghost notes only sounds\n";
    out << "ghost " << number(g.ghostMs) << '\n';
    out << "# flams SHARE MS KICK SNARE CYMBAL: of the steps where groups meet, the share with a flam, how far, "
           "and each group's share of its own\n";
    out << "flams " << number(g.flamShare) << ' ' << number(g.flamMs) << ' ' << number(g.flamBy[kKickGroup]) << ' '
        << number(g.flamBy[kSnareGroup]) << ' ' << number(g.flamBy[kCymbalGroup]) << '\n';
    out << "# velocity-voice VOICE LAG-1 WITH-TIMING NOTES\n";
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        const VoiceCoupling& c = g.voices[v];
        out << "velocity-voice " << kGrooveVoiceNames[v] << ' ' << number(c.memory) << ' ' << number(c.timing) << ' '
            << c.notes << '\n';
    }
    out << "# timing GROUP PLACE MEAN-MS SPREAD-MS NOTES\n";
    for (std::size_t i = 0; i < kGroupCount; ++i) {
        putCells(out, "timing", kGrooveGroupNames[i], g.timing[i]);
    }
    out << "# velocity VOICE PLACE OFFSET-FROM-ITS-LEVEL SPREAD NOTES\n";
    for (std::size_t i = 0; i < kVoiceCount; ++i) {
        putCells(out, "velocity", kGrooveVoiceNames[i], g.velocity[i]);
    }
    for (const GrooveMeter& m : g.meters) {
        out << "# meter STEPS: the timing and velocity lines after it are of bars of STEPS steps\n";
        out << "meter " << m.barSteps << '\n';
        for (std::size_t i = 0; i < kGroupCount; ++i) {
            putCells(out, "timing", kGrooveGroupNames[i], m.timing[i]);
        }
        for (std::size_t i = 0; i < kVoiceCount; ++i) {
            putCells(out, "velocity", kGrooveVoiceNames[i], m.velocity[i]);
        }
    }
    return out.str();
}

namespace {

// The first line: the file's kind and its version.
bool versionLine(LineReader& r, std::string key, std::istringstream& in, Reading& seen)
{
    std::string word;
    int version = 0;
    if (!(in >> word)) {
        word.clear();
    }
    key += ' ';
    key += word;
    if (key != kMagic || !(in >> version)) {
        return refuseLine(r, "not a groove file (it begins 'tokka groove 2')");
    }
    if (version < kOldestGrooveVersion || version > kGrooveVersion) {
        return refuseLine(r, "a groove of version " + std::to_string(version) + "; this tokka reads versions " +
                                 std::to_string(kOldestGrooveVersion) + " to " + std::to_string(kGrooveVersion));
    }
    seen.version = version;
    return true;
}

// A line after the first, by its key.
bool grooveLine(LineReader& r, const std::string& key, std::istringstream& in, Groove& groove, Reading& seen)
{
    if (key == "timing" || key == "velocity") {
        if (!seen.bar) {
            return refuseLine(r, "a " + key + " line before the bar line");
        }
        return cellLine(r, in, key == "timing", groove, seen);
    }
    if (key == "velocity-voice") {
        return couplingLine(r, in, groove, seen);
    }
    return headLine(r, key, in, groove, seen);
}

// What a file without the by-group and by-voice lines gives them.
void fillLeftOut(const Reading& seen, Groove& groove)
{
    if (!seen.groupShared) {
        groove.groupShared.fill(groove.shared);
    }
    // A voice without a line of its own goes as the whole take does.
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        if (!seen.voices[v]) {
            groove.voices[v] = {groove.velocityMemory, groove.velocityTiming, 0};
        }
    }
}

} // namespace

bool readGroove(std::string_view text, const std::string& name, Groove& groove, std::string& detail)
{
    groove = Groove{};
    LineReader r{name, 0, detail};
    Reading seen;
    bool versioned = false;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        ++r.line;
        std::istringstream in(line.substr(0, line.find('#')));
        std::string key;
        if (!(in >> key)) {
            continue;
        }
        if (!(versioned ? grooveLine(r, key, in, groove, seen) : versionLine(r, key, in, seen))) {
            return false;
        }
        versioned = true;
        std::string rest;
        if (in >> rest) {
            return refuseLine(r, "'" + rest + "' after the line's last figure");
        }
    }
    if (!versioned || !seen.bar) {
        detail = name + (versioned ? ": no bar line" : ": not a groove file (it is empty)");
        return false;
    }
    fillLeftOut(seen, groove);
    return complete(r, groove, seen);
}

// Collects the file in text and reports an oversized one through tooLarge, apart from the ReadEnd,
// so a caller has to look at both.
ReadEnd readGrooveFile(const FileAccess& files, const std::string& name, std::string& text, bool& tooLarge,
                       std::string& why)
{
    text.clear();
    tooLarge = false;
    return readPieces(
        files, name,
        [&](std::string_view piece) {
            text.append(piece);
            // Checked after the piece is added, so text can pass the limit by part of one piece. A
            // file of exactly kMostGrooveBytes is accepted. Returning false asks for no more
            // pieces.
            tooLarge = text.size() > kMostGrooveBytes;
            return !tooLarge;
        },
        why);
}

// The groove is not touched unless the file was read whole and within the limit; from then on
// readGroove resets it.
bool loadGroove(const FileAccess& files, const std::string& name, Groove& groove, std::string& detail)
{
    std::string text;
    bool tooLarge = false;
    std::string why;
    const ReadEnd end = readGrooveFile(files, name, text, tooLarge, why);
    if (end != ReadEnd::Done) {
        detail = std::string(end == ReadEnd::CannotOpen ? "cannot open '" : "cannot read '") + abbreviated(name) +
                 "': " + why;
        return false;
    }
    if (tooLarge) {
        // The shift by 20 bits turns bytes into units of 1,048,576.
        detail = abbreviated(name) + ": larger than " + std::to_string(kMostGrooveBytes >> 20) +
                 " MB, more than a groove file holds";
        return false;
    }
    return readGroove(text, abbreviated(name), groove, detail);
}

} // namespace tokka
