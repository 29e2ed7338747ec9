// Fuzz target: replacing files on the real disk. The input builds a scene in
// a fresh directory (absent names, files with their bytes and modes, hard
// links, symbolic links and chains of them, directories, fifos with a
// reader), names one to four outputs among them, repeats allowed, and
// picks one system call to fail. Whatever happens, every name holds its old
// bytes or its new ones, a hard link of a replaced file its old ones; where
// the replace reports failure nothing changed; and no temporary file is left.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "disk/replace.h"
#include "syscall_faults.h"

namespace {

void require(bool condition, const std::string& what)
{
    if (!condition) {
        std::fprintf(stderr, "replace invariant broken: %s\n", what.c_str());
        __builtin_trap();
    }
}

// Hands out the input's bytes, then zeros.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    unsigned next() { return at < size ? data[at++] : 0u; }
    std::string bytes(std::size_t count)
    {
        std::string s;
        while (count-- > 0) {
            s += static_cast<char>(next());
        }
        return s;
    }
};

enum class Kind { Absent, File, HardLink, SymLink, Directory, Fifo };

// A fifo's reader: takes whatever comes until told to stop.
struct FifoReader {
    std::string name;
    std::string got;
    std::atomic<bool> stop{false};
    std::thread thread;
};

void readFifo(FifoReader& r)
{
    // Opened for reading and writing, so that it neither waits for a writer
    // nor ends when one closes.
    const int fd = ::open(r.name.c_str(), O_RDWR | O_NONBLOCK);
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 2);
        if (ready > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                r.got.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
        }
        if (r.stop) {
            break;
        }
    }
    ::close(fd);
}

struct Snapshot {
    bool exists = false;
    bool regular = false;
    std::string bytes; // of a regular file, through links
    std::string link;  // of a symbolic link
};

std::string contentOf(const std::string& path)
{
    std::string s;
    // A file of mode 0200 is read with the permission it lacks for a moment,
    // so that a user who is not root checks it as root does.
    struct stat st {};
    const bool unreadable = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IRUSR) == 0 &&
                            ::access(path.c_str(), R_OK) != 0;
    if (unreadable) {
        ::chmod(path.c_str(), st.st_mode | S_IRUSR);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        s.append(buffer, static_cast<std::size_t>(n));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (unreadable) {
        ::chmod(path.c_str(), st.st_mode & 07777);
    }
    return s;
}

Snapshot snapshotOf(const std::string& path)
{
    Snapshot s;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return s;
    }
    s.exists = true;
    if (S_ISLNK(st.st_mode)) {
        char target[4096] = {};
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        s.link.assign(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        s.regular = true;
        s.bytes = contentOf(path);
    }
    return s;
}

constexpr int kErrors[] = {EIO, ENOSPC, EACCES, EPERM, EDQUOT, EFBIG, EROFS};

struct Scene {
    std::string dir;
    std::vector<std::string> names;
    std::vector<Kind> kinds;
    std::vector<std::unique_ptr<FifoReader>> fifos;
};

