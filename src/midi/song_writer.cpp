// A humanised song written out.
#include "midi/song_writer.h"

#include <algorithm>
#include <numeric>

#include "model/drum_keys.h"

namespace tokka {

namespace {

constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void putVarLen(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    std::uint8_t bytes[10];
    int count = 0;
    do {
        bytes[count++] = static_cast<std::uint8_t>(value & 0x7Fu);
        value >>= 7;
    } while (value > 0);
    while (count-- > 0) {
        out.push_back(static_cast<std::uint8_t>(bytes[count] | (count > 0 ? 0x80u : 0u)));
    }
}

// An event to write: the event, where it lies now, and its place among
// those of the same tick.
struct Placed {
    std::uint64_t tick;
    int rank; // 0 what does not move, 1 a note-off that ends an earlier note, 2 a note-on, 3 a zero-length note's off
    std::size_t order; // in the file, to keep ties as they were
    const MidiEvent* event;
    std::uint8_t velocity; // a moved note-on's new velocity
};

int dataBytesOf(std::uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

// A note-on or off of a moved note: where it goes and at which rank.
void placeNote(const SongNote& n, const std::vector<MidiEvent>& events, std::vector<Placed>& placed)
{
    placed.push_back({n.newTick, 2, n.on, &events[n.on], n.newVelocity});
    if (n.off != kNoOff) {
        placed.push_back({n.newTick + n.newLength, n.newLength == 0 ? 3 : 1, n.off, &events[n.off], 0});
    }
}

void putEvent(std::vector<std::uint8_t>& out, const MidiRecord& record, const MidiEvent& e, std::uint8_t velocity,
              bool newVelocity)
{
    if (e.status == kMeta || e.status == 0xF0 || e.status == 0xF7) {
        out.push_back(e.status);
        if (e.status == kMeta) {
            out.push_back(e.data1);
        }
        putVarLen(out, e.size);
        const auto from = record.payloads.begin() + static_cast<std::ptrdiff_t>(e.payload);
        out.insert(out.end(), from, from + e.size);
        return;
    }
    out.push_back(e.status);
    out.push_back(e.data1);
    if (dataBytesOf(e.status) == 2) {
        out.push_back(newVelocity ? velocity : e.data2);
    }
}

// One track chunk: the events that stay, in the file's order (their ticks
// never fall), merged with the placed ones in the order of their ticks,
// those that stay first at a tick; it ends at endTick or after its last.
void putTrack(std::vector<std::uint8_t>& out, const std::vector<MidiEvent>& stay, const std::vector<bool>& moves,
              std::vector<Placed>& placed, const MidiRecord& record, std::uint64_t endTick)
{
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
    });
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    const std::size_t start = out.size();
    std::uint64_t now = 0;
    auto next = stay.begin();
    std::size_t p = 0;
    for (;;) {
        while (next != stay.end() && moves[static_cast<std::size_t>(next - stay.begin())]) {
            ++next;
        }
        const bool stays = next != stay.end() && (p == placed.size() || next->tick <= placed[p].tick);
        if (!stays && p == placed.size()) {
            break;
        }
        const std::uint64_t tick = stays ? next->tick : placed[p].tick;
        putVarLen(out, tick - now);
        now = tick;
        if (stays) {
            putEvent(out, record, *next, 0, false);
            ++next;
        } else {
            putEvent(out, record, *placed[p].event, placed[p].velocity, placed[p].rank == 2);
            ++p;
        }
    }
    // The track must end with its end-of-track event.
    putVarLen(out, std::max(endTick, now) - now);
    out.insert(out.end(), {kMeta, kMetaEndOfTrack, 0x00});
    const auto length = static_cast<std::uint32_t>(out.size() - start);
    for (int i = 0; i < 4; ++i) {
        out[start - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
}

void putHeader(std::vector<std::uint8_t>& out, int format, std::size_t tracks, int division)
{
    out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6});
    putBigEndian(out, static_cast<std::uint32_t>(format), 2);
    putBigEndian(out, static_cast<std::uint32_t>(tracks), 2);
    putBigEndian(out, static_cast<std::uint32_t>(division), 2);
}

} // namespace

bool inPart(SongPart part, std::uint8_t key)
{
    const DrumKey& k = kDrumKeys[key];
    const bool kick = k.hasVoice && k.voice == Voice::Kick;
    const bool snare = k.hasVoice && k.voice == Voice::Snare;
    return part == SongPart::Kick ? kick : part == SongPart::Snare ? snare : !kick && !snare;
}

std::vector<std::uint8_t> writeSong(const MidiRecord& record, const SongPlan& plan)
{
    std::vector<std::uint8_t> out;
    // About what the file held: at most five bytes an event without running status, and the data.
    const std::size_t eventCount =
        std::accumulate(record.tracks.begin(), record.tracks.end(), std::size_t{0},
                        [](std::size_t sum, const MidiTrack& track) { return sum + track.events.size(); });
    out.reserve(14 + 12 * record.tracks.size() + 5 * eventCount + record.payloads.size());
    putHeader(out, record.format, record.tracks.size(), record.division);
    std::vector<std::vector<const SongNote*>> notesOf(record.tracks.size());
    for (const SongNote& n : plan.notes) {
        notesOf[n.track].push_back(&n);
    }
    for (std::size_t t = 0; t < record.tracks.size(); ++t) {
        const std::vector<MidiEvent>& events = record.tracks[t].events;
        std::vector<bool> moves(events.size(), false);
        std::vector<Placed> placed;
        placed.reserve(2 * notesOf[t].size());
        std::uint64_t endTick = record.tracks[t].endTick;
        for (const SongNote* n : notesOf[t]) {
            moves[n->on] = true;
            if (n->off != kNoOff) {
                moves[n->off] = true;
            }
            placeNote(*n, events, placed);
            endTick = std::max(endTick, n->newTick + n->newLength);
        }
        putTrack(out, events, moves, placed, record, endTick);
    }
    return out;
}

std::vector<std::uint8_t> writeSongPart(const MidiRecord& record, const SongPlan& plan, SongPart part)
{
    std::vector<std::uint8_t> out;
    putHeader(out, 1, 2, record.division);
    std::vector<Placed> conductor;
    std::size_t order = 0;
    for (const MidiTrack& track : record.tracks) {
        for (const MidiEvent& e : track.events) {
            if (e.status == kMeta && (e.data1 == kMetaTempo || e.data1 == kMetaTimeSignature)) {
                conductor.push_back({e.tick, 0, order, &e, 0});
            }
            ++order;
        }
    }
    // Both tracks last as long as the song's longest did.
    std::uint64_t songEnd = 0;
    for (const MidiTrack& track : record.tracks) {
        songEnd = std::max(songEnd, track.endTick);
    }
    const std::vector<MidiEvent> none;
    putTrack(out, none, {}, conductor, record, songEnd);
    std::vector<Placed> drums;
    std::uint64_t endTick = songEnd;
    for (const SongNote& n : plan.notes) {
        if (inPart(part, n.key)) {
            // Ties between tracks in the order of the tracks, then of their events.
            const std::size_t before = drums.size();
            placeNote(n, record.tracks[n.track].events, drums);
            for (std::size_t i = before; i < drums.size(); ++i) {
                drums[i].order += static_cast<std::size_t>(n.track) << 40;
            }
            endTick = std::max(endTick, n.newTick + n.newLength);
        }
    }
    putTrack(out, none, {}, drums, record, endTick);
    return out;
}

} // namespace tokka
