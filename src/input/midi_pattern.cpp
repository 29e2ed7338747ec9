// A drum part in a Standard MIDI File read as a pattern.
//
// The bytes are taken one at a time by a machine that knows where it stands
// in the file: a chunk's header, the header's fields, a track's events (the
// delta, the status or running status, the data, sysex and meta lengths),
// or bytes to pass over. Every drum note-on is put on both grids at once,
// straight and shuffle, as the dialogue asks which only after the file.
#include "input/midi_pattern.h"

#include <algorithm>
#include <iterator>

namespace tokka {

namespace {

enum Phase : int {
    ChunkHeader,
    HeaderBody,
    SkipChunk,
    TrackDelta,
    TrackStatus,
    TrackData,
    SysexLength,
    SkipInTrack,
    MetaType,
    MetaLength,
    MetaData,
};

constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr int kMaxNumberBytes = 4;

struct DrumNote {
    int note;
    Voice voice;
};

// General MIDI percussion by family: the kick, snare, hi-hat, cymbal and tom
// sounds go to the voices nearest them.
constexpr DrumNote kDrumNotes[] = {
    {35, Voice::Kick},       {36, Voice::Kick},       {38, Voice::Snare},       {40, Voice::Snare},
    {39, Voice::Snare},      {37, Voice::SideStick},  {42, Voice::ClosedHiHat}, {44, Voice::PedalHiHat},
    {46, Voice::OpenHiHat},  {49, Voice::Crash},      {57, Voice::Crash},       {55, Voice::Crash},
    {52, Voice::Crash},      {51, Voice::Ride},       {59, Voice::Ride},        {53, Voice::Ride},
    {41, Voice::FloorTom},   {43, Voice::FloorTom},   {45, Voice::LowTom},      {47, Voice::LowTom},
    {48, Voice::HighMidTom}, {50, Voice::HighMidTom}, {56, Voice::Cowbell},
};

constexpr const char* kDrumNames[] = {
    "acoustic bass drum", "bass drum 1",   "side stick",     "acoustic snare", "hand clap",      "electric snare",
    "low floor tom",      "closed hi-hat", "high floor tom", "pedal hi-hat",   "low tom",        "open hi-hat",
    "low-mid tom",        "hi-mid tom",    "crash cymbal 1", "high tom",       "ride cymbal 1",  "chinese cymbal",
    "ride bell",          "tambourine",    "splash cymbal",  "cowbell",        "crash cymbal 2", "vibraslap",
    "ride cymbal 2",      "hi bongo",      "low bongo",      "mute hi conga",  "open hi conga",  "low conga",
    "high timbale",       "low timbale",   "high agogo",     "low agogo",      "cabasa",         "maracas",
    "short whistle",      "long whistle",  "short guiro",    "long guiro",     "claves",         "hi wood block",
    "low wood block",     "mute cuica",    "open cuica",     "mute triangle",  "open triangle",
};
constexpr int kFirstNamedNote = 35;

void fail(MidiPatternReader& r, const std::string& what)
{
    r.failed = true;
    r.detail = r.fileName + ": " + what;
}

void failAt(MidiPatternReader& r, std::uint64_t at, const std::string& what)
{
    fail(r, "byte " + std::to_string(at) + ": " + what);
}

std::uint32_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Steps of a quarter note on each grid: sixteenths, or thirds of an eighth.
constexpr int kStepsPerQuarter[2] = {4, 6};

std::size_t gridIndex(Grid grid) { return grid == Grid::Shuffle ? 1 : 0; }

// A note-on on both grids: the nearest step, the louder of two in a step.
void putOnGrids(MidiPatternReader& r, Voice voice, int velocity)
{
    // The nearest of the render's centre values, level n x 14 - 6: halves up.
    const int level = std::clamp((velocity + 6 + 7) / 14, 1, kMaxLevel);
    for (std::size_t g = 0; g < r.grids.size(); ++g) {
        MidiGrid& grid = r.grids[g];
        const std::uint64_t scaled = r.tick * static_cast<std::uint64_t>(kStepsPerQuarter[g]);
        const auto division = static_cast<std::uint64_t>(r.division);
        const std::uint64_t step = (2 * scaled + division) / (2 * division);
        if (step >= static_cast<std::uint64_t>(kMaxSteps)) {
            grid.tooLong = true;
            continue;
        }
        // Moved by more than a quarter of a step: |tick - step x S| > S / 4, in units of S / division.
        const std::uint64_t atStep = step * division;
        const std::uint64_t moved = scaled > atStep ? scaled - atStep : atStep - scaled;
        grid.movedNotes += 4 * moved > division ? 1 : 0;
        std::uint8_t& cell = grid.table->steps[static_cast<std::size_t>(step)][voiceIndex(voice)];
        cell = std::max(cell, static_cast<std::uint8_t>(level));
        grid.lastStep = std::max(grid.lastStep, static_cast<std::int64_t>(step));
    }
}

void channelEvent(MidiPatternReader& r)
{
    const int channel = r.status & 0x0F;
    // A note-on with velocity 0 is a note-off.
    if ((r.status & 0xF0) != 0x90 || r.held[1] == 0) {
        return;
    }
    ++r.channelNotes[static_cast<std::size_t>(channel)];
    if (channel != r.drumChannel - 1) {
        return;
    }
    Voice voice{};
    if (!voiceOfDrumNote(r.held[0], voice)) {
        ++r.unmapped[r.held[0]];
        return;
    }
    ++r.drumNotes;
    putOnGrids(r, voice, r.held[1]);
    if (r.played != nullptr) {
        if (r.played->size() == kMostPlayedNotes) {
            fail(r, "more than " + std::to_string(kMostPlayedNotes) + " drum notes to learn from");
            return;
        }
        r.played->push_back({r.tick, voice, r.held[1]});
    }
}

int dataBytesOf(std::uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

void metaEvent(MidiPatternReader& r)
{
    if (r.metaType == kMetaTempo && r.heldCount >= 3 && r.microsPerQuarter == 0) {
        r.microsPerQuarter = bigEndian(r.held.data(), 3);
    } else if (r.metaType == kMetaTimeSignature && r.heldCount >= 2 && r.beatsPerBar == 0 && r.held[0] > 0 &&
               r.held[1] <= 6) {
        r.beatsPerBar = r.held[0];
        r.beatUnitPower = r.held[1];
    }
}

void startChunk(MidiPatternReader& r)
{
    const std::uint32_t length = bigEndian(r.held.data() + 4, 4);
    const std::string_view type(reinterpret_cast<const char*>(r.held.data()), 4);
    r.heldCount = 0;
    r.chunkStart = r.offset - 7;
    r.chunkLength = length;
    if (r.format < 0) {
        if (type != kMidiFileMagic || length < 6) {
            failAt(r, 0, "not a MIDI file header of 6 bytes");
            return;
        }
        r.chunkLeft = length;
        r.phase = HeaderBody;
    } else if (type == "MTrk") {
        ++r.tracksRead;
        r.chunkLeft = length;
        r.tick = 0;
        r.runningStatus = 0;
        r.phase = length == 0 ? ChunkHeader : TrackDelta;
    } else {
        r.skipLeft = length; // a chunk of another kind: passed over
        r.chunkLeft = length;
        r.phase = length == 0 ? ChunkHeader : SkipChunk;
    }
}

void readHeader(MidiPatternReader& r)
{
    r.format = static_cast<int>(bigEndian(r.held.data(), 2));
    r.trackCount = static_cast<int>(bigEndian(r.held.data() + 2, 2));
    r.division = static_cast<int>(bigEndian(r.held.data() + 4, 2));
    r.heldCount = 0;
    if (r.format == 2) {
        fail(r, "a format 2 file (separate patterns) is not read as one pattern");
    } else if (r.format > 2) {
        fail(r, "format " + std::to_string(r.format) + " is no Standard MIDI File format");
    } else if ((r.division & 0x8000) != 0) {
        fail(r, "its time is in SMPTE frames, not ticks per quarter note: it has no beat to put steps on");
    } else if (r.division == 0) {
        fail(r, "a division of 0 ticks per quarter note");
    }
    r.skipLeft = r.chunkLeft; // a longer header's further bytes
    r.phase = r.skipLeft > 0 ? SkipChunk : ChunkHeader;
}

// One byte of a variable-length number; true when it is complete.
bool takeNumberByte(MidiPatternReader& r, std::uint8_t b)
{
    if (++r.numberBytes > kMaxNumberBytes) {
        failAt(r, r.eventStart, "a variable-length number of more than 4 bytes");
        return false;
    }
    r.number = r.number << 7 | (b & 0x7Fu);
    return (b & 0x80u) == 0;
}

void takeStatus(MidiPatternReader& r, std::uint8_t b)
{
    if (b < 0x80) {
        if (r.runningStatus == 0) {
            failAt(r, r.offset, "running status with no status before it");
            return;
        }
        r.status = r.runningStatus;
        r.held[0] = b;
        r.heldCount = 1;
        if (dataBytesOf(r.status) == 1) {
            channelEvent(r);
            r.phase = TrackDelta;
        } else {
            r.phase = TrackData;
        }
        return;
    }
    r.status = b;
    r.heldCount = 0;
    if (b == 0xFF) {
        r.runningStatus = 0; // meta and sysex events end running status
        r.phase = MetaType;
    } else if (b == 0xF0 || b == 0xF7) {
        r.runningStatus = 0;
        r.phase = SysexLength;
    } else if (b > 0xF0) {
        failAt(r, r.offset, "status byte " + std::to_string(b) + " is no event of a track");
    } else {
        r.runningStatus = b;
        r.phase = TrackData;
    }
}

// A complete variable-length number: the number, for the byte that ends it.
std::uint32_t takeNumber(MidiPatternReader& r)
{
    const std::uint32_t n = r.number;
    r.number = 0;
    r.numberBytes = 0;
    return n;
}

// A meta or sysex event's length is read: its data follows, or it is done.
void startEventData(MidiPatternReader& r)
{
    r.skipLeft = takeNumber(r);
    r.heldCount = 0;
    const bool meta = r.phase == MetaLength;
    if (meta && r.metaType == kMetaEndOfTrack) {
        // The rest of the chunk, whatever it holds; this byte is its last counted.
        r.skipLeft = r.chunkLeft - 1;
        r.phase = r.skipLeft == 0 ? ChunkHeader : SkipChunk;
        return;
    }
    r.phase = r.skipLeft == 0 ? TrackDelta : meta ? MetaData : SkipInTrack;
    if (meta && r.skipLeft == 0) {
        metaEvent(r);
    }
}

void takeChannelData(MidiPatternReader& r, std::uint8_t b)
{
    if (b >= 0x80) {
        failAt(r, r.offset, "a status byte where the event's data should be");
        return;
    }
    r.held[r.heldCount++] = b;
    if (static_cast<int>(r.heldCount) == dataBytesOf(r.status)) {
        channelEvent(r);
        r.phase = TrackDelta;
    }
}

void takeEventData(MidiPatternReader& r, std::uint8_t b)
{
    if (r.phase == MetaData && r.heldCount < r.held.size()) {
        r.held[r.heldCount++] = b;
    }
    if (--r.skipLeft == 0) {
        if (r.phase == MetaData) {
            metaEvent(r);
        }
        r.phase = TrackDelta;
    }
}

// A byte inside a track: taken by the event it belongs to, and counted
// against the track's length.
void takeTrackByte(MidiPatternReader& r, std::uint8_t b)
{
    switch (r.phase) {
    case TrackDelta:
        if (r.numberBytes == 0) {
            r.eventStart = r.offset;
        }
        if (takeNumberByte(r, b)) {
            r.tick += takeNumber(r);
            r.phase = TrackStatus;
        }
        break;
    case TrackStatus:
        takeStatus(r, b);
        break;
    case TrackData:
        takeChannelData(r, b);
        break;
    case SysexLength:
    case MetaLength:
        if (takeNumberByte(r, b)) {
            startEventData(r);
        }
        break;
    case MetaType:
        r.metaType = b;
        r.phase = MetaLength;
        break;
    case MetaData:
    case SkipInTrack:
        takeEventData(r, b);
        break;
    default:
        break;
    }
}

bool inTrack(int phase) { return phase >= TrackDelta && phase <= MetaData; }

} // namespace

bool voiceOfDrumNote(int note, Voice& voice)
{
    const auto* found = std::find_if(std::begin(kDrumNotes), std::end(kDrumNotes),
                                     [note](const DrumNote& d) { return d.note == note; });
    if (found == std::end(kDrumNotes)) {
        return false;
    }
    voice = found->voice;
    return true;
}

const char* drumNoteName(int note)
{
    const int index = note - kFirstNamedNote;
    constexpr int kNamed = static_cast<int>(sizeof kDrumNames / sizeof kDrumNames[0]);
    return index >= 0 && index < kNamed ? kDrumNames[index] : "";
}

void startMidiPattern(MidiPatternReader& reader, std::string_view fileName, int drumChannel)
{
    reader = MidiPatternReader{};
    reader.fileName = std::string(fileName);
    reader.drumChannel = drumChannel;
    for (MidiGrid& grid : reader.grids) {
        grid.table = std::make_unique<PatternTable>(); // zeroed: notes fill only some rows
    }
}

bool feedMidiPattern(MidiPatternReader& r, std::string_view piece)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(piece.data());
    const std::uint8_t* const end = p + piece.size();
    while (p < end && !r.failed) {
        if (r.phase == SkipChunk) {
            // A chunk passed over is passed over whole, a piece at a time.
            const std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(end - p), r.skipLeft);
            p += take;
            r.offset += take;
            r.skipLeft -= take;
            r.phase = r.skipLeft == 0 ? ChunkHeader : SkipChunk;
            continue;
        }
        const std::uint8_t b = *p++;
        if (r.phase == ChunkHeader) {
            r.held[r.heldCount++] = b;
            if (r.heldCount == 8) {
                startChunk(r);
            }
        } else if (r.phase == HeaderBody) {
            r.held[r.heldCount++] = b;
            --r.chunkLeft;
            if (r.heldCount == 6) {
                readHeader(r);
            }
        } else {
            takeTrackByte(r, b);
            if (inTrack(r.phase) || r.phase == SkipInTrack) {
                if (--r.chunkLeft == 0) {
                    // A track may end without its end-of-track event, never inside an event.
                    const bool between = r.phase == TrackDelta && r.numberBytes == 0;
                    if (!between && !r.failed) {
                        failAt(r, r.eventStart, "an event runs past the end of its track");
                    }
                    r.heldCount = 0; // the last event's bytes are no part of the next header
                    r.phase = ChunkHeader;
                }
            }
        }
        ++r.offset;
        // A note beyond what a pattern holds on the straight grid is beyond it
        // on the shuffle grid too: nothing more needs to be read.
        if (r.grids[0].tooLong && r.grids[1].tooLong) {
            return false;
        }
    }
    return !r.failed;
}

