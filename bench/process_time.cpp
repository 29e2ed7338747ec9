// Whole-process time of the largest 4-mic run against the same binary on an
// empty pattern, measured side by side in one run. Fails when the large run
// takes more than 1.5 times as long: the render must cost less than starting.
// The same pair in one-file mode is reported beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool writeText(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

struct Timing {
    double wall = 0; // seconds
    double user = 0; // CPU seconds in the process
    double sys = 0;  // CPU seconds in the kernel for it
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Runs the binary in dir with answers on standard input; wall < 0 on failure.
Timing timedRun(const std::string& binary, const std::string& dir, const std::string& answers)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, answers.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    Timing t;
    t.wall = -1;
    if (spawned != 0) {
        return t;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        t.wall = std::chrono::duration<double>(end - start).count();
        t.user = seconds(usage.ru_utime);
        t.sys = seconds(usage.ru_stime);
    }
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Summary {
    double wall;
    double user;
    double sys;
};

Summary summarise(const std::vector<Timing>& runs)
{
    std::vector<double> wall;
    Summary s{0, 0, 0};
    for (const Timing& t : runs) {
        wall.push_back(t.wall);
        s.user += t.user / static_cast<double>(runs.size());
        s.sys += t.sys / static_cast<double>(runs.size());
    }
    s.wall = median(wall);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: process_time TOKKA_BINARY WORK_DIR\n");
        return 2;
    }
    const std::string binary = argv[1];
    const std::string dir = argv[2];
    std::string big;
    for (int step = 0; step < 4096; ++step) {
        big += "9,9,9,9,9,9,9,9,9,9,9,9\n";
    }
    // The bound is on the 4-mic job; one file, a single pass, shows how much
    // of it one pass already takes.
    const struct {
        const char* name;
        const char* empty;
        const char* large;
    } jobs[] = {
        {"4-mic", "empty.txt 1 ek.mid es.mid eo.mid 0 1 255\n", "big.txt 1 k.mid s.mid o.mid 0 1 255\n"},
        {"one file", "empty.txt 0 e1.mid 0 1 255\n", "big.txt 0 one.mid 0 1 255\n"},
    };
    bool written = writeText(dir + "/big.txt", big) && writeText(dir + "/empty.txt", "") &&
                   writeText(dir + "/TOKKA1.DAT", "7,60,60,60,60,60,60,60,60,60\n");
    for (std::size_t j = 0; j < 2; ++j) {
        written = written && writeText(dir + "/empty" + std::to_string(j) + ".answers", jobs[j].empty) &&
                  writeText(dir + "/large" + std::to_string(j) + ".answers", jobs[j].large);
    }
    if (!written) {
        std::fprintf(stderr, "cannot write the work files in %s\n", dir.c_str());
        return 2;
    }
    constexpr int kRuns = 41;
    // Creating new files, and replacing the files of the previous run (the file
    // system may then start writing the old names' new data out at once).
    std::vector<Timing> runs[2][2][2]; // [job][replacing][large]
    for (int i = 0; i < kRuns; ++i) {
        for (int replacing = 0; replacing < 2; ++replacing) {
            if (replacing == 0) {
                for (const char* name : {"k.mid", "s.mid", "o.mid", "ek.mid", "es.mid", "eo.mid", "e1.mid", "one.mid"}) {
                    unlink((dir + "/" + name).c_str());
                }
            }
            // Alternate, so that every kind of run sees the same machine.
            for (std::size_t j = 0; j < 2; ++j) {
                for (int large = 0; large < 2; ++large) {
                    const std::string answers =
                        dir + (large ? "/large" : "/empty") + std::to_string(j) + ".answers";
                    const Timing t = timedRun(binary, dir, answers);
                    if (t.wall < 0) {
                        std::fprintf(stderr, "a run failed\n");
                        return 2;
                    }
                    runs[j][replacing][large].push_back(t);
                }
            }
        }
    }
    std::printf("median wall time of %d runs each (mean user + sys CPU):\n", kRuns);
    double ratio[2] = {0, 0};
    for (std::size_t j = 0; j < 2; ++j) {
        for (int replacing = 0; replacing < 2; ++replacing) {
            const Summary e = summarise(runs[j][replacing][0]);
            const Summary l = summarise(runs[j][replacing][1]);
            const char* mode = replacing ? "replacing files" : "new files";
            std::printf("%s, %s, empty pattern: %.3f ms (%.3f + %.3f)\n", jobs[j].name, mode, e.wall * 1000,
                        e.user * 1000, e.sys * 1000);
            std::printf("%s, %s, largest job:   %.3f ms (%.3f + %.3f)\n", jobs[j].name, mode, l.wall * 1000,
                        l.user * 1000, l.sys * 1000);
            if (j == 0) {
                ratio[replacing] = l.wall / e.wall;
                std::printf("%s, %s, ratio: %.2f (limit 1.50)\n", jobs[j].name, mode, ratio[replacing]);
            } else {
                std::printf("%s, %s, ratio: %.2f\n", jobs[j].name, mode, l.wall / e.wall);
            }
        }
    }
    return ratio[0] <= 1.5 && ratio[1] <= 1.5 ? 0 : 1;
}
