// A Standard MIDI File read into a record of what it holds.
#include "input/midi_read.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "midi/track_events.h"

namespace tokka {

namespace {

constexpr std::size_t kPiece = 65536;

// The bytes of the file, pulled from the source a piece at a time. Inside a
// chunk, reads stop at the chunk's end whatever a length field says.
struct Cursor {
    ByteSource* source = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kPiece]}; // not zeroed: filled as read
    const std::uint8_t* piece = buffer.get();                         // the piece read: in buffer, or kept's end
    std::size_t at = 0;
    std::size_t end = 0;
    std::uint64_t offset = 0;                // of the next byte in the file
    std::uint64_t limit = ~std::uint64_t{0}; // the end of the chunk being read
    bool atEnd = false;                      // the source has no more
    std::string readFailure;                 // why a read of the source failed
    FileBytes* kept = nullptr;               // where every byte read goes, for a song
    bool counting = false;                   // the song is refused whatever comes: its bytes are only counted
    std::uint64_t read = 0;                  // bytes read from the source
    bool tooLarge = false;                   // more than a song may be
};

bool refill(Cursor& c)
{
    if (c.atEnd) {
        return false;
    }
    // A song's bytes are read into the room kept for them, not copied
    // there; past that room (a pipe, or a file grown since it was sized)
    // through the buffer, so that the room is never doubled to find the end.
    const bool keeping = c.kept != nullptr && !c.counting;
    const std::size_t kept = keeping ? c.kept->size() : 0;
    const std::size_t room = keeping ? std::min(kPiece, c.kept->capacity() - kept) : 0;
    if (room > 0) {
        c.kept->resize(kept + room);
    }
    std::uint8_t* const into = room > 0 ? c.kept->data() + kept : c.buffer.get();
    const long n = c.source->read(into, room > 0 ? room : kPiece, c.readFailure);
    if (room > 0) {
        c.kept->resize(kept + static_cast<std::size_t>(std::max(n, 0L)));
    }
    if (n <= 0) {
        c.atEnd = true;
        return false;
    }
    c.piece = into;
    c.at = 0;
    c.end = static_cast<std::size_t>(n);
    c.read += c.end;
    if (c.kept != nullptr && c.read > kMostSongBytes) {
        c.tooLarge = c.atEnd = true;
        return false;
    }
    if (keeping && room == 0) {
        c.kept->insert(c.kept->end(), c.buffer.get(), c.buffer.get() + c.end);
    }
    return true;
}

// The next byte of the file; false at its end.
bool nextByte(Cursor& c, std::uint8_t& b)
{
    if (c.at == c.end && !refill(c)) {
        return false;
    }
    b = c.piece[c.at++];
    ++c.offset;
    return true;
}

// Passes over count bytes; false when the file ends first.
bool skipBytes(Cursor& c, std::uint64_t count)
{
    while (count > 0) {
        if (c.at == c.end && !refill(c)) {
            return false;
        }
        const std::uint64_t take = std::min<std::uint64_t>(count, c.end - c.at);
        c.at += static_cast<std::size_t>(take);
        c.offset += take;
        count -= take;
    }
    return true;
}

std::uint32_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

struct Reader {
    Cursor& cursor;
    MidiKeep keep;
    MidiRecord& record;
    std::string& detail;
    std::uint64_t chunkStart = 0; // offset of the chunk header being read
    std::uint32_t chunkLength = 0;
    int tracksRead = 0;
    std::size_t drumHits = 0; // of the drum channel's note-ons so far
    // A song's drum notes of the track being read still sounding, by key,
    // from the first of each still to end.
    std::array<std::vector<std::uint32_t>, 128> open;
    std::array<std::size_t, 128> firstOpen{};
};

bool refuseFile(Reader& r, const std::string& what)
{
    r.detail = r.record.fileName + ": " + what;
    return false;
}

bool refuseAt(Reader& r, std::uint64_t at, const std::string& what)
{
    return refuseFile(r, "byte " + std::to_string(at) + ": " + what);
}

// Reading stopped before the file's end: a read failed, or a song is larger than it may be.
bool readStopped(Reader& r)
{
    if (r.cursor.tooLarge) {
        return refuseFile(r, "more than " + std::to_string(kMostSongBytes) + " bytes, the most a song may have");
    }
    return refuseFile(r, "cannot read: " + r.cursor.readFailure);
}

