// tokka --humanise through the real binary: a text pattern rendered as the
// dialogue renders it; a MIDI song humanised as it is, every event but the
// drum notes' times and velocities unchanged, read back by a reader of the
// test's own; the 4-mic parts; the tempo map; and every refusal, with
// nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <tuple>

#include "prompts.h"
#include "smf_builder.h"
#include "support.h"

namespace tokka {
namespace {

using namespace test;
using namespace test::smf;

// An event of a track as read back: its tick and all its bytes, status included.
struct Read {
    // The absolute tick, summed from the track's deltas, so two events compare equal only if they
    // sound at the same time, however the deltas between were split.
    std::uint64_t tick;
    // A meta event is held as 0xFF, its type and its payload, a sysex as its status and its
    // payload. The length field is left out, since the vector's size already gives it.
    Bytes bytes;
    bool operator==(const Read& o) const { return tick == o.tick && bytes == o.bytes; }
};

struct Song {
    // Stays -1 until a header has been read, a value no file can give.
    int format = -1;
    int division = 0;
    std::vector<std::vector<Read>> tracks; // each ends with its end-of-track
};

// A reader of the test's own: chunk by chunk, running status undone.
Song readSong(const Bytes& b)
{
    Song s;
    // The header chunk takes 14 bytes: 4 of name, 4 of length, then 2 each for format, track count
    // and division. The first track chunk starts right behind it. The track count is not read; the
    // loop below finds the tracks by walking the chunks.
    std::size_t at = 14;
    s.format = b[9];
    s.division = b[12] << 8 | b[13];
    // A chunk needs 8 bytes for its name and length, so fewer bytes than that at the end finish
    // the walk. The name is not looked at: whatever follows the header is read as a track.
    while (at + 8 <= b.size()) {
        const std::size_t length = std::size_t{b[at + 4]} << 24 | std::size_t{b[at + 5]} << 16 |
                                   std::size_t{b[at + 6]} << 8 | std::size_t{b[at + 7]};
        const std::size_t end = at + 8 + length;
        at += 8;
        std::vector<Read> events;
        std::uint64_t tick = 0;
        std::uint8_t running = 0;
        // Reads a variable-length number at the cursor and moves the cursor past it: seven bits a
        // byte, highest first, with the top bit set on all but the last. The bytes 0x83 0x60 give
        // 3, then 3 * 128 + 96 = 480.
        auto number = [&] {
            std::uint64_t v = 0;
            while ((b[at] & 0x80) != 0) {
                v = v << 7 | (b[at++] & 0x7F);
            }
            return v << 7 | b[at++];
        };
        while (at < end) {
            tick += number();
            Read e{tick, {}};
            // A byte below 0x80 is data, not a status: the last channel status holds and the
            // cursor stays put, so that the byte is read as the first data byte below. The status
            // is stored either way, which lets a file with running status compare equal to one
            // without.
            std::uint8_t status = b[at] >= 0x80 ? b[at++] : running;
            e.bytes.push_back(status);
            if (status == 0xFF) {
                e.bytes.push_back(b[at++]);
                const std::uint64_t n = number();
                e.bytes.insert(e.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                               b.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
            } else if (status == 0xF0 || status == 0xF7) {
                const std::uint64_t n = number();
                e.bytes.insert(e.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                               b.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
            } else {
                // Set by channel messages only. A meta event or a sysex passes through the
                // branches above and leaves the remembered status as it was.
                running = status;
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
                // channel messages two. A wrong count here would put every later event of the
                // track out of step.
                const int data = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                for (int i = 0; i < data; ++i) {
                    e.bytes.push_back(b[at++]);
                }
            }
            events.push_back(e);
        }
        s.tracks.push_back(events);
        // The next chunk is found from the declared length, not from where the events happened to
        // stop.
        at = end;
    }
    return s;
}

// Matches note-offs (0x80) as well as note-ons (0x90) on channel index 9, which users count as
// channel 10. Every stored status is 0x80 or more, so the upper bound alone picks out the two
// kinds.
bool drumNote(const Read& e) { return (e.bytes[0] & 0xF0) <= 0x90 && (e.bytes[0] & 0x0F) == 9; }
// On any channel. A note-on with velocity 0 is a note-off by the MIDI standard and does not count.
// The status is tested first, so the third byte is read only where the message has one.
bool noteOn(const Read& e) { return (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0; }

// A whole set-tempo event as it stands in a file, length byte included, with the microseconds a
// quarter note in three bytes, highest first: 500000 is 0x07A120, written 07 A1 20, which is 120
// BPM. Values above 0xFFFFFF do not fit.
Bytes tempo(std::uint32_t micros)
{
    return {0xFF,
            0x51,
            0x03,
            static_cast<std::uint8_t>(micros >> 16),
            static_cast<std::uint8_t>(micros >> 8),
            static_cast<std::uint8_t>(micros)};
}

// Each test gets a fixture object of its own and with it a temporary folder of its own, in which
// the binary runs. File names in the arguments can therefore be relative, while the test reaches
// the same files through at().
class Humanise : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return dir + "/" + name; }
    // The answers go to standard input, where the dialogue takes them; a --humanise run with named
    // files needs none.
    ProcessResult run(std::vector<std::string> args, const std::string& answers = "") const
    {
        ProcessSpec s;
        s.dir = dir;
        s.args = std::move(args);
        s.input = answers;
        return runProcess(s);
    }
    // tokka --humanise - -o -, the song on standard input.
    ProcessResult humaniseThroughPipes(const Bytes& song) const
    {
        ProcessSpec s;
        s.dir = dir;
        // The seed must stay the one AMinusIsStandardInputAndOutput passes to its run with named
        // files, as the two outputs are compared byte for byte.
        s.args = {"--humanise", "-", "-o", "-", "--seed", "5", "-q"};
        // Built from a range rather than from a pointer, so that the zero bytes a MIDI file is
        // full of do not end the string.
        s.input = std::string(song.begin(), song.end());
        s.stdoutPipe = true;
        return runProcess(s);
    }
    // Gives the dialogue the preset files of the mode. Both sets use the same three names, so each
    // call replaces the set of the round before.
    void copyPresets(bool fourMic) const
    {
        for (const char* n : {"TOKKA1.DAT", "TOKKA2.DAT", "TOKKA3.DAT"}) {
            const std::string from = std::string(TOKKA_SOURCE_DIR "/examples/") + (fourMic ? "4-mic/" : "") + n;
            writeFile(at(n), readFile(from).value_or(""));
        }
    }
    // Declared before dir, which is initialised from its path: members are initialised in the
    // order of their declaration.
    TempDir temp;
    const std::string dir = temp.path;
};

// --humanise of a text pattern writes the bytes of the dialogue run with the
// shipped preset of that name and mode: --plain as a plain run, and
// without it as a run with --natural; on random patterns, modes, grids,
// presets, tempos and seeds.
TEST_F(Humanise, ATextPatternIsRenderedAsTheDialogueRendersIt)
{
    // A fixed seed: the 24 rounds are the same in every run, and a failure can be repeated from
    // its trace.
    std::mt19937 random(11);
    // In the order of the dialogue's preset numbers: index 1, funk, is answered as 2 below.
    const char* presets[] = {"studio", "funk", "loose"};
    for (int round = 0; round < 24; ++round) {
        std::string pattern;
        const int steps = 1 + static_cast<int>(random() % 200);
        for (int i = 0; i < steps; ++i) {
            for (int v = 0; v < 12; ++v) {
                // A voice sounds in about three steps of ten: one draw in three picks a level from
                // 0 to 9, and one such level in ten is 0 again.
                pattern += static_cast<char>('0' + (random() % 3 == 0 ? random() % 10 : 0));
                pattern += v < 11 ? ',' : '\n';
            }
        }
        writeFile(at("p.txt"), pattern);
        const bool fourMic = random() % 2 == 0;
        const bool shuffle = random() % 3 == 0;
        // Alternates instead of being drawn, so that plain and natural get twelve rounds each.
        const bool plain = round % 2 == 0;
        const int preset = static_cast<int>(random() % 3);
        const int bpm = 40 + static_cast<int>(random() % 216);
        const std::string seed = std::to_string(random());
        SCOPED_TRACE(std::string(presets[preset]) + (fourMic ? " 4-mic" : "") + (shuffle ? " shuffle" : "") +
                     (plain ? " --plain" : "") + " tempo " + std::to_string(bpm) + " seed " + seed);
        copyPresets(fourMic);
        const std::vector<std::string> names =
            fourMic ? std::vector<std::string>{"k.mid", "s.mid", "o.mid"} : std::vector<std::string>{"o.mid"};
        // The answers in the order the dialogue asks for them: pattern, mode, outputs, grid,
        // preset, tempo. A 4-mic straight round with funk at 120 gives "p.txt 1 k.mid s.mid o.mid
        // 0 2 120".
        std::string answers = std::string("p.txt ") + (fourMic ? "1 k.mid s.mid o.mid " : "0 o.mid ") +
                              (shuffle ? "1 " : "0 ") + std::to_string(preset + 1) + " " + std::to_string(bpm);
        std::vector<std::string> dialogueArgs = {"-q", "--seed", seed};
        // The two ways in have opposite defaults: the dialogue plays plain unless told --natural,
        // --humanise plays natural unless told --plain. One of the two runs therefore needs an
        // option in every round.
        if (!plain) {
            dialogueArgs.emplace_back("--natural");
        }
        ASSERT_EQ(run(dialogueArgs, answers).status, 0);
        std::vector<Bytes> dialogue;
        for (const std::string& n : names) {
            dialogue.push_back(readBytes(at(n)));
            // The second run writes to the same names. Removing the files first makes sure that
            // the comparison reads what --humanise wrote and not what the dialogue left.
            std::filesystem::remove(at(n));
        }
        std::vector<std::string> args = {
            "--humanise", "p.txt", "--preset", presets[preset], "--tempo", std::to_string(bpm), "--seed", seed, "-q"};
        args.insert(args.end(), fourMic ? std::initializer_list<std::string>{"--4-mic", "k.mid", "s.mid", "o.mid"}
                                        : std::initializer_list<std::string>{"-o", "o.mid"});
        if (plain) {
            args.emplace_back("--plain");
        }
        if (shuffle) {
            args.emplace_back("--shuffle");
        }
        const ProcessResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_BYTES(readBytes(at(names[i])), dialogue[i]);
        }
    }
}

// A song of a conductor with tempo and meter changes, a piano track, and a
// drum track with controllers, a program change, sysex, text, voiceless
// keys, a flam, a zero-length note, a note-off that ends nothing and a note
// with no end, in format 1.
Bytes songFile()
{
    Track conductor;
    // At 480 ticks a quarter a 4/4 bar is 1920 ticks: the tempo goes from 120 to 150 BPM after
    // eight bars, at tick 15360, and the meter to 3/4 a bar later, at 17280. Those two are the
    // changes the run reports; the events at tick 0 only set the start.
    conductor.at(0, tempo(500000))
        .at(0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08})
        .at(1920 * 8, tempo(400000))
        .at(1920, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08})
        .at(0, {0xFF, 0x06, 0x05, 'v', 'e', 'r', 's', 'e'})
        .end();
    Track piano;
    piano.at(0, {0xC0, 0x00}).at(0, {0xB0, 0x07, 0x64});
    for (int i = 0; i < 48; ++i) {
        // The second event is two data bytes alone, under the running status of the 0x90 before
        // it, so the song also puts running status to the reader of the binary. The pitch bend
        // that follows ends it, which is why each round states 0x90 anew.
        piano.at(i == 0 ? 0 : 240, {0x90, static_cast<std::uint8_t>(60 + i % 12), 80}).at(240, {60, 0});
        piano.at(0, {0xE0, 0x00, static_cast<std::uint8_t>(0x40 + i % 8)});
    }
    piano.end();
    Track drums;
    drums.at(0, {0xC9, 0x10}).at(0, {0xB9, 0x07, 0x70}).at(0, {0xF0, 0x03, 0x43, 0x10, 0xF7});
    drums.at(0, {0x89, 44, 0}); // a note-off that ends no note
    // The ticks still to go to the next step, so that steps stay 120 apart whatever is played
    // within them. A plain step sets 120 and spends 60 on the hi-hat's end. A flam step has spent
    // 12 already, sets 108 and has 48 left after that end: 12 + 60 + 48 = 120.
    std::uint32_t gap = 0;
    for (int i = 0; i < 160; ++i) {
        const int s = i % 16;
        // Ten bars of sixteenths, the quarters accented at 90 against 70. The velocities differ so
        // that a note paired with the wrong one can show in the comparison.
        drums.at(gap, hit(42, 70 + (s % 4 == 0 ? 20 : 0)));
        if (s == 0 || s == 8 || s == 10) {
            drums.at(0, hit(36, 100));
        }
        if (s == 4 || s == 12) {
            drums.at(0, hit(38, 110)).at(12, hit(38, 60)); // a flam
            gap = 108;
        } else {
            gap = 120;
        }
        if (s == 6) {
            drums.at(0, hit(54, 50)).at(0, {0x89, 54, 0x40}); // a zero-length tambourine
        }
        if (s == 14) {
            drums.at(0, hit(70, 40)); // maracas, ended below
        }
        drums.at(60, {0x99, 42, 0});
        gap -= 60;
        if (s == 15) {
            drums.at(0, {0x99, 70, 0}).at(0, {0xFF, 0x01, 0x03, 'f', 'i', 'l'});
        }
    }
    // With no note-off after it, the note has only the end of the track to close it.
    drums.at(0, hit(49, 120)); // a crash that never ends
    drums.end();
    Smf smf;
    // The drums are the track of index 2, which the comparison of kept events below relies on.
    smf.tracks = {conductor.bytes, piano.bytes, drums.bytes};
    return bytesOf(smf);
}