bool finishMidiPattern(MidiPatternReader& r)
{
    if (r.failed || (r.grids[0].tooLong && r.grids[1].tooLong)) {
        return !r.failed;
    }
    if (r.phase == ChunkHeader && r.heldCount > 0) {
        failAt(r, r.offset - r.heldCount, "the file ends inside a chunk's header");
    } else if (r.phase != ChunkHeader) {
        const std::uint64_t missing = r.phase == SkipChunk ? r.skipLeft : r.chunkLeft;
        failAt(r, r.chunkStart,
               "the chunk's length says " + std::to_string(r.chunkLength) + " bytes, and the file ends " +
                   std::to_string(missing) + " bytes short of it");
    } else if (r.format < 0) {
        fail(r, "the file ends before its header");
    } else if (r.tracksRead < r.trackCount) {
        fail(r, "its header promises " + std::to_string(r.trackCount) + " tracks, and the file ends after " +
                    std::to_string(r.tracksRead));
    }
    return !r.failed;
}

BarLength barLengthOf(const MidiPatternReader& reader, Grid grid)
{
    // A bar holds beatsPerBar notes of 1/2^power, each 4/2^power quarters.
    const int beats = reader.beatsPerBar > 0 ? reader.beatsPerBar : 4;
    const int power = reader.beatsPerBar > 0 ? reader.beatUnitPower : 2;
    return {beats * 4 * kStepsPerQuarter[gridIndex(grid)], 1 << power};
}