// The file ends inside the chunk being read.
bool endedShort(Reader& r)
{
    if (r.cursor.tooLarge || !r.cursor.readFailure.empty()) {
        return readStopped(r);
    }
    return refuseAt(r, r.chunkStart,
                    "the chunk's length says " + std::to_string(r.chunkLength) + " bytes, and the file ends " +
                        std::to_string(r.cursor.limit - r.cursor.offset) + " bytes short of it");
}

// A byte of the chunk being read. ended is set where the chunk has no more.
bool chunkByte(Reader& r, std::uint8_t& b, bool& ended)
{
    ended = r.cursor.offset >= r.cursor.limit;
    return ended || nextByte(r.cursor, b) || endedShort(r);
}

// The chunk being read as the event grammar takes it: a byte, its end, or a
// failure, which is said as it comes.
struct ChunkBytes {
    Reader& r;
    int next()
    {
        std::uint8_t b = 0;
        bool ended = false;
        if (!chunkByte(r, b, ended)) {
            return kBytesFailed;
        }
        return ended ? kChunkEnd : b;
    }
    std::uint64_t taken() const { return r.cursor.offset; }
};

bool eventCut(Reader& r, std::uint64_t eventStart)
{
    return refuseAt(r, eventStart, "an event runs past the end of its track");
}

// Passes over an event's data of size bytes; what the chunk does not hold cuts the event.
bool skipData(Reader& r, std::uint64_t size, std::uint64_t eventStart)
{
    const std::uint64_t inChunk = std::min(size, r.cursor.limit - r.cursor.offset);
    if (!skipBytes(r.cursor, inChunk)) {
        return endedShort(r);
    }
    return inChunk == size || eventCut(r, eventStart);
}