// A chunk whose length passes the end of a file is refused as soon as its
// header is read, before its bytes are: junk after a header is not read
// whole to be judged. A pipe's end is known only once it is read: there
// the first fault the reading meets is told.
TEST_F(Humanise, AChunkPastTheFilesEndIsRefusedInOneWordingFromAFileOrAPipe)
{
    std::string junk("MThd\0\0\0\x06\0\x01\0\x01\x01\xE0MTrk\x7F\xFF\xFF\xF0", 22);
    junk += std::string(65536, '\x55');
    writeFile(at("junk.mid"), junk);
    const char* const says = "byte 14: the chunk's length says 2147483632 bytes, and the file ends 2147418096 bytes "
                             "short of it\n";
    const ProcessResult file = run({"--humanise", "junk.mid", "-o", "o.mid"});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err, std::string("tokka: junk.mid: ") + says);
    const ProcessResult pipe = humaniseThroughPipes(Bytes(junk.begin(), junk.end()));
    EXPECT_EQ(pipe.status, 1);
    EXPECT_EQ(pipe.err, "tokka: -: byte 23: running status with no status before it\n");
    EXPECT_TRUE(pipe.out.empty());
    EXPECT_FALSE(std::filesystem::exists(at("o.mid")));
    // A chunk past the most a song may be, through a pipe: 100 MB read to
    // find where the file ends, and none of it kept.
    ProcessSpec streamed;
    streamed.dir = dir;
    streamed.args = {"--humanise", "/dev/fd/3", "-o", "o.mid"};
    streamed.fd3 = StreamedText{std::string("MThd\0\0\0\x06\0\x01\0\x01\x01\xE0JUNK\xF0\0\0\0", 22),
                                std::string(1000, '\x55'), 100'000, ""};
    boundMemory(streamed, std::size_t{64} << 20);
    const ProcessResult junkPipe = runProcess(streamed);
    EXPECT_EQ(junkPipe.status, 1);
    EXPECT_EQ(junkPipe.err, "tokka: /dev/fd/3: byte 14: the chunk's length says 4026531840 bytes, and the file ends "
                            "3926531840 bytes short of it\n");
    EXPECT_FALSE(std::filesystem::exists(at("o.mid")));
}

