// A humanised song written out.
#include "midi/song_writer.h"

#include <algorithm>
#include <iterator>

#include "midi/track_events.h"
#include "midi/varlen.h"

#include "model/drum_keys.h"

namespace tokka {

namespace {

// One event of a track, stepped over in bytes the reader has checked: its
// status, and its bytes after the status as the file has them.
struct TrackEvent {
    std::uint64_t tick = 0;
    std::uint8_t status = 0;
    const std::uint8_t* body = nullptr;
    const std::uint8_t* end = nullptr;
};

struct TrackWalk {
    CheckedBytes bytes;
    std::uint64_t tick = 0;
    std::uint8_t running = 0; // the running status
};

TrackWalk trackWalk(const std::uint8_t* events) { return {{events, events}}; }

void nextEvent(TrackWalk& w, TrackEvent& e)
{
    // A channel event, the most of a track's, stepped over as it stands: the
    // bytes were checked when the file was read.
    EventHead head;
    const std::uint8_t* body = nullptr;
    if (const std::uint8_t* const end = channelEventAt(w.bytes.at, w.running, head, body); end != nullptr) {
        w.tick += head.delta;
        e.tick = w.tick;
        e.status = head.status;
        e.body = body;
        e.end = end;
        w.bytes.at = end;
        return;
    }
    readEventHead(w.bytes, w.running, head); // checked when the file was read
    const bool data = head.status == kMetaStatus || isSysex(head.status);
    w.bytes.at += data ? head.length : 0;
    w.tick += head.delta;
    e.tick = w.tick;
    e.status = head.status;
    e.body = w.bytes.first + head.bodyAt;
    e.end = w.bytes.at;
}

// An event copied as the file has it, to write where it now lies: a
// tempo or a meter of a set's conductor.
struct PlacedEvent {
    std::uint64_t tick;
    std::uint32_t order;  // its rank, then its place among the song's events: ties as they were
    std::uint32_t copied; // the event, among the copies
};

// At one tick: what does not move, a note-off that ends an earlier note,
// then each note-on, a zero-length note's off straight after its own on:
// the key's next note-on at that tick must find it ended.
enum Rank : std::uint32_t { kStays = 0, kEnds = 1, kStarts = 2 };

// An event's place among the song's orders it as its track and its place in the track do.
std::uint32_t orderOf(Rank rank, std::uint32_t place, bool endsAtOnce = false)
{
    // An event takes two bytes at the least, so a file of kMostSongBytes holds fewer than 2^28.
    return rank << 30 | place << 2 | (endsAtOnce ? 2u : 0u);
}

// A track's bytes, written through a pointer with the room checked against
// its end; the buffer's position is brought up to it when the track is done.
struct TrackOut {
    ByteBuffer& buffer;
    std::uint8_t* at;
    std::uint8_t* end;
};

TrackOut trackOut(ByteBuffer& buffer)
{
    return {buffer, buffer.storage.get() + buffer.pos, buffer.storage.get() + buffer.capacity};
}

void finishTrackOut(TrackOut& o)
{
    commitBytes(o.buffer, static_cast<std::size_t>(o.at - (o.buffer.storage.get() + o.buffer.pos)));
}

void growTrackOut(TrackOut& o, std::size_t count)
{
    finishTrackOut(o);
    o.at = roomAt(o.buffer, count);
    o.end = o.buffer.storage.get() + o.buffer.capacity;
}

// An event after its delta, its status written whether the file had it or not.
inline void putEvent(TrackOut& o, std::uint64_t delta, std::uint8_t status, const std::uint8_t* body,
                     const std::uint8_t* end)
{
    const auto size = static_cast<std::size_t>(end - body);
    if (static_cast<std::size_t>(o.end - o.at) < kMaxVarLenWidth + 1 + size) {
        growTrackOut(o, kMaxVarLenWidth + 1 + size);
    }
    std::uint8_t* p = o.at;
    if (delta < 0x80) {
        *p++ = static_cast<std::uint8_t>(delta); // most deltas take one byte
    } else {
        int width = 0;
        p = putVarLen(p, static_cast<std::uint32_t>(delta), width);
    }
    *p++ = status;
    if (size <= 2) {
        // A channel event's data, by hand: most of a song's events, too short for a call to copy.
        if (size > 0) {
            p[0] = body[0];
        }
        if (size > 1) {
            p[1] = body[1];
        }
    } else {
        std::copy(body, end, p);
    }
    o.at = p + size;
}

// Where an event goes among those placed: its tick, then its order.
struct PlaceKey {
    std::uint64_t tick;
    std::uint32_t order;
    bool operator<(const PlaceKey& b) const { return tick != b.tick ? tick < b.tick : order < b.order; }
};

// Events come nearly in order, each note a few milliseconds from its
// neighbours, so sorting them by insertion is linear; past a budget of
// moves, the rest is left to std::sort.
template <typename Events, typename KeyOf>
void sortNearly(Events& events, const KeyOf& keyOf)
{
    const auto before = [&keyOf](const auto& a, const auto& b) { return keyOf(a) < keyOf(b); };
    std::size_t budget = 8 * events.size() + 64;
    if (events.empty()) {
        return;
    }
    // The key of the event before the next, carried on: a note's key is worked out from its plan.
    PlaceKey last = keyOf(events[0]);
    for (std::size_t i = 1; i < events.size(); ++i) {
        const auto p = events[i];
        const PlaceKey key = keyOf(p);
        if (!(key < last)) {
            last = key;
            continue;
        }
        const PlaceKey shifted = last; // events[i - 1]'s, which lands at i
        std::size_t j = i;
        for (bool first = true; j > 0 && budget > 0 && key < (first ? last : keyOf(events[j - 1]));
             --j, --budget, first = false) {
            events[j] = events[j - 1];
        }
        events[j] = p;
        last = j == i ? key : shifted;
        if (budget == 0) {
            std::sort(events.begin(), events.end(), before);
            return;
        }
    }
}

// The moved drum notes of a track or a part, by the notes' indices: 4 bytes
// an event, where the event itself would take 16. The ons and the offs are
// each nearly in order, and sorted apart, then merged as they are written;
// an event's time, order and bytes are its note's and its plan's.
struct NoteEvents {
    const MidiRecord& record;
    const SongPlan& plan;
    std::vector<std::uint32_t> ons;    // the notes, for their note-ons
    std::vector<std::uint32_t> offs;   // the notes that end, for their note-offs
    const std::uint32_t* on = nullptr; // the next of each to be written, and their ends
    const std::uint32_t* onsEnd = nullptr;
    const std::uint32_t* off = nullptr;
    const std::uint32_t* offsEnd = nullptr;
    PlaceKey onKey{}; // theirs
    PlaceKey offKey{};
    bool has = false; // an event is still to be written: an off where offFirst
    bool offFirst = false;
    std::uint64_t tick = 0;    // of the next
    std::uint64_t lastEnd = 0; // where the last of the notes added ends

