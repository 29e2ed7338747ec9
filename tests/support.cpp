// Shared test helpers.
#include "support.h"

#include "input/pattern_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tokka::test {

// Gives tests byte-level tools, a strict reader for the tool's MIDI output, in-memory files and a
// runner for real processes. readMidi walks the chunks with a bounded Cursor and gathers one
// MidiFile, which the invariant check, the note count and the listing then use. In-memory sources
// keep their bytes and position in state shared by their read callbacks. runProcess prepares
// arguments, environment, pipes and a temporary directory before it forks; startChild then sets up
// descriptors, limits and ids in a fixed order and executes the binary, while the parent feeds it,
// times it and collects the results.
Bytes contents(const ByteBuffer& buf) { return {dataOf(buf), dataOf(buf) + buf.size}; }

Bytes hexBytes(const std::string& hex)
{
    Bytes out;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte) {
        // Words are split at whitespace and cut to eight bits, so "4D54" without a space gives the
        // single byte 54. std::stoul throws when it can read no number from a word.
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return out;
}

std::string hexDump(const Bytes& bytes)
{
    std::string out;
    char buf[32];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The line break goes before each offset except the first, so no blank line opens the
        // dump. A 17th byte starts a second line headed "0010:".
        if (i % 16 == 0) {
            std::snprintf(buf, sizeof buf, "%s%04zx:", i == 0 ? "" : "\n", i);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
        out += buf;
    }
    return out + "\n(" + std::to_string(bytes.size()) + " bytes)\n";
}

bool readPattern(std::string_view text, std::string_view fileName, PatternTable& table, std::string& detail)
{
    PatternReader reader;
    startPattern(reader, table, fileName);
    // finishPattern runs only when the whole text was accepted, so detail keeps the message of the
    // first step that failed.
    const bool ok = feedPattern(reader, text) && finishPattern(reader);
    detail = reader.detail;
    return ok;
}

ByteSource memorySource(std::string bytes, std::size_t pieceSize)
{
    // The text and the position are shared pointers, so copies of the callback go on from the same
    // place and the bytes live as long as any copy does.
    auto text = std::make_shared<std::string>(std::move(bytes));
    auto at = std::make_shared<std::size_t>(0);
    ByteSource source;
    source.read = [text, at, pieceSize](std::uint8_t* into, std::size_t most, std::string&) -> long {
        // The smallest of the caller's room, the piece size and what is left. Ten bytes with
        // pieceSize 4 and a large buffer come out as 4, 4, 2 and then 0, which marks the end.
        const std::size_t n = std::min({most, pieceSize, text->size() - *at});
        std::copy(text->begin() + static_cast<std::ptrdiff_t>(*at),
                  text->begin() + static_cast<std::ptrdiff_t>(*at + n), into);
        *at += n;
        return static_cast<long>(n);
    };
    return source;
}

// The callbacks for opening and replacing hold a pointer to this object, so it must outlive the
// returned FileAccess and stay where it is. They read files, unwritable and pieceSize at the time
// of the call, so a test may change them afterwards.
FileAccess MemoryFiles::access()
{
    FileAccess a;
    a.open = [this](const std::string& name, ByteSource& source, std::string& why) {
        // Recorded before the lookup, so an attempt to open a missing name shows in readOrder too.
        readOrder.push_back(name);
        auto it = files.find(name);
        if (it == files.end()) {
            why = "No such file or directory";
            return ReadEnd::CannotOpen;
        }
        // As it was when opened, handed out pieceSize bytes at a time at most.
        auto text = std::make_shared<std::string>(it->second);
        auto at = std::make_shared<std::size_t>(0);
        source.read = [this, text, at](std::uint8_t* into, std::size_t most, std::string&) -> long {
            const std::size_t n = std::min({most, pieceSize, text->size() - *at});
            std::copy(text->begin() + static_cast<std::ptrdiff_t>(*at),
                      text->begin() + static_cast<std::ptrdiff_t>(*at + n), into);
            *at += n;
            bytesRead += n;
            return static_cast<long>(n);
        };
        return ReadEnd::Done;
    };
    a.replaceFiles = [this](const std::vector<OutputFile>& outputs, ReplaceReport&, std::string& failedName,
                            std::string& why) {
        // Every name is checked before anything is stored, so one unwritable output leaves the
        // whole set as it was and writeOrder without new entries.
        for (const OutputFile& f : outputs) {
            if (unwritable.count(f.name) != 0) {
                failedName = f.name;
                why = "Permission denied";
                return false;
            }
        }
        for (const OutputFile& f : outputs) {
            files[f.name] = std::string(f.bytes, f.bytes + f.count);
            writeOrder.push_back(f.name);
        }
        return true;
    };
    a.sameFile = [](const std::string& x, const std::string& y) { return x == y; };
    return a;
}