namespace {

std::string channelList(const MidiPatternReader& r)
{
    std::string list;
    for (std::size_t c = 0; c < r.channelNotes.size(); ++c) {
        if (r.channelNotes[c] > 0) {
            list += (list.empty() ? "" : ", ") + std::to_string(c + 1);
        }
    }
    return list;
}

std::string counted(std::int64_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

void summarise(const MidiPatternReader& r, const MidiPatternFacts& f, std::vector<std::string>& notes)
{
    std::string line = r.fileName + ": read as a pattern: " + counted(f.steps, "step") + ", " + counted(f.bars, "bar") +
                       " of " + std::to_string(f.beatsPerBar) + "/" + std::to_string(f.beatUnit) + ", " +
                       counted(f.drumNotes, "drum note") + ", " + std::to_string(f.movedNotes) +
                       " moved to the grid by more than a quarter of a step";
    if (f.tempo > 0) {
        line += ", " + std::to_string(f.tempo) + " BPM in the file";
    }
    notes.push_back(line);
    for (std::size_t note = 0; note < r.unmapped.size(); ++note) {
        if (r.unmapped[note] > 0) {
            const char* name = drumNoteName(static_cast<int>(note));
            notes.push_back(r.fileName + ": " + counted(r.unmapped[note], "note") + " of note " + std::to_string(note) +
                            (*name != '\0' ? std::string(" (") + name + ")" : std::string()) +
                            (r.unmapped[note] == 1 ? " has" : " have") + " no voice and " +
                            (r.unmapped[note] == 1 ? "was" : "were") + " left out");
        }
    }
}

} // namespace

int tempoOf(const MidiPatternReader& r)
{
    return r.microsPerQuarter > 0 ? static_cast<int>((60000000 + r.microsPerQuarter / 2) / r.microsPerQuarter) : 0;
}

std::string noDrumNotes(const MidiPatternReader& r)
{
    const std::string channels = channelList(r);
    const bool several = channels.find(',') != std::string::npos;
    return r.fileName + ": no drum notes on channel " + std::to_string(r.drumChannel) +
           (channels.empty() ? "; the file has no notes at all"
                             : std::string("; it has notes on channel") + (several ? "s " : " ") + channels +
                                   " (--drum-channel N reads another)");
}

bool midiPatternOn(MidiPatternReader& r, Grid grid, PatternTable& table, MidiPatternFacts& facts, std::string& detail,
                   std::vector<std::string>& notes)
{
    if (r.failed) {
        detail = r.detail;
        return false;
    }
    const MidiGrid& g = r.grids[gridIndex(grid)];
    if (r.drumNotes == 0) {
        detail = noDrumNotes(r);
        return false;
    }
    const BarLength bar = barLengthOf(r, grid);
    // To the end of the bar that holds the last drum note.
    const std::int64_t lastBar = g.lastStep * bar.den / bar.num;
    const std::int64_t steps = ((lastBar + 1) * bar.num + bar.den - 1) / bar.den;
    if (g.tooLong || steps > kMaxSteps) {
        detail = r.fileName + ": more than " + std::to_string(kMaxSteps) + " steps" +
                 (g.tooLong ? "" : " (" + std::to_string(steps) + " to the end of its last bar)");
        return false;
    }
    std::copy(g.table->steps.begin(), g.table->steps.begin() + steps, table.steps.begin());
    table.stepCount = static_cast<std::int32_t>(steps);
    facts = {static_cast<int>(steps),
             static_cast<int>(lastBar + 1),
             r.beatsPerBar > 0 ? r.beatsPerBar : 4,
             r.beatsPerBar > 0 ? 1 << r.beatUnitPower : 4,
             r.drumNotes,
             g.movedNotes,
             tempoOf(r)};
    summarise(r, facts, notes);
    return true;
}

} // namespace tokka