    PlaceKey keyOfOn(std::uint32_t note) const
    {
        return {newTickOf(record, plan, note), orderOf(kStarts, record.notes[note].on)};
    }
    PlaceKey keyOfOff(std::uint32_t note) const
    {
        const DrumNote& played = record.notes[note];
        const std::uint64_t length = newLengthOf(plan, note);
        return {newTickOf(record, plan, note) + length,
                length == 0 ? orderOf(kStarts, played.on, true) : orderOf(kEnds, played.off)};
    }
    void add(std::size_t note)
    {
        ons.push_back(static_cast<std::uint32_t>(note));
        if (record.notes[note].off != kNoOff) {
            offs.push_back(static_cast<std::uint32_t>(note));
        }
        lastEnd = std::max(lastEnd, newTickOf(record, plan, note) + newLengthOf(plan, note));
    }
    void sort()
    {
        sortNearly(ons, [this](std::uint32_t n) { return keyOfOn(n); });
        sortNearly(offs, [this](std::uint32_t n) { return keyOfOff(n); });
        on = ons.data();
        onsEnd = on + ons.size();
        off = offs.data();
        offsEnd = off + offs.size();
        onKey = on != onsEnd ? keyOfOn(*on) : PlaceKey{};
        offKey = off != offsEnd ? keyOfOff(*off) : PlaceKey{};
        choose();
    }
    void choose()
    {
        const bool anOn = on != onsEnd;
        const bool anOff = off != offsEnd;
        has = anOn || anOff;
        offFirst = anOff && (!anOn || offKey < onKey);
        tick = offFirst ? offKey.tick : onKey.tick;
    }
    bool more() const { return has; }
    std::uint64_t nextTick() const { return tick; }
    void putNext(TrackOut& out, std::uint64_t delta)
    {
        if (offFirst) {
            const DrumNote& played = record.notes[*off];
            const std::uint8_t note[2] = {played.key, played.offVelocity};
            putEvent(out, delta, played.offStatus, note, note + 2);
            if (++off != offsEnd) {
                offKey = keyOfOff(*off);
            }
        } else {
            const std::uint32_t n = *on;
            const std::uint8_t note[2] = {record.notes[n].key, plan.newVelocities[n]};
            putEvent(out, delta, static_cast<std::uint8_t>(0x90 | (record.drumChannel - 1)), note, note + 2);
            if (++on != onsEnd) {
                onKey = keyOfOn(*on);
            }
        }
        choose();
    }
};

// A set's conductor's copied events, in the same form.
struct CopiedEvents {
    std::vector<PlacedEvent> events;
    const std::vector<TrackEvent>& copies;
    std::size_t next = 0;