// A song's drum note begins or ends: each note-off ends the earliest
// sounding note of its key in its track.
void songNote(Reader& r, MidiTrack& track, std::uint64_t tick, std::uint8_t status, std::uint8_t key,
              std::uint8_t velocity)
{
    const auto index = track.first + track.events - 1;
    if ((status & 0xF0) == 0x90 && velocity > 0) {
        r.open[key].push_back(static_cast<std::uint32_t>(r.record.notes.size()));
        r.record.notes.push_back({tick, 0, index, kNoOff, key, velocity, 0, 0});
        ++track.notes;
    } else if (((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90) && r.firstOpen[key] < r.open[key].size()) {
        const std::uint32_t note = r.open[key][r.firstOpen[key]++];
        DrumNote& n = r.record.notes[note];
        n.off = index;
        n.length = keptLength(tick - n.tick, note, r.record.longNotes);
        n.offStatus = status;
        n.offVelocity = velocity;
    }
}

void noteOn(Reader& r, std::uint64_t tick, std::uint8_t status, std::uint8_t key, std::uint8_t velocity, bool& ok)
{
    const int channel = status & 0x0F;
    // A note-on with velocity 0 is a note-off.
    if ((status & 0xF0) != 0x90 || velocity == 0) {
        return;
    }
    ++r.record.channelNotes[static_cast<std::size_t>(channel)];
    if (channel != r.record.drumChannel - 1) {
        return;
    }
    if (r.drumHits++ == kMostDrumHits) {
        ok = refuseFile(r, "more than " + std::to_string(kMostDrumHits) + " drum notes");
        return;
    }
    // A song's hits are its notes; that it has any is all that is asked of them.
    if (r.keep != MidiKeep::Song || r.record.drums.empty()) {
        r.record.drums.push_back({tick, key, velocity});
    }
}

// A meta event's data, of which the maps keep the tempos and the meters.
bool metaEvent(Reader& r, std::uint64_t tick, std::uint8_t type, std::uint32_t size, std::uint64_t eventStart)
{
    std::uint8_t head[8] = {};
    const std::uint32_t headSize = std::min<std::uint32_t>(size, sizeof head);
    for (std::uint32_t i = 0; i < headSize; ++i) {
        std::uint8_t b = 0;
        bool ended = false;
        if (!chunkByte(r, b, ended)) {
            return false;
        }
        if (ended) {
            return eventCut(r, eventStart);
        }
        head[i] = b;
    }
    if (!skipData(r, size - headSize, eventStart)) {
        return false;
    }
    // A tempo of 0 microseconds a quarter is no tempo at all.
    if (type == kMetaTempo && size >= 3 && bigEndian(head, 3) > 0) {
        r.record.tempos.push_back({tick, bigEndian(head, 3)});
    } else if (type == kMetaTimeSignature && size >= 2 && head[0] > 0 && head[1] <= 6) {
        r.record.meters.push_back({tick, head[0], head[1]});
    }
    return true;
}

// Why an event is refused, or a read failure already said.
bool refuseEvent(Reader& r, EventRead read, std::uint64_t eventStart, std::uint8_t lastByte)
{
    const std::uint64_t last = r.cursor.offset - 1;
    switch (read) {
    case EventRead::LongNumber:
        return refuseAt(r, eventStart, "a variable-length number of more than 4 bytes");
    case EventRead::NoRunningStatus:
        return refuseAt(r, last, "running status with no status before it");
    case EventRead::StatusInData:
        return refuseAt(r, last, "a status byte where the event's data should be");
    case EventRead::NotAnEvent:
        return refuseAt(r, last, "status byte " + std::to_string(lastByte) + " is no event of a track");
    case EventRead::Cut:
        return eventCut(r, eventStart);
    case EventRead::Failed:
    case EventRead::Event:
    case EventRead::TrackEnd:
        break;
    }
    return false;
}

// A channel event's notes, for the record.
inline bool takeChannelEvent(Reader& r, MidiTrack& track, std::uint64_t tick, const EventHead& e)
{
    bool ok = true;
    noteOn(r, tick, e.status, e.data[0], e.data[1], ok);
    ++track.events;
    if (ok && r.keep == MidiKeep::Song && (e.status & 0x0F) == r.record.drumChannel - 1) {
        songNote(r, track, tick, e.status, e.data[0], e.data[1]);
    }
    return ok;
}

// What a track's event holds for the record: a meta event's maps, a
// channel event's notes.
bool takeEvent(Reader& r, MidiTrack& track, std::uint64_t tick, const EventHead& e, std::uint64_t eventStart)
{
    if (e.status == kMetaStatus) {
        if (!metaEvent(r, tick, e.type, e.length, eventStart)) {
            return false;
        }
        if (r.keep == MidiKeep::Song && (e.type == kMetaTempo || e.type == kMetaTimeSignature)) {
            r.record.mapEvents.push_back({tick, e.bodyAt, r.cursor.offset, track.first + track.events});
        }
        return true;
    }
    if (isSysex(e.status)) {
        return skipData(r, e.length, eventStart);
    }
    return takeChannelEvent(r, track, tick, e);
}

// The channel events lying whole in the piece read and in the chunk, taken
// from the piece as they stand: most of a song's events, in a run, without a
// bound checked for each byte. It stops, nothing taken, at any other event
// (meta, sysex, a long or cut number, a status byte among the data), which
// the general reading takes as it comes, with its own words for a fault.
bool takeChannelRun(Reader& r, MidiTrack& track, std::uint64_t& tick, std::uint8_t& running)
{
    Cursor& c = r.cursor;
    const std::uint64_t room = std::min<std::uint64_t>(c.end - c.at, c.limit - c.offset);
    if (room < kLongestChannelEvent) {
        return true;
    }
    const std::uint8_t* const first = c.piece + c.at;
    const std::uint8_t* const last = first + (room - kLongestChannelEvent); // the last start an event lies whole from
    const std::uint8_t* p = first;
    bool ok = true;
    EventHead e;
    const std::uint8_t* body = nullptr;
    while (ok && p <= last) {
        const std::uint8_t* const end = channelEventAt(p, running, e, body);
        if (end == nullptr) {
            break;
        }
        p = end;
        tick += e.delta;
        ok = takeChannelEvent(r, track, tick, e);
    }
    const auto taken = static_cast<std::size_t>(p - first);
    c.at += taken;
    c.offset += taken;
    r.record.lastTick = std::max(r.record.lastTick, tick); // a track's ticks never fall
    return ok;
}

// The events of a track, to its end-of-track event or the end of its chunk.
bool readTrack(Reader& r)
{
    const std::uint32_t first =
        r.record.tracks.empty() ? 0 : r.record.tracks.back().first + r.record.tracks.back().events;
    r.record.tracks.emplace_back();
    MidiTrack& track = r.record.tracks.back();
    track.first = first;
    track.start = r.cursor.offset;
    for (std::size_t key = 0; key < r.open.size(); ++key) {
        r.open[key].clear();
        r.firstOpen[key] = 0;
    }
    std::uint64_t tick = 0;
    std::uint8_t running = 0; // none yet in this track
    ChunkBytes bytes{r};
    for (;;) {
        if (!takeChannelRun(r, track, tick, running)) {
            return false;
        }
        const std::uint64_t eventStart = r.cursor.offset;
        EventHead e;
        const EventRead read = readEventHead(bytes, running, e);
        if (read == EventRead::TrackEnd) {
            // A track may end without its end-of-track event, never inside one.
            track.endTick = tick;
            return true;
        }
        if (read != EventRead::Event) {
            return refuseEvent(r, read, eventStart, e.status);
        }
        tick += e.delta;
        r.record.lastTick = std::max(r.record.lastTick, tick);
        if (e.status == kMetaStatus && e.type == kMetaEndOfTrack) {
            // The rest of the chunk, whatever it holds, is passed over.
            track.endTick = tick;
            track.ended = true;
            track.through = r.cursor.offset;
            return skipBytes(r.cursor, r.cursor.limit - r.cursor.offset) || endedShort(r);
        }
        if (!takeEvent(r, track, tick, e, eventStart)) {
            return false;
        }
        if (e.status == kMetaStatus || isSysex(e.status)) {
            ++track.events;
        }
    }
}

bool readHeader(Reader& r, const std::uint8_t* fields)
{
    MidiRecord& m = r.record;
    m.format = static_cast<int>(bigEndian(fields, 2));
    m.trackCount = static_cast<int>(bigEndian(fields + 2, 2));
    m.division = static_cast<int>(bigEndian(fields + 4, 2));
    if (m.format == 2) {
        return refuseFile(r, "a format 2 file (separate patterns) is not read as one pattern");
    }
    if (m.format > 2) {
        return refuseFile(r, "format " + std::to_string(m.format) + " is no Standard MIDI File format");
    }
    if ((m.division & 0x8000) != 0) {
        return refuseFile(r, "its time is in SMPTE frames, not ticks per quarter note: it has no beat to put steps on");
    }
    if (m.division == 0) {
        return refuseFile(r, "a division of 0 ticks per quarter note");
    }
    return true;
}

// A chunk's bounds, from its header at start: refused at once where they
// pass the end of a file of known size, so that junk after a header is not
// read whole to be judged.
bool enterChunk(Reader& r, std::uint64_t start, std::uint32_t length)
{
    r.chunkStart = start;
    r.chunkLength = length;
    r.cursor.limit = r.cursor.offset + length;
    const std::uint64_t size = r.cursor.source->size;
    if (size > 0 && r.cursor.limit > size) {
        return refuseAt(r, start,
                        "the chunk's length says " + std::to_string(length) + " bytes, and the file ends " +
                            std::to_string(r.cursor.limit - size) + " bytes short of it");
    }
    // Through a pipe, such a chunk is read to the end to be judged, but a
    // chunk past the most a song may be is refused whatever it holds: too
    // large or ended short. Its bytes are counted, not kept.
    r.cursor.counting = r.cursor.counting || (r.cursor.kept != nullptr && r.cursor.limit > kMostSongBytes);
    return true;
}

// The file's first chunk, which must be its header.
bool readHeaderChunk(Reader& r, std::string_view type, std::uint32_t length)
{
    if (type != kMidiFileMagic || length < 6) {
        return refuseAt(r, 0, "not a MIDI file header of 6 bytes");
    }
    std::uint8_t fields[6] = {};
    for (std::uint8_t& f : fields) {
        bool ended = false;
        if (!chunkByte(r, f, ended)) {
            return false;
        }
    }
    // A longer header's further bytes are passed over.
    return readHeader(r, fields) && (skipBytes(r.cursor, r.cursor.limit - r.cursor.offset) || endedShort(r));
}

// One chunk: the header first, then tracks, and chunks of other kinds passed over.
bool readChunk(Reader& r, bool& done)
{
    std::uint8_t header[8];
    const std::uint64_t start = r.cursor.offset;
    r.cursor.limit = ~std::uint64_t{0};
    for (int i = 0; i < 8; ++i) {
        if (!nextByte(r.cursor, header[i])) {
            if (r.cursor.tooLarge || !r.cursor.readFailure.empty()) {
                return readStopped(r);
            }
            if (i > 0) {
                return refuseAt(r, start, "the file ends inside a chunk's header");
            }
            done = true;
            return true;
        }
    }
    const std::uint32_t length = bigEndian(header + 4, 4);
    const std::string_view type(reinterpret_cast<const char*>(header), 4);
    if (!enterChunk(r, start, length)) {
        return false;
    }
    if (r.record.format < 0) {
        return readHeaderChunk(r, type, length);
    }
    if (type == "MTrk") {
        ++r.tracksRead;
        return readTrack(r);
    }
    return skipBytes(r.cursor, length) || endedShort(r);
}

} // namespace