TEST_F(Humanise, ASongKeepsEverythingButItsDrumNotesTimesAndVelocities)
{
    const Bytes original = songFile();
    writeFile(at("song.mid"), std::string(original.begin(), original.end()));
    // The most a velocity moves: a plain preset's range; a natural one's
    // normal draws, of the spread of funk's range of 5, within 3.5 spreads.
    const struct {
        std::vector<std::string> feel;
        int mostVelocity;
    } feels[] = {{{}, 12}, {{"--plain", "--preset", "loose"}, 7}, {{"--preset", "funk", "--quantise"}, 12}};
    for (const auto& [feel, mostVelocity] : feels) {
        SCOPED_TRACE(feel.empty() ? "natural" : feel[1]);
        std::vector<std::string> args = {"--humanise", "song.mid", "-o", "out.mid", "--seed", "4"};
        args.insert(args.end(), feel.begin(), feel.end());
        const ProcessResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("tokka: wrote out.mid: 251 drum notes humanised (kick group 31, snare group 40, cymbal "
                             "group 180) in 1 track, 2 other tracks unchanged, 1 tempo change and 1 meter change "
                             "followed (seed 4)\n"),
                  std::string::npos)
            << r.err;
        const Song before = readSong(original);
        const Song after = readSong(readBytes(at("out.mid")));
        ASSERT_EQ(after.format, 1);
        ASSERT_EQ(after.division, 480);
        ASSERT_EQ(after.tracks.size(), before.tracks.size());
        for (std::size_t t = 0; t < before.tracks.size(); ++t) {
            std::vector<Read> kept[2];
            std::map<int, std::vector<Read>> ons[2];
            for (int side = 0; side < 2; ++side) {
                const std::vector<Read>& events = (side == 0 ? before : after).tracks[t];
                for (std::size_t i = 0; i + 1 < events.size(); ++i) {
                    if (drumNote(events[i]) && noteOn(events[i])) {
                        ons[side][events[i].bytes[1]].push_back(events[i]);
                    } else if (!drumNote(events[i]) || t != 2) {
                        kept[side].push_back(events[i]);
                    }
                }
            }
            EXPECT_EQ(kept[1], kept[0]) << "track " << t << ": what does not move stays, in its order";
            for (const auto& [key, notes] : ons[0]) {
                const std::vector<Read>& moved = ons[1][key];
                ASSERT_EQ(moved.size(), notes.size()) << "key " << key;
                for (std::size_t k = 0; k < notes.size(); ++k) {
                    EXPECT_LE(std::abs(moved[k].bytes[2] - notes[k].bytes[2]), mostVelocity) << "key " << key;
                    EXPECT_LE(std::abs(static_cast<long>(moved[k].tick) - static_cast<long>(notes[k].tick)), 120);
                    EXPECT_TRUE(k == 0 || moved[k].tick >= moved[k - 1].tick) << "key " << key << " crossed";
                }
            }
            EXPECT_GE(after.tracks[t].back().tick, before.tracks[t].back().tick);
        }
    }
}