    void sort()
    {
        sortNearly(events, [](const PlacedEvent& e) { return PlaceKey{e.tick, e.order}; });
        next = 0;
    }
    bool more() const { return next < events.size(); }
    std::uint64_t nextTick() const { return events[next].tick; }
    void putNext(TrackOut& out, std::uint64_t delta)
    {
        const TrackEvent& c = copies[events[next++].copied];
        putEvent(out, delta, c.status, c.body, c.end);
    }
};

// A track's events that stay: its events in the file's order (their ticks
// never fall), but for those marked in moves.
struct Staying {
    TrackWalk walk = trackWalk(nullptr);
    std::uint32_t left = 0; // events still to step over
    const std::vector<bool>* moves = nullptr;
    std::uint32_t index = 0; // of the next event
    TrackEvent event;        // the next that stays
    bool has = false;
};

Staying stayingOf(const std::uint8_t* events, std::uint32_t count, const std::vector<bool>& moves)
{
    Staying s;
    s.walk = trackWalk(events);
    s.left = count;
    s.moves = &moves;
    return s;
}

// The next event that stays, the drum notes' ons and offs before it
// stepped over: channel events, checked when read, of which only the
// delta and the status count.
void stepStaying(Staying& s)
{
    const std::vector<bool>& moves = *s.moves;
    const std::uint8_t* p = s.walk.bytes.at;
    std::uint64_t tick = s.walk.tick;
    std::uint8_t running = s.walk.running;
    for (; s.left > 0 && moves[s.index]; --s.left, ++s.index) {
        p = passChannelEvent(p, running, tick);
    }
    s.walk.bytes.at = p;
    s.walk.tick = tick;
    s.walk.running = running;
    s.has = s.left > 0;
    if (s.has) {
        nextEvent(s.walk, s.event);
        --s.left;
        ++s.index;
    }
}

// One track chunk: the events that stay merged with the placed ones in the
// order of their ticks, those that stay first at a tick; it ends at endTick
// or after its last. False where two events lie further apart than a delta
// can say.
template <typename Placed>
bool putTrack(ByteBuffer& buffer, Staying& stay, Placed& placed, std::uint64_t endTick)
{
    placed.sort();
    putBytes(buffer, {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    const std::size_t start = buffer.pos;
    TrackOut out = trackOut(buffer);
    std::uint64_t now = 0;
    stepStaying(stay);
    for (;;) {
        // The placed events before the next that stays, which goes first at its tick.
        while (placed.more() && (!stay.has || placed.nextTick() < stay.event.tick)) {
            const std::uint64_t tick = placed.nextTick();
            if (tick - now > kMostSongDelta) {
                return false;
            }
            placed.putNext(out, tick - now);
            now = tick;
        }
        if (!stay.has) {
            break;
        }
        const std::uint64_t tick = stay.event.tick;
        if (tick - now > kMostSongDelta) {
            return false;
        }
        putEvent(out, tick - now, stay.event.status, stay.event.body, stay.event.end);
        stepStaying(stay);
        now = tick;
    }
    // The track must end with its end-of-track event.
    const std::uint64_t rest = std::max(endTick, now) - now;
    if (rest > kMostSongDelta) {
        return false;
    }
    const std::uint8_t endOfTrack[] = {kMetaEndOfTrack, 0x00};
    putEvent(out, rest, kMetaStatus, std::begin(endOfTrack), std::end(endOfTrack));
    finishTrackOut(out);
    const auto length = static_cast<std::uint32_t>(buffer.pos - start);
    for (int i = 0; i < 4; ++i) {
        buffer.storage[start - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    return true;
}

void putHeader(ByteBuffer& out, int format, std::size_t tracks, int division)
{
    auto high = [](std::size_t value) { return static_cast<std::uint8_t>(value >> 8); };
    auto low = [](std::size_t value) { return static_cast<std::uint8_t>(value); };
    const auto f = static_cast<std::size_t>(format);
    const auto d = static_cast<std::size_t>(division);
    putBytes(out, {'M', 'T', 'h', 'd', 0, 0, 0, 6, high(f), low(f), high(tracks), low(tracks), high(d), low(d)});
}

// A track no note of which moves, as the file has it: its chunk whole, where
// the chunk ends with its end-of-track event. Running status, wide deltas
// and all, which re-encoding its events would only spell out. False, and
// nothing written, where it must be written anew.
bool copyTrack(ByteBuffer& out, const MidiRecord& record, const MidiTrack& track)
{
    const FileBytes& b = record.bytes;
    if (!track.ended || track.through < track.start + 3 || track.through > b.size()) {
        return false;
    }
    const std::uint8_t* const chunk = b.data() + track.start - 8; // its header, before its events
    const std::uint64_t length =
        std::uint64_t{chunk[4]} << 24 | std::uint64_t{chunk[5]} << 16 | std::uint64_t{chunk[6]} << 8 | chunk[7];
    const std::uint8_t* const end = b.data() + track.through;
    if (length != track.through - track.start || end[-3] != kMetaStatus || end[-2] != kMetaEndOfTrack || end[-1] != 0) {
        return false;
    }
    const auto size = static_cast<std::size_t>(end - chunk);
    std::copy(chunk, end, roomAt(out, size));
    commitBytes(out, size);
    return true;
}

} // namespace

bool writeSong(const MidiRecord& record, const SongPlan& plan, ByteBuffer& out)
{
    clearBytes(out);
    // About what the file held, and a status byte for each note where it had none.
    reserveBytes(out, record.bytes.size() + 2 * record.notes.size() + 64);
    putHeader(out, record.format, record.tracks.size(), record.division);
    std::size_t note = 0; // the record's notes are in the order of their tracks
    for (const MidiTrack& track : record.tracks) {
        if (track.notes == 0 && copyTrack(out, record, track)) {
            continue;
        }
        std::vector<bool> moves(track.events, false);
        const std::size_t notes = note + track.notes;
        NoteEvents placed{record, plan, {}, {}};
        placed.ons.reserve(track.notes); // a note-on and its note-off each: no page touched twice
        placed.offs.reserve(track.notes);
        for (; note < notes; ++note) {
            const DrumNote& played = record.notes[note];
            moves[played.on - track.first] = true;
            if (played.off != kNoOff) {
                moves[played.off - track.first] = true;
            }
            placed.add(note);
        }
        Staying stay = stayingOf(record.bytes.data() + track.start, track.events, moves);
        if (!putTrack(out, stay, placed, std::max(track.endTick, placed.lastEnd))) {
            return false;
        }
    }
    return true;
}

namespace {

// The conductor of a set's parts: every tempo and meter event of every
// track, copied, and the end of the song's longest track.
struct Conductor {
    std::vector<TrackEvent> maps;
    std::vector<PlacedEvent> placed;
    std::uint64_t songEnd = 0;
};

Conductor conductorOf(const MidiRecord& record)
{
    Conductor c;
    // Where the reader found them: no walk of the song's events again.
    for (const MapEvent& m : record.mapEvents) {
        c.placed.push_back({m.tick, orderOf(kStays, m.place), static_cast<std::uint32_t>(c.maps.size())});
        c.maps.push_back({m.tick, kMetaStatus, record.bytes.data() + m.body, record.bytes.data() + m.end});
    }
    for (const MidiTrack& track : record.tracks) {
        c.songEnd = std::max(c.songEnd, track.endTick);
    }
    return c;
}

bool putPart(const MidiRecord& record, const SongPlan& plan, VoiceSet voices, const Conductor& conductor,
             ByteBuffer& out)
{
    clearBytes(out);
    putHeader(out, 1, 2, record.division);
    const std::vector<bool> none;
    Staying nothing = stayingOf(nullptr, 0, none);
    CopiedEvents maps{conductor.placed, conductor.maps};
    // Both tracks last as long as the song's longest did.
    if (!putTrack(out, nothing, maps, conductor.songEnd)) {
        return false;
    }
    NoteEvents drums{record, plan, {}, {}};
    for (std::size_t i = 0; i < record.notes.size(); ++i) {
        if (keepsKey(voices, record.notes[i].key)) {
            drums.add(i);
        }
    }
    nothing = stayingOf(nullptr, 0, none);
    return putTrack(out, nothing, drums, std::max(conductor.songEnd, drums.lastEnd));
}

} // namespace

bool writeSongPart(const MidiRecord& record, const SongPlan& plan, VoiceSet voices, ByteBuffer& out)
{
    return putPart(record, plan, voices, conductorOf(record), out);
}

bool writeSongParts(const MidiRecord& record, const SongPlan& plan, const std::vector<VoiceSet>& parts,
                    std::vector<ByteBuffer>& out)
{
    const Conductor conductor = conductorOf(record);
    out.resize(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (!putPart(record, plan, parts[p], conductor, out[p])) {
            return false;
        }
    }
    return true;
}

} // namespace tokka