// A missing name and an empty file both give no bytes; a test that must tell them apart looks in
// files.
Bytes MemoryFiles::bytesOf(const std::string& name) const
{
    auto it = files.find(name);
    if (it == files.end()) {
        return {};
    }
    return {it->second.begin(), it->second.end()};
}

namespace {

// A window on the bytes from pos up to, but not including, end. pos counts from the start of the
// file even inside a track, so positions in error messages are file offsets. The bytes are held by
// reference and must outlive the cursor.
struct Cursor {
    const Bytes& b;
    std::size_t pos;
    std::size_t end;
    bool has(std::size_t n) const { return pos + n <= end; }
};

// Big-endian, as chunk lengths are stored. When fewer than four bytes are left, neither v nor the
// position changes.
bool readU32(Cursor& c, std::uint32_t& v)
{
    if (!c.has(4)) {
        return false;
    }
    v = (std::uint32_t{c.b[c.pos]} << 24) | (std::uint32_t{c.b[c.pos + 1]} << 16) |
        (std::uint32_t{c.b[c.pos + 2]} << 8) | c.b[c.pos + 3];
    c.pos += 4;
    return true;
}

// Seven bits per byte, highest group first, with the top bit set on every byte but the last: 83 60
// gives (3 << 7) | 0x60 = 480. Four bytes hold at most 0x0FFFFFFF. On failure the position stays
// after the bytes already taken.
bool readVarLen(Cursor& c, std::uint32_t& v)
{
    v = 0;
    for (int i = 0; i < 4; ++i) {
        if (!c.has(1)) {
            return false;
        }
        const std::uint8_t byte = c.b[c.pos++];
        v = (v << 7) | (byte & 0x7Fu);
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false; // more than four bytes
}

// Reads one track body; returns false with error on any malformed event.
bool readTrack(Cursor& c, MidiFile& midi, bool drum, std::string& error)
{
    // Deltas add up here, so each stored event carries its tick from the start of the track.
    std::uint32_t tick = 0;
    while (c.pos < c.end) {
        std::uint32_t delta = 0;
        if (!readVarLen(c, delta)) {
            error = "bad delta at " + std::to_string(c.pos);
            return false;
        }
        tick += delta;
        if (!c.has(1)) {
            error = "track ends after a delta";
            return false;
        }
        const std::uint8_t status = c.b[c.pos++];
        if (status == 0xFF) {
            if (!c.has(1)) {
                error = "truncated meta event";
                return false;
            }
            const std::uint8_t type = c.b[c.pos++];
            std::uint32_t len = 0;
            // The length is checked against the track's end before the payload is read or skipped,
            // which keeps the tempo read and the jump below inside the window.
            if (!readVarLen(c, len) || !c.has(len)) {
                error = "bad meta length";
                return false;
            }
            // Three big-endian bytes: 07 A1 20 gives 500000. A later tempo event replaces an
            // earlier one.
            if (type == 0x51 && len == 3) {
                midi.tempo = (std::uint32_t{c.b[c.pos]} << 16) | (std::uint32_t{c.b[c.pos + 1]} << 8) | c.b[c.pos + 2];
            }
            c.pos += len;
            if (type == 0x2F) {
                // End of track must be the last event of the chunk. Bytes after it mean that the
                // chunk length and the events disagree.
                if (c.pos != c.end) {
                    error = "bytes after end of track";
                    return false;
                }
                if (drum) {
                    midi.drumEndTick = tick;
                }
                return true;
            }
            continue;
        }
        // Every event must bring its own status byte. The position has already moved past the
        // byte, hence the minus one in the message.
        if ((status & 0x80) == 0) {
            error = "running status or stray data byte at " + std::to_string(c.pos - 1);
            return false;
        }
        // Beyond meta events, just note-on and note-off pass, on any channel; controllers, program
        // changes and system exclusive are refused in both tracks. The channel is left to
        // checkTrackInvariants.
        if ((status & 0xF0) != 0x90 && (status & 0xF0) != 0x80) {
            error = "unexpected status " + std::to_string(status);
            return false;
        }
        // The count is tested first, so the two reads that follow stay inside the track. Data
        // bytes are below 0x80; a set top bit means that a status byte stands where data belongs.
        if (!c.has(2) || (c.b[c.pos] & 0x80) != 0 || (c.b[c.pos + 1] & 0x80) != 0) {
            error = "bad note data at " + std::to_string(c.pos);
            return false;
        }
        if (drum) {
            midi.drumEvents.push_back({tick, status, c.b[c.pos], c.b[c.pos + 1]});
        }
        c.pos += 2;
    }
    error = "track without end of track";
    return false;
}

} // namespace

std::optional<MidiFile> readMidi(const Bytes& bytes, std::string& error)
{
    MidiFile midi;
    Cursor c{bytes, 0, bytes.size()};
    std::uint32_t len = 0;
    // Fourteen bytes cover the tag, the length and three 16-bit fields, so the fixed offsets below
    // are in range and the result of readU32 needs no test.
    if (!c.has(14) || std::string(bytes.begin(), bytes.begin() + 4) != "MThd") {
        error = "no MThd";
        return std::nullopt;
    }
    c.pos = 4;
    readU32(c, len);
    if (len != 6) {
        error = "header length " + std::to_string(len);
        return std::nullopt;
    }
    midi.format = (bytes[8] << 8) | bytes[9];
    midi.trackCount = (bytes[10] << 8) | bytes[11];
    midi.division = (bytes[12] << 8) | bytes[13];
    c.pos = 14;
    for (int track = 0; track < midi.trackCount; ++track) {
        if (!c.has(8) || std::string(bytes.begin() + static_cast<long>(c.pos),
                                     bytes.begin() + static_cast<long>(c.pos) + 4) != "MTrk") {
            error = "no MTrk for track " + std::to_string(track);
            return std::nullopt;
        }
        c.pos += 4;
        readU32(c, len);
        if (!c.has(len)) {
            error = "track " + std::to_string(track) + " length " + std::to_string(len) + " runs past the file";
            return std::nullopt;
        }
        // The track gets a window of its own, so an event that overruns its chunk is an error and
        // cannot eat into the next one. The outer cursor then moves by the declared length.
        Cursor body{bytes, c.pos, c.pos + len};
        // Index 1, the second track, is the one whose events and end tick are kept; the others are
        // checked just as strictly but add at most a tempo.
        if (!readTrack(body, midi, track == 1, error)) {
            error = "track " + std::to_string(track) + ": " + error;
            return std::nullopt;
        }
        c.pos += len;
    }
    if (c.pos != bytes.size()) {
        error = "bytes after the last track";
        return std::nullopt;
    }
    return midi;
}

// Offset 49 follows from a fixed layout: 14 bytes of file header, 8 of the first track's header,
// 23 of its body and 4 for the second "MTrk". at() throws std::out_of_range on a shorter file.
std::uint32_t drumTrackLengthField(const Bytes& bytes)
{
    return (std::uint32_t{bytes.at(49)} << 24) | (std::uint32_t{bytes.at(50)} << 16) |
           (std::uint32_t{bytes.at(51)} << 8) | bytes.at(52);
}

bool checkTrackInvariants(const Bytes& bytes, std::string& error)
{
    const auto midi = readMidi(bytes, error);
    if (!midi) {
        return false;
    }
    if (midi->format != 1 || midi->trackCount != 2 || midi->division != 480) {
        error = "not format 1 with two tracks at 480 ticks";
        return false;
    }
    const std::uint32_t length = drumTrackLengthField(bytes);
    // The drum track is the last chunk and its body starts at offset 53, so its length must be
    // whatever the file holds from there.
    if (length != bytes.size() - 53) {
        error =
            "drum track length " + std::to_string(length) + " for a file of " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    // A note-on for note 36 with velocity 0, then a delta of 0x78 = 120 ticks, then end of track.
    // The delta before the note-on is not part of the comparison.
    const Bytes trailer = {0x99, 0x24, 0x00, 0x78, 0xFF, 0x2F, 0x00};
    if (!std::equal(trailer.begin(), trailer.end(), bytes.end() - 7)) {
        error = "the file does not end with the trailer";
        return false;
    }
    for (const MidiEvent& e : midi->drumEvents) {
        // The reader lets through note-offs and other channels; this demands note-on on channel 10
        // exactly, so 0x89 fails as well.
        if (e.status != 0x99) {
            error = "a drum event not on channel 10";
            return false;
        }
    }
    return true;
}

// mkdtemp writes the chosen name over the X characters, so the template has to be a writable
// string. An empty result means that no directory was made.
std::string makeTempDir()
{
    std::string templ = "/tmp/tokka-test-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        return "";
    }
    return templ;
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary);
    f << content;
}