// The 4-mic parts split the keys as the dialogue's 4-mic mode splits the
// voices; each holds the tempo map and the meters.
TEST_F(Humanise, TheFourMicPartsSplitTheKeys)
{
    const Bytes original = songFile();
    writeFile(at("song.mid"), std::string(original.begin(), original.end()));
    const ProcessResult r = run({"--humanise", "song.mid", "--4-mic", "k.mid", "s.mid", "r.mid", "--seed", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const struct {
        const char* name;
        // The crash (49) goes to the third file with the hi-hats, although its feel is that of the
        // kick group: the split into files and the split into groups are not the same.
        std::vector<int> keys;
    } parts[] = {{"k.mid", {36}}, {"s.mid", {38}}, {"r.mid", {42, 49, 54, 70}}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.name);
        const Song s = readSong(readBytes(at(p.name)));
        // A tempo track, then the drums. The piano has no place in a part.
        ASSERT_EQ(s.tracks.size(), 2u);
        int tempos = 0;
        for (const Read& e : s.tracks[0]) {
            tempos += e.bytes[0] == 0xFF && e.bytes[1] == 0x51 ? 1 : 0;
        }
        // The one at tick 0 and the one at tick 15360.
        EXPECT_EQ(tempos, 2);
        std::vector<int> keys;
        for (const Read& e : s.tracks[1]) {
            if (noteOn(e) && std::find(keys.begin(), keys.end(), e.bytes[1]) == keys.end()) {
                keys.push_back(e.bytes[1]);
            }
        }
        // The keys were gathered in the order they first sound, 42 before 54, 70 and 49 in the
        // third part; the expected lists ascend.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, p.keys);
    }
}

// The jitter is a drummer's spread in milliseconds at the tempo in force:
// hi-hats at 60 and at 200 BPM in one song spread about as much in ms, and
// --quantise puts every note on its step first.
TEST_F(Humanise, TheTempoInForceAndTheQuantise)
{
    Track t;
    t.at(0, tempo(1000000));
    for (int i = 0; i < 600; ++i) {
        t.at(i == 0 ? 0 : 120, hit(42, 80));
        // Note 300 is written here, right behind the tempo change on its own tick 36000, and the
        // extra step of i keeps the loop from writing it twice. That makes 600 notes, the n-th at
        // n * 120, half of them at 60 BPM and half at 200.
        if (i == 299) {
            t.at(120, tempo(300000));
            t.at(0, hit(42, 80));
            ++i;
        }
    }
    t.end();
    Smf smf;
    smf.tracks = {t.bytes};
    const Bytes file = bytesOf(smf);
    writeFile(at("hats.mid"), std::string(file.begin(), file.end()));
    writeFile(at("jitter.dat"), "0,0,0,0,0,30,30,0,0,0\n");
    const ProcessResult r =
        run({"--humanise", "hats.mid", "-o", "out.mid", "--plain", "--preset", "jitter.dat", "--seed", "9"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Song s = readSong(readBytes(at("out.mid")));
    double sum[2] = {};
    double squares[2] = {};
    int count[2] = {};
    int n = 0;
    for (const Read& e : s.tracks[0]) {
        if (!noteOn(e)) {
            continue;
        }
        // The half is told by the note's number and not by its tick, since the jitter can carry a
        // note near the change across it. This and the grid place n * 120 need the notes to come
        // out in their order.
        const int half = n < 300 ? 0 : 1;
        const double msPerTick = half == 0 ? 1000.0 / 480 : 300.0 / 480;
        // The same lateness is more ticks at a faster tempo: 12.5 ms is 6 ticks at 60 BPM (2.083
        // ms each) and 20 at 200 BPM (0.625 ms each).
        const double ms = (static_cast<double>(e.tick) - n * 120.0) * msPerTick;
        sum[half] += ms;
        squares[half] += ms * ms;
        ++count[half];
        ++n;
    }
    ASSERT_EQ(n, 600);
    double sd[2];
    for (int h = 0; h < 2; ++h) {
        const double mean = sum[h] / count[h];
        // The mean is taken out, so that a common shift of the notes does not count as spread.
        sd[h] = std::sqrt(squares[h] / count[h] - mean * mean);
    }
    // Rules out a run that hardly moved the notes, whose ratio below would say nothing.
    EXPECT_GT(sd[0], 3);
    // Jitter of a fixed number of ticks would give a ratio of 0.625 / 2.083 = 0.3, outside the
    // range of 0.6 to 1.4 allowed here.
    EXPECT_NEAR(sd[1] / sd[0], 1.0, 0.4) << sd[0] << " ms at 60 BPM, " << sd[1] << " ms at 200";
    // Played early and late, put on the grid and played with no humanising.
    Track played;
    // Ticks 7, 109 and 245: the steps at 0, 120 and 240, played 7 late, 11 early and 5 late. The
    // early one makes sure that quantising goes to the nearest step and not the one before.
    played.at(7, hit(36, 90)).at(120 - 7 - 11, hit(38, 90)).at(120 + 11 + 5, hit(42, 90)).end();
    smf.tracks = {played.bytes};
    const Bytes playedFile = bytesOf(smf);
    writeFile(at("played.mid"), std::string(playedFile.begin(), playedFile.end()));
    // With every value 0 the ticks that come out are those that went in, or the grid's, whatever
    // the seed; none is given.
    writeFile(at("none.dat"), "0,0,0,0,0,0,0,0,0,0\n");
    for (const bool quantise : {false, true}) {
        std::vector<std::string> args = {"--humanise", "played.mid", "-o", "q.mid", "--plain", "--preset", "none.dat"};
        if (quantise) {
            args.emplace_back("--quantise");
        }
        ASSERT_EQ(run(args).status, 0);
        std::vector<std::uint64_t> ticks;
        const Song song = readSong(readBytes(at("q.mid")));
        for (const Read& e : song.tracks[0]) {
            if (noteOn(e)) {
                ticks.push_back(e.tick);
            }
        }
        EXPECT_EQ(ticks,
                  quantise ? (std::vector<std::uint64_t>{0, 120, 240}) : (std::vector<std::uint64_t>{7, 109, 245}));
    }
}

// Where one key's notes go wrong in a track: a note-on while the key still
// sounds (a doubled hit, its note-off after the next note-on). Empty when
// none does. Counts in stacked the note-ons of a key on the tick of its last.
std::string keyFault(const std::vector<Read>& events, int& stacked)
{
    std::map<int, int> sounding;
    std::map<int, std::uint64_t> lastOn;
    stacked = 0;
    for (const Read& e : events) {
        if (!drumNote(e)) {
            continue;
        }
        const int key = e.bytes[1];
        if (!noteOn(e)) {
            sounding[key] = std::max(0, sounding[key] - 1);
            continue;
        }
        if (sounding[key] > 0) {
            return "key " + std::to_string(key) + " struck at " + std::to_string(e.tick) + " while it sounds";
        }
        stacked += lastOn.count(key) != 0 && lastOn[key] == e.tick ? 1 : 0;
        lastOn[key] = e.tick;
        ++sounding[key];
    }
    return "";
}

std::vector<std::uint64_t> onsOf(const std::vector<Read>& events, int key)
{
    std::vector<std::uint64_t> ticks;
    for (const Read& e : events) {
        if (noteOn(e) && e.bytes[1] == key) {
            ticks.push_back(e.tick);
        }
    }
    return ticks;
}

// --quantise moves a step's group as one, its first note onto the step: a
// triplet cabasa and a 32nd tom fill keep their spacing, and no key is
// struck twice on one tick. A key struck again on its own tick in the take
// is ended before it sounds again, in every feel. The summary says how far
// the notes were snapped and that the figures are finer than the grid.
TEST_F(Humanise, OneKeysNotesStayApartAndEndBeforeItsNextNote)
{
    Track t;
    std::uint64_t now = 0;
    std::vector<std::tuple<std::uint64_t, Bytes, int>> events; // and the half of a two-track copy it goes in
    int notes = 0;
    auto note = [&events, &notes](std::uint64_t tick, int key, std::uint64_t length) {
        events.emplace_back(tick, hit(key, 90), notes % 2);
        events.emplace_back(tick + length, hit(key, 0), notes++ % 2);
    };
    for (std::uint64_t bar = 0; bar < 4; ++bar) {
        const std::uint64_t b = bar * 1920;
        note(b + 1907, 69, 20); // triplet eighths against sixteenths
        note(b + 1939, 69, 20);
        for (std::uint64_t k = 0; k < 8; ++k) {
            note(b + 960 + 60 * k, 48, 50); // a 32nd fill
        }
        for (std::uint64_t k = 0; k < 3; ++k) {
            note(b + 160 * k, 75, 40); // triplet eighths
        }
        for (std::uint64_t k = 0; k < 4; ++k) {
            note(b + 480 * k, 53, 480); // a ride bell held to its next stroke: off and on at one tick
        }
    }
    // A key struck again on its own tick, and a tick later.
    note(9 * 1920 + 11, 48, 23);
    note(9 * 1920 + 11, 48, 23);
    note(9 * 1920 + 12, 48, 23);
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (const auto& [tick, bytes, half] : events) {
        t.at(static_cast<std::uint32_t>(tick - now), bytes);
        now = tick;
    }
    Smf smf;
    smf.tracks = {t.end().bytes};
    const Bytes file = bytesOf(smf);
    writeFile(at("fill.mid"), std::string(file.begin(), file.end()));
    writeFile(at("none.dat"), "0,0,0,0,0,0,0,0,0,0\n");
    const ProcessResult still =
        run({"--humanise", "fill.mid", "-o", "q.mid", "--plain", "--preset", "none.dat", "--quantise"});
    ASSERT_EQ(still.status, 0) << still.err;
    const Song quantised = readSong(readBytes(at("q.mid")));
    int stacked = 0;
    EXPECT_EQ(keyFault(quantised.tracks[0], stacked), "");
    EXPECT_EQ(stacked, 1) << "only where the take struck a key twice at once";
    const std::vector<std::uint64_t> cabasa = onsOf(quantised.tracks[0], 69);
    ASSERT_EQ(cabasa.size(), 8u);
    EXPECT_EQ(cabasa[0], 1920u) << "the first of the step's group onto the step";
    EXPECT_EQ(cabasa[1], 1952u) << "the next 32 ticks after it, as played, not on the same tick";
    const std::vector<std::uint64_t> fill = onsOf(quantised.tracks[0], 48);
    EXPECT_EQ(std::vector<std::uint64_t>(fill.begin(), fill.begin() + 8),
              (std::vector<std::uint64_t>{960, 1080, 1140, 1200, 1260, 1320, 1380, 1440}));
    EXPECT_NE(still.err.find("tokka: fill.mid: --quantise snapped 71 notes onto the steps, by "), std::string::npos)
        << still.err;
    EXPECT_NE(still.err.find(" lie between the steps, finer than sixteenths (16 as 32nds, 8 as triplets): try "
                             "--shuffle, or leave out --quantise\n"),
              std::string::npos)
        << still.err;
    for (const std::vector<std::string>& feel : {std::vector<std::string>{}, std::vector<std::string>{"--quantise"},
                                                 std::vector<std::string>{"--plain", "--preset", "loose", "--quantise"},
                                                 std::vector<std::string>{"--4-mic"}}) {
        for (const char* seed : {"1", "2", "3"}) {
            std::vector<std::string> args = {"--humanise", "fill.mid", "--seed", seed, "-q"};
            const bool fourMic = !feel.empty() && feel[0] == "--4-mic";
            if (fourMic) {
                args.insert(args.end(), {"--4-mic", "k.mid", "s.mid", "r.mid"});
            } else {
                args.insert(args.end(), {"-o", "out.mid"});
                args.insert(args.end(), feel.begin(), feel.end());
            }
            SCOPED_TRACE((feel.empty() ? std::string("natural") : feel.back()) + ", seed " + seed);
            ASSERT_EQ(run(args).status, 0);
            const Song s = readSong(readBytes(at(fourMic ? "r.mid" : "out.mid")));
            EXPECT_EQ(keyFault(s.tracks.back(), stacked), "");
            EXPECT_EQ(stacked, 1);
            EXPECT_EQ(onsOf(s.tracks.back(), 48).size(), 35u);
        }
    }
    // The same notes in two tracks, each key's strokes alternating between
    // them: a key's notes are kept in order across the tracks.
    Track halves[2];
    std::uint64_t nowOf[2] = {0, 0};
    for (const auto& [tick, bytes, half] : events) {
        halves[half].at(static_cast<std::uint32_t>(tick - nowOf[half]), bytes);
        nowOf[half] = tick;
    }
    smf.tracks = {halves[0].end().bytes, halves[1].end().bytes};
    const Bytes two = bytesOf(smf);
    writeFile(at("two.mid"), std::string(two.begin(), two.end()));
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string("two tracks, seed ") + seed);
        ASSERT_EQ(run({"--humanise", "two.mid", "-o", "out.mid", "--seed", seed, "-q"}).status, 0);
        const Song s = readSong(readBytes(at("out.mid")));
        ASSERT_EQ(s.tracks.size(), 2u);
        for (const int key : {48, 69, 75, 53}) {
            // Each track's strokes of the key, on to off, then all in time order.
            std::vector<std::pair<std::uint64_t, std::uint64_t>> strokes;
            for (const std::vector<Read>& track : s.tracks) {
                std::vector<std::size_t> sounding;
                for (const Read& e : track) {
                    if (!drumNote(e) || e.bytes[1] != key) {
                        continue;
                    }
                    if (noteOn(e)) {
                        sounding.push_back(strokes.size());
                        strokes.emplace_back(e.tick, 0);
                    } else if (!sounding.empty()) {
                        strokes[sounding.front()].second = e.tick;
                        sounding.erase(sounding.begin());
                    }
                }
            }
            std::stable_sort(strokes.begin(), strokes.end());
            int together = 0;
            for (std::size_t k = 0; k + 1 < strokes.size(); ++k) {
                EXPECT_LE(strokes[k].second, strokes[k + 1].first) << "key " << key << " struck while it sounds";
                together += strokes[k].first == strokes[k + 1].first ? 1 : 0;
            }
            EXPECT_EQ(together, key == 48 ? 1 : 0) << "key " << key;
        }
    }
}

// The line of standard error that begins with start, without it; empty when none does.
std::string lineAfter(const std::string& err, const std::string& start)
{
    const std::size_t at = err.find(start);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + start.size();
    return err.substr(from, err.find('\n', from) - from);
}

// The summary names the feel and how far the notes moved (with --plain, how
// far behind the band the drums sit, and what the default does), and prints
// the whole command that makes the take again: run through a shell, it
// writes the same bytes. A 4-mic summary counts each file's own notes. The
// American spellings are taken.
TEST_F(Humanise, TheSummaryNamesTheFeelAndTheCommandThatMakesTheTakeAgain)
{
    const Bytes original = songFile();
    writeFile(at("song.mid"), std::string(original.begin(), original.end()));
    const struct {
        std::vector<std::string> args;
        const char* feel;
        const char* output;
    } cases[] = {
        {{"--humanize", "song.mid", "-o", "my take.mid", "--preset", "funk", "--plain"},
         "funk, plain: the drums sit ",
         "my take.mid"},
        {{"--humanise", "song.mid", "-o", "o.mid", "--quantize"},
         "studio, natural, quantised first: the notes moved ",
         "o.mid"},
        {{"--humanise", "song.mid", "--4-mic", "k.mid", "s.mid", "it's rest.mid"},
         "studio, natural: the notes moved ",
         "it's rest.mid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const ProcessResult r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string feel = lineAfter(r.err, "tokka: feel: ");
        EXPECT_EQ(feel.rfind(c.feel, 0), 0u) << r.err;
        if (feel.find("plain") != std::string::npos) {
            EXPECT_NE(feel.find(" ms behind the band on average"), std::string::npos) << feel;
            EXPECT_NE(feel.find("; without --plain, funk plays them on the grid"), std::string::npos) << feel;
        } else {
            EXPECT_NE(feel.find(" ms at most, "), std::string::npos) << feel;
        }
        const Bytes take = readBytes(at(c.output));
        std::filesystem::remove(at(c.output));
        std::string again = lineAfter(r.err, "tokka: again: ");
        ASSERT_EQ(again.rfind("tokka ", 0), 0u) << r.err;
        ProcessSpec shell;
        shell.dir = dir;
        shell.binary = "/bin/sh";
        shell.args = {"-c", "'" + std::string(builtBinary()) + "'" + again.substr(5)};
        const ProcessResult repeated = runProcess(shell);
        ASSERT_EQ(repeated.status, 0) << again << "\n" << repeated.err;
        EXPECT_BYTES(readBytes(at(c.output)), take);
        if (c.args[2] == "--4-mic") {
            EXPECT_NE(r.err.find("tokka: wrote k.mid: the kick part, 30 drum notes humanised, 1 tempo change"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find(" group "), std::string::npos) << r.err;
        }
    }
}

// A groove whose every group sits at meanMs at every place, without spread,
// drift or velocity change: where it puts a note is known to the tick.
std::string fixedGroove(double meanMs)
{
    std::string text = "tokka groove 1\nbar 16 straight\ntempo 120\nshared 0\ndrift 0 0.5\n"
                       "velocity-memory 0\nvelocity-timing 0\n";
    for (const char* group : {"kick", "snare", "cymbal"}) {
        for (int p = 0; p < 16; ++p) {
            text += "timing " + std::string(group) + " " + std::to_string(p) + " " + std::to_string(meanMs) + " 0 8\n";
        }
    }
    for (const char* voice : {"kick", "snare", "open-hh", "closed-hh", "pedal-hh", "crash", "ride", "floor-tom",
                              "low-tom", "mid-tom", "side-stick", "cowbell"}) {
        for (int p = 0; p < 16; ++p) {
            text += "velocity " + std::string(voice) + " " + std::to_string(p) + " 0 0 8\n";
        }
    }
    return text;
}

// A format-0 song at division of notes on the steps of a 16-step bar: each
// (step, key), one tick long, after the tempos (tick, micros) given.
Bytes songOf(int division, const std::vector<std::pair<std::uint64_t, std::uint32_t>>& tempos,
             const std::vector<std::pair<int, int>>& notes)
{
    std::vector<std::pair<std::uint64_t, Bytes>> events;
    for (const auto& [tick, micros] : tempos) {
        events.emplace_back(tick, tempo(micros));
    }
    for (const auto& [step, key] : notes) {
        const auto tick = static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(division) / 4;
        events.emplace_back(tick, hit(key, 80));
        events.emplace_back(tick + 1, hit(key, 0));
    }
    return formatZeroSong(std::move(events), division);
}

// The note-ons of a key in the first track, by tick.
std::vector<std::uint64_t> onsOfSong(const Bytes& file, int key) { return onsOf(readSong(file).tracks[0], key); }

// Offsets are ticks at 480 a quarter: in a file of another division they
// are the same share of a beat, rounded to its ticks. Groups alone in their
// steps are not blended, so each note moves by its group's offset.
TEST_F(Humanise, AFixedOffsetIsTheSameShareOfABeatAtEveryDivision)
{
    writeFile(at("fixed.dat"), "0,20,0,40,0,10,0,0,0,0\n");
    for (const int division : {96, 480, 960}) {
        SCOPED_TRACE("division " + std::to_string(division));
        const Bytes file = songOf(division, {}, {{0, 36}, {2, 42}, {4, 38}, {16, 36}, {18, 42}, {20, 38}});
        writeFile(at("song.mid"), std::string(file.begin(), file.end()));
        ASSERT_EQ(run({"--humanise", "song.mid", "-o", "out.mid", "--plain", "--preset", "fixed.dat"}).status, 0);
        const Bytes out = readBytes(at("out.mid"));
        const auto share = [division](int ticks480, int step) {
            return static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(division) / 4 +
                   static_cast<std::uint64_t>(std::llround(ticks480 * division / 480.0));
        };
        EXPECT_EQ(onsOfSong(out, 36), (std::vector<std::uint64_t>{share(20, 0), share(20, 16)}));
        EXPECT_EQ(onsOfSong(out, 38), (std::vector<std::uint64_t>{share(40, 4), share(40, 20)}));
        EXPECT_EQ(onsOfSong(out, 42), (std::vector<std::uint64_t>{share(10, 2), share(10, 18)}));
        // The same notes played an eighth of a step late or early: --quantise
        // puts each on its step's tick first, so they land where those did.
        std::vector<std::pair<std::uint64_t, Bytes>> played;
        const std::uint64_t off = static_cast<std::uint64_t>(division) / 32;
        for (const auto& [step, key] :
             std::vector<std::pair<std::uint64_t, int>>{{0, 36}, {2, 42}, {4, 38}, {16, 36}, {18, 42}, {20, 38}}) {
            const std::uint64_t tick = step * static_cast<std::uint64_t>(division) / 4 + (step % 4 == 0 ? off : 0);
            const std::uint64_t early = step % 4 == 2 ? off : 0;
            played.emplace_back(tick - early, hit(key, 80));
            played.emplace_back(tick - early + 1, hit(key, 0));
        }
        std::stable_sort(played.begin(), played.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const Bytes loose = formatZeroSong(std::move(played), division);
        writeFile(at("loose.mid"), std::string(loose.begin(), loose.end()));
        ASSERT_EQ(
            run({"--humanise", "loose.mid", "-o", "q.mid", "--plain", "--preset", "fixed.dat", "--quantise"}).status,
            0);
        const Bytes snapped = readBytes(at("q.mid"));
        for (const int key : {36, 38, 42}) {
            EXPECT_EQ(onsOfSong(snapped, key), onsOfSong(out, key)) << "key " << key;
        }
    }
}

// Without --plain a song is played with --natural's feel: the hi-hats on the
// grid on the whole; with it, behind it by the preset's offset.
TEST_F(Humanise, ASongIsPlayedNaturalUnlessPlain)
{
    std::vector<std::pair<int, int>> hats;
    for (int s = 0; s < 256; s += 2) {
        hats.emplace_back(s, 42);
    }
    const Bytes file = songOf(480, {}, hats);
    writeFile(at("song.mid"), std::string(file.begin(), file.end()));
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "--plain" : "natural");
        std::vector<std::string> args = {"--humanise", "song.mid", "-o", "out.mid", "--seed", "3"};
        if (plain) {
            args.emplace_back("--plain");
        }
        ASSERT_EQ(run(args).status, 0);
        const std::vector<std::uint64_t> ons = onsOfSong(readBytes(at("out.mid")), 42);
        ASSERT_EQ(ons.size(), hats.size());
        double sum = 0;
        for (std::size_t i = 0; i < ons.size(); ++i) {
            sum += static_cast<double>(ons[i]) - hats[i].first * 120.0;
        }
        const double mean = sum / static_cast<double>(ons.size());
        if (plain) {
            EXPECT_GT(mean, 20) << "studio's hi-hats sit 33 ticks behind the grid";
        } else {
            EXPECT_LT(std::abs(mean), 1.0) << "natural puts the hi-hats on the grid on the whole";
        }
    }
}

// A groove is played in ms at the tempo in force, also at a step where the
// tempo changes: 20 ms is 10 ticks at 60 BPM and 29 at 180 (480 a quarter).
TEST_F(Humanise, AGrooveIsPlayedInMsAtTheTempoInForce)
{
    writeFile(at("fixed.groove"), fixedGroove(20));
    std::vector<std::pair<int, int>> hats;
    for (int s = 0; s < 128; s += 4) {
        hats.emplace_back(s, 42);
    }
    // The tempo changes on the tick of step 64, which holds a hat.
    const Bytes file = songOf(480, {{0, 1000000}, {64 * 120, 333333}}, hats);
    writeFile(at("song.mid"), std::string(file.begin(), file.end()));
    const ProcessResult r = run({"--humanise", "song.mid", "-o", "out.mid", "--groove", "fixed.groove"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::uint64_t> ons = onsOfSong(readBytes(at("out.mid")), 42);
    ASSERT_EQ(ons.size(), hats.size());
    for (std::size_t i = 0; i < ons.size(); ++i) {
        const int step = hats[i].first;
        EXPECT_EQ(ons[i], static_cast<std::uint64_t>(step) * 120 + (step < 64 ? 10 : 29)) << "step " << step;
    }
}

// --on-grid's shift is the hi-hats' mean time after their steps, rounded:
// 10 and 13 ticks (the rock shift on step 8 of the bar) move back by 12.
TEST_F(Humanise, TheOnGridShiftIsRounded)
{
    writeFile(at("rock.dat"), "0,0,0,0,0,10,0,3,0,0\n");
    const Bytes file = songOf(480, {}, {{16, 42}, {24, 42}});
    writeFile(at("song.mid"), std::string(file.begin(), file.end()));
    ASSERT_EQ(run({"--humanise", "song.mid", "-o", "out.mid", "--plain", "--on-grid", "--preset", "rock.dat"}).status,
              0);
    EXPECT_EQ(onsOfSong(readBytes(at("out.mid")), 42), (std::vector<std::uint64_t>{1920 + 10 - 12, 2880 + 13 - 12}));
}

// The genre shifts go by a step's place in its bar, by the song's meters:
// after a bar of 3/4, step 20 is the ninth of its bar and takes the rock
// shift, where counting from the song's start would give it the metal one.
TEST_F(Humanise, TheShiftsGoByThePlaceInTheBarOfTheSongsMeters)
{
    writeFile(at("shifts.dat"), "0,0,0,0,0,10,0,5,-5,0\n");
    Track meters;
    meters.at(0, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}).at(1440, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    Track hats;
    hats.at(1440, hit(42, 80)).at(1, hit(42, 0)).at(479, hit(42, 80)).at(1, hit(42, 0));
    hats.at(479, hit(42, 80)).at(1, hit(42, 0));
    Smf smf;
    smf.tracks = {meters.end().bytes, hats.end().bytes};
    const Bytes file = bytesOf(smf);
    writeFile(at("song.mid"), std::string(file.begin(), file.end()));
    ASSERT_EQ(run({"--humanise", "song.mid", "-o", "out.mid", "--plain", "--preset", "shifts.dat"}).status, 0);
    // Steps 12, 16 and 20 are places 0, 4 (the metal shift) and 8 (the rock shift) of the second bar.
    EXPECT_EQ(onsOf(readSong(readBytes(at("out.mid"))).tracks[1], 42),
              (std::vector<std::uint64_t>{1440 + 10, 1920 + 10 - 5, 2400 + 10 + 5}));
}

// A song of (tick, key, velocity) notes, each one tick long, in one format-0 track.
Bytes songAt(const std::vector<std::tuple<std::uint64_t, int, int>>& notes)
{
    std::vector<std::pair<std::uint64_t, Bytes>> events;
    for (const auto& [tick, key, velocity] : notes) {
        events.emplace_back(tick, hit(key, velocity));
        events.emplace_back(tick + 1, hit(key, 0));
    }
    return formatZeroSong(std::move(events), 480);
}

// The note-ons of the first track as (tick, key, velocity), in file order.
std::vector<std::tuple<std::uint64_t, int, int>> notesOf(const Bytes& file)
{
    std::vector<std::tuple<std::uint64_t, int, int>> notes;
    const Song song = readSong(file);
    for (const Read& e : song.tracks[0]) {
        if (noteOn(e)) {
            notes.emplace_back(e.tick, e.bytes[1], e.bytes[2]);
        }
    }
    return notes;
}

// A note held longer than 32 bits of ticks can count ends as far after its
// start as it did: lengths that large are kept apart from the others, which
// take 32 bits, and are looked up by their note.
TEST_F(Humanise, NotesHeldForBillionsOfTicksEndWhereTheyDid)
{
    // A million such notes take a second or two (a search of every long note
    // for each took minutes); under the sanitizers, a fifth as many.
    for (const int notes : {1, sanitizedBuild() ? 200'000 : 1'000'000}) {
        SCOPED_TRACE(std::to_string(notes) + " notes");
        const std::uint8_t keys[] = {36, 38, 42, 44, 46, 49, 51};
        Track drums;
        for (int i = 0; i < notes; ++i) {
            drums.at(i == 0 ? 0 : 1, hit(keys[static_cast<std::size_t>(i) % std::size(keys)], 100));
        }
        for (int i = 0; i < 34; ++i) {
            drums.at(1u << 27, {0xB9, 0x01, static_cast<std::uint8_t>(i)}); // the longest deltas a file has, but one
        }
        drums.at(100, {0x89, 36, 64});
        for (int i = 1; i < notes; ++i) {
            drums.at(0, {0x89, keys[static_cast<std::size_t>(i) % std::size(keys)], 64});
        }
        // Every off lies here; the last kick, which no kick follows, keeps all its length.
        const std::uint64_t offs = static_cast<std::uint64_t>(notes - 1) + 34 * (std::uint64_t{1} << 27) + 100;
        const std::uint64_t lastKick = static_cast<std::uint64_t>(notes - 1) / 7 * 7;
        ASSERT_GT(offs - lastKick, std::uint64_t{1} << 32);
        Smf smf;
        smf.tracks = {drums.end().bytes};
        const Bytes file = bytesOf(smf);
        writeFile(at("long.mid"), std::string(file.begin(), file.end()));
        const ProcessResult r = run({"--humanise", "long.mid", "-o", "out.mid", "--seed", "3", "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::uint64_t on = 0;
        std::uint64_t off = 0;
        const Song song = readSong(readBytes(at("out.mid")));
        ASSERT_EQ(song.tracks.size(), 1u);
        for (const Read& e : song.tracks[0]) {
            const bool kick = e.bytes.size() == 3 && e.bytes[1] == 36;
            on = kick && e.bytes[0] == 0x99 ? e.tick : on;
            off = kick && e.bytes[0] == 0x89 ? e.tick : off;
        }
        EXPECT_EQ(off - on, offs - lastKick);
    }
}

// Two strokes of one key a tick either side of the middle of two steps fall
// in different steps, each with a time of its own: however far the jitter
// throws them, the first played still sounds first. Told apart by velocity.
TEST_F(Humanise, AKeysStrokesKeepTheirOrderAcrossAStep)
{
    std::vector<std::tuple<std::uint64_t, int, int>> notes;
    for (std::uint64_t k = 0; k < 32; ++k) {
        notes.emplace_back(240 * k + 59, 42, 50);
        notes.emplace_back(240 * k + 61, 42, 100);
    }
    const Bytes file = songAt(notes);
    writeFile(at("song.mid"), std::string(file.begin(), file.end()));
    writeFile(at("loose.dat"), "0,0,0,0,0,30,60,0,0,0\n");
    for (const char* seed : {"1", "2", "3", "4"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        ASSERT_EQ(
            run({"--humanise", "song.mid", "-o", "out.mid", "--plain", "--preset", "loose.dat", "--seed", seed}).status,
            0);
        const auto out = notesOf(readBytes(at("out.mid")));
        ASSERT_EQ(out.size(), notes.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(std::get<2>(out[i]), std::get<2>(notes[i])) << "stroke " << i << " at " << std::get<0>(out[i]);
            if (i > 0) {
                EXPECT_GT(std::get<0>(out[i]), std::get<0>(out[i - 1])) << "stroke " << i;
            }
        }
    }
}

// A key no voice stands for (the tambourine) moves with its group as the
// group's voices do: a song of it is played at the very ticks a song of the
// closed hi-hat is, groove, drift and shift back onto the grid alike.
TEST_F(Humanise, AKeyWithoutAVoiceMovesAsItsGroupDoes)
{
    std::vector<std::string> outs;
    for (const int key : {54, 42}) {
        std::vector<std::tuple<std::uint64_t, int, int>> notes;
        for (std::uint64_t s = 0; s < 256; s += 2) {
            notes.emplace_back(s * 120, key, 80);
        }
        const Bytes file = songAt(notes);
        writeFile(at("song.mid"), std::string(file.begin(), file.end()));
        writeFile(at("take.groove"), readFile(TOKKA_SOURCE_DIR "/examples/take.groove").value_or(""));
        ASSERT_EQ(run({"--humanise", "song.mid", "-o", "out.mid", "--groove", "take.groove", "--seed", "4"}).status, 0);
        std::string ticks;
        for (const auto& n : notesOf(readBytes(at("out.mid")))) {
            ticks += std::to_string(std::get<0>(n)) + " ";
        }
        outs.push_back(ticks);
    }
    EXPECT_EQ(outs[0], outs[1]);
}

// Each file of a 4-mic song holds its own microphones: no group there is
// blended with another it shares a step with, so the kick keeps its own
// offset under a snare.
TEST_F(Humanise, AFourMicSongIsNotBlended)
{
    writeFile(at("fixed.dat"), "0,20,0,40,0,0,0,0,0,0\n");
    const Bytes file = songOf(480, {}, {{0, 36}, {0, 38}, {8, 36}, {8, 38}});
    writeFile(at("song.mid"), std::string(file.begin(), file.end()));
    ASSERT_EQ(run({"--humanise", "song.mid", "--4-mic", "k.mid", "s.mid", "r.mid", "--plain", "--preset", "fixed.dat"})
                  .status,
              0);
    EXPECT_EQ(onsOf(readSong(readBytes(at("k.mid"))).tracks.back(), 36), (std::vector<std::uint64_t>{20, 960 + 20}));
    EXPECT_EQ(onsOf(readSong(readBytes(at("s.mid"))).tracks.back(), 38), (std::vector<std::uint64_t>{40, 960 + 40}));
}

// --amount 0 keeps a song's drum notes where they are and as loud, in
// every feel; --swing moves each "&" and its sixteenths on the file's own
// division.
TEST_F(Humanise, AnAmountOfNothingKeepsASongAndSwingMovesItsAnds)
{
    writeFile(at("take.groove"), readFile(TOKKA_SOURCE_DIR "/examples/take.groove").value_or(""));
    writeFile(at("none.dat"), "0,0,0,0,0,0,0,0,0,0\n");
    for (const int division : {480, 960}) {
        SCOPED_TRACE("division " + std::to_string(division));
        std::vector<std::tuple<std::uint64_t, int, int>> notes;
        for (std::uint64_t s = 0; s < 64; ++s) {
            notes.emplace_back(s * static_cast<std::uint64_t>(division) / 4, 42, 60 + static_cast<int>(s % 5));
            if (s % 8 == 4) {
                notes.emplace_back(s * static_cast<std::uint64_t>(division) / 4, 38, 100);
            }
        }
        Bytes file = songAt(notes);
        file[12] = static_cast<std::uint8_t>(division >> 8);
        file[13] = static_cast<std::uint8_t>(division);
        writeFile(at("song.mid"), std::string(file.begin(), file.end()));
        for (const std::vector<std::string>& feel : {std::vector<std::string>{}, std::vector<std::string>{"--plain"},
                                                     std::vector<std::string>{"--groove", "take.groove"}}) {
            std::vector<std::string> args = {"--humanise", "song.mid", "-o", "out.mid", "--amount", "0", "--seed", "8"};
            args.insert(args.end(), feel.begin(), feel.end());
            ASSERT_EQ(run(args).status, 0);
            EXPECT_EQ(notesOf(readBytes(at("out.mid"))), notes);
        }
        ASSERT_EQ(run({"--humanise", "song.mid", "-o", "out.mid", "--plain", "--preset", "none.dat", "--swing", "66.7"})
                      .status,
                  0);
        const std::uint64_t moved[4] = {0, 40, 80, 40}; // at 480 a quarter
        std::vector<std::uint64_t> expected;
        for (std::uint64_t s = 0; s < 64; ++s) {
            expected.push_back(s * static_cast<std::uint64_t>(division) / 4 +
                               moved[s % 4] * static_cast<std::uint64_t>(division) / 480);
        }
        EXPECT_EQ(onsOfSong(readBytes(at("out.mid")), 42), expected);
    }
}

// A part already played (off the grid by a drummer's spread) is told so,
// with what to do about it; one on the grid, one at random ticks and one
// quantised first are not.
TEST_F(Humanise, APartPlayedAlreadyIsToldSo)
{
    std::mt19937 random(5);
    std::normal_distribution<double> drummer(0, 8); // ticks: 8.3 ms at 120 BPM
    std::uniform_int_distribution<std::uint64_t> anywhere(0, std::uint64_t{256} * 120);
    const auto songOfNotes = [&](int kind) {
        std::vector<std::tuple<std::uint64_t, int, int>> notes;
        for (std::uint64_t s = 4; s < 256; s += 2) {
            const auto off = kind == 1 ? std::llround(drummer(random)) : 0;
            notes.emplace_back(kind == 2 ? anywhere(random)
                                         : static_cast<std::uint64_t>(static_cast<long long>(s * 120) + off),
                               42, 80);
        }
        std::sort(notes.begin(), notes.end());
        return songAt(notes);
    };
    const std::string told = "its drums are played already, ";
    const struct {
        int kind; // 0 on the grid, 1 played, 2 at random ticks
        bool quantise;
        bool tells;
    } cases[] = {{0, false, false}, {1, false, true}, {2, false, false}, {1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.quantise ? ", --quantise" : ""));
        const Bytes file = songOfNotes(c.kind);
        writeFile(at("song.mid"), std::string(file.begin(), file.end()));
        std::vector<std::string> args = {"--humanise", "song.mid", "-o", "out.mid", "--seed", "1"};
        if (c.quantise) {
            args.emplace_back("--quantise");
        }
        const ProcessResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(told) != std::string::npos, c.tells) << r.err;
        if (c.tells) {
            EXPECT_NE(r.err.find(" ms off the grid as a drummer's are: --quantise puts them on it before the feel, or "
                                 "--amount 50 adds half as much\n"),
                      std::string::npos)
                << r.err;
        }
    }
}

// A meter of no beats is no meter: the bars stay 4/4.
TEST_F(Humanise, AMeterOfNoBeatsIsPassedOver)
{
    Track t;
    t.at(0, {0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08});
    for (int s = 0; s < 32; ++s) {
        t.at(s == 0 ? 0 : 119, hit(42, 80)).at(1, hit(42, 0));
    }
    Smf smf;
    smf.format = 0;
    smf.tracks = {t.end().bytes};
    const Bytes file = bytesOf(smf);
    writeFile(at("song.mid"), std::string(file.begin(), file.end()));
    ProcessSpec s;
    s.dir = dir;
    s.args = {"--to-pattern", "song.mid", "-q"};
    s.timeoutSeconds = 60;
    const ProcessResult r = runProcess(s);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t second = r.out.find("A bar 2\n");
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.begin() + static_cast<std::ptrdiff_t>(second), '\n'), 17)
        << "a heading and 16 steps before the second bar";
}

// "-" is standard input and standard output: a pipeline gets the song alone.
TEST_F(Humanise, AMinusIsStandardInputAndOutput)
{
    const Bytes original = songFile();
    const ProcessResult r = humaniseThroughPipes(original);
    ASSERT_EQ(r.status, 0) << r.err;
    writeFile(at("song.mid"), std::string(original.begin(), original.end()));
    ASSERT_EQ(run({"--humanise", "song.mid", "-o", "named.mid", "--seed", "5", "-q"}).status, 0);
    // A message that strayed into standard output would show here as a difference.
    EXPECT_BYTES(Bytes(r.out.begin(), r.out.end()), readBytes(at("named.mid")));
}

// A dense song is taken whole, through a pipe: 5,000,000 controller events in
// running status (more than a song's events were once capped at), with a
// drum note every 1,000. Every event that is not a drum note comes out
// where it was, in its order.
TEST_F(Humanise, ADenseSongIsTakenWhole)
{
    constexpr int kEvents = 5'000'000;
    // The first event states the status 0xB0 once; the events after it are three bytes each,
    // delta, controller and value, under running status.
    Bytes track = {0x00, 0xB0, 0x01, 0x00};
    track.reserve(3 * kEvents + 4096);
    for (int i = 1; i < kEvents; ++i) {
        // The deltas go 1, 0, 1, 0, so event i lies at tick (i + 1) / 2, rounded down: event 3 at
        // 1 + 0 + 1 = 2. The check below works out each tick from the count alone.
        const auto delta = static_cast<std::uint8_t>(i % 2);
        const auto value = static_cast<std::uint8_t>(i % 128);
        if (i % 1000 == 0) {
            // A note-on and its end on the same tick, the end under running status. The 0x99 has
            // replaced the running status, so the controller event after it must state 0xB0 again.
            track.insert(track.end(), {0x00, 0x99, 36, 100, 0x00, 36, 0x00, delta, 0xB0, 0x01, value});
        } else {
            track.insert(track.end(), {delta, 0x01, value});
        }
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    Smf smf;
    smf.format = 0;
    smf.tracks = {track};
    const ProcessResult r = humaniseThroughPipes(bytesOf(smf));
    ASSERT_EQ(r.status, 0) << r.err;
    const Song song = readSong(Bytes(r.out.begin(), r.out.end()));
    ASSERT_EQ(song.tracks.size(), 1u);
    std::int64_t kept = 0;
    std::int64_t notes = 0;
    // One flag for all the events, as an expectation on each could print millions of failures.
    bool inPlace = true;
    for (const Read& e : song.tracks[0]) {
        if (e.bytes[0] == 0xB0) {
            // The controller events' values and ticks count up together.
            inPlace = inPlace && e.bytes[2] == kept % 128 && e.tick == static_cast<std::uint64_t>((kept + 1) / 2);
            ++kept;
        }
        notes += noteOn(e) ? 1 : 0;
    }
    EXPECT_TRUE(inPlace);
    EXPECT_EQ(kept, kEvents);
    // The multiples of 1,000 from 1,000 to 4,999,000, which is 4,999 notes: event 0 is written
    // before the loop and brings none.
    EXPECT_EQ(notes, kEvents / 1000 - 1);
}

// Every refusal: exit 1 with a line naming the file, or 2 for an option the
// input cannot take; nothing written, no temporary file left.
TEST_F(Humanise, RefusalsWriteNothing)
{
    Track good;
    good.at(0, hit(36, 100)).end();
    Track piano;
    piano.at(0, hit(60, 100, 0)).end();
    Smf smf;
    smf.tracks = {good.bytes};
    Bytes smpte = bytesOf(smf);
    smpte[12] = 0xE7;
    smpte[13] = 0x28;
    Smf format2 = smf;
    format2.format = 2;
    const Bytes whole = bytesOf(smf);
    const Bytes cut(whole.begin(), whole.begin() + 25);
    // A note two of the longest deltas from the start: the 4-mic conductor
    // would have to end there after its one tempo at tick 0.
    Track far;
    far.at(0, tempo(500000)).at(0x0FFFFFFF, hit(36, 100)).at(0x0FFFFFFF, hit(36, 0)).end();
    // A note quantised 40 ticks earlier, the longest delta from the event after it.
    Track gap;
    gap.at(1000, hit(36, 100)).at(10, hit(36, 0)).at(0x0FFFFFFF - 10, {0xB9, 0x07, 0x64}).end();
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, Bytes>>{{"good.mid", bytesOf(smf)},
                                                    {"smpte.mid", smpte},
                                                    {"format2.mid", bytesOf(format2)},
                                                    {"cut.mid", cut},
                                                    {"piano.mid", bytesOf(Smf{1, 480, {piano.bytes}, {}})},
                                                    {"far.mid", bytesOf(Smf{0, 0x7FFF, {far.bytes}, {}})},
                                                    {"gap.mid", bytesOf(Smf{0, 480, {gap.bytes}, {}})}}) {
        writeFile(at(name), std::string(bytes.begin(), bytes.end()));
    }
    writeFile(at("p.txt"), "5,0,0,0,0,0,0,0,0,0,0,0\n");
    writeFile(at("bad.dat"), "1,2,3\n");
    writeFile(at("none.dat"), "0,0,0,0,0,0,0,0,0,0\n");
    writeFile(at("empty.mid"), "");
    // A sound file given by mistake: its header, then silence.
    writeFile(at("a.wav"), std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24) + std::string(100, '\0'));
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--humanise", "smpte.mid", "-o", "o.mid"}, 1, "tokka: smpte.mid: its time is in SMPTE frames"},
        {{"--humanise", "format2.mid", "-o", "o.mid"}, 1, "tokka: format2.mid: a format 2 file"},
        {{"--humanise", "cut.mid", "-o", "o.mid"}, 1, "tokka: cut.mid: byte 14: the chunk's length says"},
        {{"--humanise", "piano.mid", "-o", "o.mid"},
         1,
         "tokka: piano.mid: no drum notes on channel 10; it has notes on channel 1"},
        {{"--humanise", "none.mid", "-o", "o.mid"}, 1, "tokka: cannot open 'none.mid': No such file or directory"},
        {{"--humanise", "empty.mid", "-o", "o.mid"}, 1, "tokka: 'empty.mid' is empty: nothing to humanise"},
        {{"--humanise", "a.wav", "-o", "o.mid"}, 1, "tokka: a.wav: not a MIDI file or a text pattern\n"},
        {{"--learn-groove", "empty.mid"}, 1, "tokka: 'empty.mid' is empty\n"},
        {{"--humanise", "good.mid", "-o", "./good.mid"},
         1,
         "tokka: output './good.mid' is the file to humanise 'good.mid'; it is left untouched"},
        {{"--humanise", "good.mid", "--4-mic", "k.mid", "k.mid", "r.mid"},
         1,
         "tokka: output 'k.mid' is the same file as the output 'k.mid'"},
        {{"--humanise", "good.mid", "-o", "o.mid", "--tempo", "100"},
         2,
         "tokka: --tempo goes with a text pattern: the file's tempo map holds"},
        {{"--humanise", "p.txt", "-o", "o.mid", "--quantise"}, 2, "tokka: --quantise goes with a MIDI file"},
        {{"--humanise", "good.mid", "-o", "o.mid", "--preset", "jazz"},
         2,
         "tokka: --preset 'jazz' is neither studio, funk nor loose, and no preset file"},
        {{"--humanise", "good.mid", "-o", "o.mid", "--preset", "bad.dat"}, 1, "tokka: bad.dat: field 4: missing"},
        {{"--humanise", "good.mid", "-o", "none/o.mid"}, 1, "tokka: cannot write 'none/o.mid'"},
        {{"--humanise", "gap.mid", "-o", "o.mid", "--quantise", "--plain", "--preset", "none.dat"},
         1,
         "tokka: gap.mid: two events of a track would lie more than 268435455 ticks apart"},
        {{"--humanise", "far.mid", "--4-mic", "k.mid", "s.mid", "r.mid"},
         1,
         "tokka: far.mid: two events of a track would lie more than 268435455 ticks apart, more than a MIDI file "
         "can hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        for (const char* out : {"o.mid", "k.mid", "r.mid"}) {
            EXPECT_FALSE(std::filesystem::exists(at(out))) << out;
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            EXPECT_FALSE(isTemporaryName(entry.path().filename().string())) << entry.path();
        }
    }
}

} // namespace
} // namespace tokka