void build(Scene& scene, Input& in)
{
    const unsigned count = 1 + in.next() % 5;
    for (unsigned i = 0; i < count; ++i) {
        const std::string name = scene.dir + "/f" + std::to_string(i);
        const auto kind = static_cast<Kind>(in.next() % 6);
        const unsigned earlier = i == 0 ? 0 : in.next() % i;
        scene.names.push_back(name);
        scene.kinds.push_back(kind);
        switch (kind) {
        case Kind::Absent:
            break;
        case Kind::File: {
            const mode_t modes[] = {0644, 0600, 0444, 0664, 0200};
            const std::string bytes = in.bytes(in.next() % 48);
            FILE* f = std::fopen(name.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            ::chmod(name.c_str(), modes[in.next() % 5]);
            break;
        }
        case Kind::HardLink:
            if (i == 0 || ::link(scene.names[earlier].c_str(), name.c_str()) != 0) {
                std::fclose(std::fopen(name.c_str(), "wb"));
            }
            break;
        case Kind::SymLink:
            // To an earlier name, which may itself be a link, or to none.
            ::symlink(i == 0 ? "gone" : ("f" + std::to_string(earlier)).c_str(), name.c_str());
            break;
        case Kind::Directory:
            ::mkdir(name.c_str(), 0755);
            break;
        case Kind::Fifo: {
            ::mkfifo(name.c_str(), 0600);
            auto reader = std::make_unique<FifoReader>();
            reader->name = name;
            FifoReader& r = *reader;
            reader->thread = std::thread([&r] { readFifo(r); });
            scene.fifos.push_back(std::move(reader));
            break;
        }
        }
    }
}

bool isFifo(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The name a replace writes for a given one: symbolic links in its last
// part followed, as a place in its directory. A regular file is replaced
// by a rename, so other hard links of it are other names.
std::string fileKey(std::string name)
{
    for (int hop = 0; hop < 40; ++hop) {
        char target[4096] = {};
        const ssize_t n = ::readlink(name.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            break;
        }
        const std::string link(target, static_cast<std::size_t>(n));
        name = link[0] == '/' ? link : name.substr(0, name.rfind('/') + 1) + link;
    }
    std::error_code ignored;
    const std::size_t slash = name.rfind('/');
    return std::filesystem::weakly_canonical(name.substr(0, slash), ignored).string() + name.substr(slash);
}

// A temporary file of the replace's: a dot, an output's name and ".tokka".
bool isTemporaryName(const std::string& name)
{
    const std::string suffix = ".tokka";
    return name.size() > suffix.size() + 1 && name[0] == '.' &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    char pattern[] = "/tmp/tokka-replace-fuzz-XXXXXX";
    Scene scene;
    scene.dir = ::mkdtemp(pattern) != nullptr ? pattern : "";
    require(!scene.dir.empty(), "a directory for the scene");
    build(scene, in);

    std::vector<std::string> contents;
    std::vector<tokka::OutputFile> outputs;
    const unsigned outputCount = 1 + in.next() % 4;
    for (unsigned i = 0; i < outputCount; ++i) {
        const std::string& name = scene.names[in.next() % scene.names.size()];
        contents.push_back("MThd" + in.bytes(1 + in.next() % 64));
        outputs.push_back({name, nullptr, 0});
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        outputs[i].bytes = reinterpret_cast<const std::uint8_t*>(contents[i].data());
        outputs[i].count = contents[i].size();
    }
    const unsigned failAt = in.next();
    const int error = kErrors[in.next() % (sizeof kErrors / sizeof kErrors[0])];

    std::map<std::string, Snapshot> before;
    std::map<std::string, std::string> keyOf;
    for (const std::string& name : scene.names) {
        before[name] = snapshotOf(name);
        keyOf[name] = fileKey(name);
    }
    // The bytes each file ends with if the replace succeeds; one named twice is refused.
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        expected[fileKey(outputs[i].name)] = contents[i];
    }

    std::string failedName;
    std::string why;
    // The fuzzer times its runs with SIGALRM, which would end a replace the
    // way it ends the tool: ignored meanwhile, it keeps only its own handler.
    struct sigaction fuzzerAlarm {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGALRM, &ignore, &fuzzerAlarm);
    tokka::fuzz::armSyscallFault(failAt, error);
    tokka::ReplaceReport report;
    const bool ok = tokka::replaceOnDisk(outputs, report, failedName, why);
    tokka::fuzz::disarmSyscallFault();
    ::sigaction(SIGALRM, &fuzzerAlarm, nullptr);
    for (auto& reader : scene.fifos) {
        reader->stop = true;
        reader->thread.join();
    }

    for (const auto& entry : std::filesystem::directory_iterator(scene.dir)) {
        require(!isTemporaryName(entry.path().filename().string()), "a temporary file left");
    }
    for (const std::string& name : scene.names) {
        const Snapshot& old = before[name];
        if (isFifo(name) || (old.exists && !old.regular && old.link.empty())) {
            continue; // a fifo or directory: written through or refused, never replaced
        }
        const Snapshot now = snapshotOf(name);
        const auto written = expected.find(keyOf[name]);
        if (!ok || written == expected.end()) {
            require(now.exists == old.exists && now.regular == old.regular && now.bytes == old.bytes &&
                        now.link == old.link,
                    name + " changed by a replace that " + (ok ? "did not name it" : "failed: " + why));
        } else {
            require(now.regular && now.bytes == written->second, name + " does not hold its new bytes");
            require(now.link == old.link, name + ": a symbolic link must stay one");
        }
    }
    std::filesystem::remove_all(scene.dir);
    return 0;
}