std::optional<std::string> readFile(const std::string& path)
{
    // Binary mode keeps every byte as it is. nullopt means that the file could not be opened,
    // while an empty file gives an empty string.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return std::nullopt;
    }
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

Bytes readBytes(const std::string& path)
{
    const auto text = readFile(path);
    return text ? Bytes(text->begin(), text->end()) : Bytes{};
}

TempDir::TempDir() : path(makeTempDir()) {}

TempDir::~TempDir()
{
    // With an error_code, remove_all reports a failed removal there and does not throw, which
    // matters in a destructor that may run while a failed test unwinds.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::size_t soundingNoteOns(const MidiFile& midi)
{
    std::size_t count = 0;
    for (const MidiEvent& e : midi.drumEvents) {
        // A note-on with velocity 0 counts as a release in MIDI, so the silent event in the
        // trailer is left out.
        count += e.status == 0x99 && e.data2 != 0 ? 1 : 0;
    }
    return count;
}

// TOKKA_TEST_BINARY runs the tests against another build of the tool, to
// see that a new test fails where the behaviour it checks is missing.
const char* dynamicBinary()
{
    // A variable set to the empty string counts as unset, so the path compiled in is used.
    const char* other = std::getenv("TOKKA_TEST_DYNAMIC_BINARY");
    return other != nullptr && *other != '\0' ? other : TOKKA_DYNAMIC_BINARY;
}

const char* builtBinary()
{
    const char* other = std::getenv("TOKKA_TEST_BINARY");
    return other != nullptr && *other != '\0' ? other : TOKKA_BINARY;
}

bool sanitizedBuild()
{
#ifdef TOKKA_SANITIZED_BUILD
    return true;
#else
    return false;
#endif
}

void boundMemory(ProcessSpec& spec, std::size_t bytes)
{
    if (sanitizedBuild()) {
        spec.env.emplace_back("ASAN_OPTIONS=hard_rss_limit_mb=512");
    } else {
        spec.memoryLimit = bytes;
    }
}

namespace {

// Puts the file on exactly the descriptor asked for. open returns the lowest free number, so it
// may already be fd; closing it then would undo the work. A failure leaves with _exit, which skips
// the exit handlers and buffered output copied from the parent.
void redirect(int fd, const char* path, int flags)
{
    const int opened = ::open(path, flags, 0644);
    if (opened < 0) {
        _exit(126);
    }
    if (opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

// In the child, before exec: only calls that are safe after fork.
[[noreturn]] void startChild(const ProcessSpec& spec, const std::string& io, int pipeRead, int pipeWrite, int brokenOut,
                             int stdinRead, char* const* argv, char* const* envp)
{
    // Comes first, so relative paths for input, output and the binary itself are taken from
    // spec.dir.
    if (::chdir(spec.dir.c_str()) != 0) {
        _exit(126);
    }
    redirect(0, spec.stdinPath.empty() ? (io + "/stdin").c_str() : spec.stdinPath.c_str(), O_RDONLY);
    if (stdinRead >= 0) {
        ::dup2(stdinRead, 0);
        ::close(stdinRead);
    }
    redirect(1, spec.stdoutPath.empty() ? (io + "/stdout").c_str() : spec.stdoutPath.c_str(),
             O_WRONLY | O_CREAT | (spec.stdoutAppends ? O_APPEND : O_TRUNC));
    redirect(2, (io + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    // Descriptor 2 becomes a copy of 1 as it stands here, with one shared file position, so the
    // two streams interleave in the order written. The separate error file stays empty. This
    // happens before a pipe may take over descriptor 1.
    if (spec.errToOut) {
        ::dup2(1, 2);
    }
    if (brokenOut >= 0) {
        ::dup2(brokenOut, spec.pipeOnFd3 ? 3 : 1);
        ::close(brokenOut);
        if (spec.pipeOnFd3) {
            redirect(1, "/dev/null", O_WRONLY);
        }
    }
    // The child has to drop its own copy of the writing end, or it would never see the end of the
    // text on descriptor 3. A reading end that already is 3 stays untouched.
    if (pipeRead >= 0) {
        ::close(pipeWrite);
        if (pipeRead != 3) {
            ::dup2(pipeRead, 3);
            ::close(pipeRead);
        }
    }
    // Closing waits until the redirections are done, since a later open would take the lowest free
    // number and fill the gap again.
    if (spec.closeStdin) {
        ::close(0);
    }
    if (spec.closeStdout) {
        ::close(1);
    }
    if (spec.closeStderr) {
        ::close(2);
    }
    // Soft and hard limit are equal and survive execve, so the binary starts with them. The file
    // size limit also covers output captured in a file.
    if (spec.memoryLimit != 0) {
        const rlimit limit{spec.memoryLimit, spec.memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    if (spec.fileSizeLimit != 0) {
        const rlimit limit{spec.fileSizeLimit, spec.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The group changes before the user, because a process that has given up root may no longer
    // change its groups. setgroups also drops the supplementary groups inherited from the test.
    // The output files are already open by now, so the new user needs no access to the temporary
    // directory.
    if (spec.gid >= 0) {
        const auto group = static_cast<gid_t>(spec.gid);
        if (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0) {
            _exit(126);
        }
    }
    if (spec.uid >= 0) {
        const auto user = static_cast<uid_t>(spec.uid);
        if (::setresuid(user, user, user) != 0) {
            _exit(126);
        }
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv, envp);
    // Reached only when execve fails. 127 thus stands for a binary that could not be started, 126
    // for a setup step that failed before it.
    _exit(127);
}

} // namespace

bool waitForText(const std::string& file, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (readFile(file).value_or("").find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

ProcessResult runProcess(const ProcessSpec& spec)
{
    const TempDir io;
    writeFile(io.path + "/stdin", spec.input);
    // Everything the child needs is built before the fork.
    // The process's settings replace the environment's own of the same name; a later one wins.
    std::map<std::string, std::string> settings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        settings[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : spec.env) {
        settings[entry.substr(0, entry.find('='))] = entry;
    }
    std::vector<std::string> envStrings;
    for (auto& [name, entry] : settings) {
        envStrings.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string binary = !spec.binary.empty() ? spec.binary : spec.preloadable ? dynamicBinary() : builtBinary();
    std::vector<std::string> args = spec.args;
    std::vector<char*> argv{binary.data()};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (spec.fd3 && ::pipe(fds) != 0) {
        return {};
    }
    // Standard output a pipe: one whose reader has gone, or one read here.
    int broken[2] = {-1, -1};
    if ((spec.stdoutReaderGone || spec.stdoutPipe) && ::pipe2(broken, O_CLOEXEC) != 0) {
        return {};
    }
    if (spec.stdoutReaderGone) {
        ::close(broken[0]);
        broken[0] = -1;
    }
    // Standard input a pipe whose writer this process holds until the run ends.
    int held[2] = {-1, -1};
    if (spec.stdinStaysOpen && ::pipe2(held, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        startChild(spec, io.path, fds[0], fds[1], broken[1], held[0] >= 0 ? ::dup(held[0]) : -1, argv.data(),
                   envp.data());
    }
    if (broken[1] >= 0) {
        ::close(broken[1]);
    }
    if (held[0] >= 0) {
        ::close(held[0]);
        const ssize_t put = ::write(held[1], spec.input.data(), spec.input.size());
        static_cast<void>(put); // answers fit a pipe; a short write shows as a failed run
    }
    ProcessResult result;
    if (pid < 0) {
        return result;
    }
    std::string piped;
    std::thread pipeReader;
    if (broken[0] >= 0) {
        pipeReader = std::thread([fd = broken[0], &piped] {
            char buffer[65536];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                piped.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
    }
    if (spec.fd3) {
        ::close(fds[0]);
        // The reader may stop early; a write it no longer takes must not end the test.
        void (*const previous)(int) = ::signal(SIGPIPE, SIG_IGN);
        auto put = [fd = fds[1]](const std::string& text) {
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
                if (n <= 0) {
                    return false;
                }
                done += static_cast<std::size_t>(n);
            }
            return true;
        };
        const StreamedText& text = *spec.fd3;
        // Written in blocks of many repeats, so that the pipe is fed quickly.
        std::string block;
        const std::size_t perBlock = text.repeat.empty() ? 0 : std::max<std::size_t>(1, 65536 / text.repeat.size());
        for (std::size_t i = 0; i < perBlock; ++i) {
            block += text.repeat;
        }
        bool open = put(text.head);
        for (std::size_t done = 0; open && done < text.times; done += perBlock) {
            open =
                put(done + perBlock <= text.times ? block : block.substr(0, (text.times - done) * text.repeat.size()));
        }
        if (open) {
            put(text.tail);
        }
        ::close(fds[1]);
        ::signal(SIGPIPE, previous);
    }
    if (spec.whileRunningErr) {
        spec.whileRunningErr(pid, io.path + "/stderr");
    }
    if (spec.whileRunning) {
        spec.whileRunning(pid);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(spec.timeoutSeconds);
    int raw = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid, &raw, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            ::wait4(pid, &raw, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (held[1] >= 0) {
        ::close(held[1]);
    }
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    result.maxRssKb = usage.ru_maxrss;
    if (pipeReader.joinable()) {
        pipeReader.join();
    }
    result.out = spec.stdoutPipe ? piped : spec.stdoutPath.empty() ? readFile(io.path + "/stdout").value_or("") : "";
    result.err = readFile(io.path + "/stderr").value_or("");
    return result;
}

bool isTemporaryName(const std::string& name)
{
    const std::string suffix = ".tokka";
    // The name needs at least one character between the dot and the suffix: ".x.tokka" passes,
    // "..tokka" does not.
    return name.size() > suffix.size() + 1 && name[0] == '.' &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

RunResult runBinary(const std::string& dir, const std::string& input, const std::vector<std::string>& args)
{
    ProcessSpec spec;
    spec.dir = dir;
    spec.input = input;
    spec.args = args;
    const ProcessResult p = runProcess(spec);
    // Signal and timeout are dropped here; a killed run shows just as status -1.
    return {p.out, p.err, p.status};
}

} // namespace tokka::test

namespace tokka::test {

std::string listingOf(const MidiFile& midi)
{
    std::string s = "format " + std::to_string(midi.format) + "\ntracks " + std::to_string(midi.trackCount) +
                    "\ndivision " + std::to_string(midi.division) + "\ntempo " + std::to_string(midi.tempo) +
                    "\ndrum-end " + std::to_string(midi.drumEndTick) + "\n";
    for (const MidiEvent& e : midi.drumEvents) {
        // One line holds tick, note and velocity. The status is left out, so a note-on and a
        // note-off with the same data look alike.
        s += std::to_string(e.tick) + " " + std::to_string(e.data1) + " " + std::to_string(e.data2) + "\n";
    }
    return s;
}

namespace {

// The first Python that has mido: Debian's python3-mido installs for /usr/bin/python3.
const std::string& pythonWithMido()
{
    // Probed on the first call and kept for the whole test run, also when nothing was found, which
    // the empty string stands for.
    static const std::string found = [] {
        for (const char* python : {"/usr/bin/python3", "python3"}) {
            const std::string probe = std::string(python) + " -c 'import mido' >/dev/null 2>&1";
            if (std::system(probe.c_str()) == 0) {
                return std::string(python);
            }
        }
        return std::string();
    }();
    return found;
}

} // namespace

RealReader realReaderListing(const std::string& path, std::string& listing, std::string& why)
{
    const std::string& python = pythonWithMido();
    if (python.empty()) {
        why = "no Python with mido (Debian: python3-mido) on this machine";
        return RealReader::Missing;
    }
    const TempDir temp;
    const std::string& io = temp.path;
    // The shell sees the path in single quotes, so spaces are fine but the path must not contain a
    // single quote.
    const std::string command =
        python + " '" TOKKA_SOURCE_DIR "/tests/mido_listing.py' '" + path + "' > '" + io + "/out' 2> '" + io + "/err'";
    const int raw = std::system(command.c_str());
    listing = readFile(io + "/out").value_or("");
    why = readFile(io + "/err").value_or("");
    // Agrees says only that the script ended with 0. Comparing the listing with listingOf is up to
    // the caller.
    return raw == 0 ? RealReader::Agrees : RealReader::Failed;
}

} // namespace tokka::test