bool readMidiRecord(ByteSource& source, std::string_view alreadyRead, MidiKeep keep, MidiRecord& record,
                    std::string& detail)
{
    Cursor cursor;
    cursor.source = &source;
    std::memcpy(cursor.buffer.get(), alreadyRead.data(), std::min(alreadyRead.size(), kPiece));
    cursor.end = std::min(alreadyRead.size(), kPiece);
    cursor.read = cursor.end;
    if (keep == MidiKeep::Song) {
        cursor.kept = &record.bytes;
        // One allocation of the file's size, where it is known, not a doubling for every piece.
        record.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(source.size, kMostSongBytes)));
        record.bytes.assign(cursor.buffer.get(), cursor.buffer.get() + cursor.end);
        // A note-on takes three bytes at the least: room for as many as the
        // file can hold, no copy as they come. Pages untouched cost nothing.
        record.notes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(source.size / 3, kMostDrumHits)));
    }
    Reader r{cursor, keep, record, detail, 0, 0, 0, 0, {}, {}};
    for (bool done = false; !done;) {
        if (!readChunk(r, done)) {
            return false;
        }
    }
    if (record.format < 0) {
        return refuseFile(r, "the file ends before its header");
    }
    if (r.tracksRead < record.trackCount) {
        return refuseFile(r, "its header promises " + std::to_string(record.trackCount) +
                                 " tracks, and the file ends after " + std::to_string(r.tracksRead));
    }
    std::sort(record.longNotes.begin(), record.longNotes.end()); // ended in the order of their offs
    // The maps in time order; events at one tick keep the file's order.
    std::stable_sort(record.tempos.begin(), record.tempos.end(),
                     [](const TempoPoint& a, const TempoPoint& b) { return a.tick < b.tick; });
    std::stable_sort(record.meters.begin(), record.meters.end(),
                     [](const MeterPoint& a, const MeterPoint& b) { return a.tick < b.tick; });
    return true;
}

bool readHead(ByteSource& source, std::string& head, std::string& why)
{
    head.clear();
    std::uint8_t piece[kMidiFileMagic.size()];
    while (head.size() < kMidiFileMagic.size()) {
        const long n = source.read(piece, kMidiFileMagic.size() - head.size(), why);
        if (n <= 0) {
            return n == 0;
        }
        head.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(n));
    }
    return true;
}

bool readMidiFileRecord(const std::string& name, const FileAccess& files, MidiKeep keep, MidiRecord& record,
                        std::string& detail)
{
    ByteSource source;
    std::string why;
    if (files.open(name, source, why) != ReadEnd::Done) {
        detail = "cannot open '" + record.fileName + "': " + why;
        return false;
    }
    // The magic first, so that a text file is named as one.
    std::string head;
    if (!readHead(source, head, why)) {
        detail = "cannot read '" + record.fileName + "': " + why;
        return false;
    }
    if (head.empty()) {
        detail = "'" + record.fileName + "' is empty";
        return false;
    }
    if (head != kMidiFileMagic) {
        detail = record.fileName + ": not a Standard MIDI File (it does not begin with MThd)";
        return false;
    }
    return readMidiRecord(source, head, keep, record, detail);
}

} // namespace tokka
