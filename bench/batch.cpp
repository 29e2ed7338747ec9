// Batch renders into one folder, side by side with the I/O floor
// (bench/floor.c): a single run in a folder of 100,000 files against one in
// a folder of 10, on tmpfs and on the disk the build is on, and 15 runs at a
// time rendering into one folder, in files a second. Reports ratios, so the
// figures hold on any machine that runs both alike.
//
// usage: batch TOKKA_BINARY FLOOR_BINARY [ROUNDS]
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "spawn.h"

namespace {

double seconds(const std::chrono::steady_clock::time_point& from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string makeDir(const std::string& base)
{
    std::string dir = base + "/tokka-batch-XXXXXX";
    return mkdtemp(dir.data()) != nullptr ? dir : std::string();
}

void removeAll(const std::string& dir) { std::system(("rm -rf '" + dir + "'").c_str()); }

// The job of one run: a rock groove of 64 bars, preset 4, one file.
constexpr const char* kValues = " 0 4 4 31 26 30 24 33 19 0 0 0 120\n";

struct Programs {
    std::string tokka;
    std::string floorBinary;
    std::string floorSize; // of tokka's file for the job
};

// A run in a folder of `entries` files against one in a folder of 10, median
// wall time of each, interleaved; returns the ratio big / small.
double folderRatio(const Programs& p, const std::string& base, int entries, int rounds, const std::string& pattern)
{
    const std::string small = makeDir(base);
    const std::string big = makeDir(base);
    for (const std::string& dir : {small, big}) {
        writeText(dir + "/p.txt", pattern);
        writeText(dir + "/answers", std::string("p.txt 0 out.mid") + kValues);
    }
    for (int i = 0; i < std::max(entries, 10); ++i) {
        const std::string name = "/take-" + std::to_string(i) + ".mid";
        if (i < 10) {
            writeText(small + name, "x");
        }
        writeText(big + name, "x");
    }
    std::vector<double> t[2];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const std::string& dir = (k + round) % 2 == 0 ? small : big;
            const auto from = std::chrono::steady_clock::now();
            if (!runIn({p.tokka, "-q"}, dir, dir + "/answers")) {
                std::fprintf(stderr, "a run in %s failed\n", dir.c_str());
            }
            t[dir == big ? 1 : 0].push_back(seconds(from));
        }
    }
    removeAll(small);
    removeAll(big);
    return median(t[1]) / median(t[0]);
}

// Files a second of `workers` runs at a time, each writing files of its own
// into one folder, for `perWorker` files each.
double filesPerSecond(const std::vector<std::string>& program, bool tokka, const std::string& base, int workers,
                      int perWorker, const std::string& pattern)
{
    const std::string dir = makeDir(base);
    writeText(dir + "/p.txt", pattern);
    for (int w = 0; w < workers; ++w) {
        for (int i = 0; i < perWorker; ++i) {
            const std::string out = "w" + std::to_string(w) + "-" + std::to_string(i) + ".mid";
            writeText(dir + "/" + out + ".answers", "p.txt 0 " + out + (tokka ? kValues : std::string(kValues)));
        }
    }
    std::atomic<int> failed{0};
    const auto from = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWorker; ++i) {
                const std::string out = "w" + std::to_string(w) + "-" + std::to_string(i) + ".mid";
                failed += runIn(program, dir, dir + "/" + out + ".answers") ? 0 : 1;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const double took = seconds(from);
    removeAll(dir);
    if (failed > 0) {
        std::fprintf(stderr, "%d runs failed\n", failed.load());
    }
    return workers * perWorker / took;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: batch TOKKA_BINARY FLOOR_BINARY [ROUNDS]\n");
        return 2;
    }
    char* tokka = realpath(argv[1], nullptr);
    char* floorBinary = realpath(argv[2], nullptr);
    if (tokka == nullptr || floorBinary == nullptr) {
        std::fprintf(stderr, "no such program\n");
        return 2;
    }
    const int rounds = argc == 4 ? std::max(5, std::atoi(argv[3])) : 31;
    std::string pattern;
    for (int step = 0; step < 64 * 16; ++step) {
        pattern += step % 4 == 0   ? "5,0,0,4,0,0,0,0,0,0,0,0\n"
                   : step % 8 == 4 ? "0,7,0,4,0,0,0,0,0,0,0,0\n"
                                   : "0,0,0,4,0,0,0,0,0,0,0,0\n";
    }
    // The size of tokka's file for the job, which the floor writes.
    const std::string probe = makeDir("/tmp");
    writeText(probe + "/p.txt", pattern);
    writeText(probe + "/answers", std::string("p.txt 0 out.mid") + kValues);
    struct stat st {};
    if (!runIn({tokka, "-q"}, probe, probe + "/answers") || stat((probe + "/out.mid").c_str(), &st) != 0) {
        std::fprintf(stderr, "tokka cannot run the job\n");
        return 2;
    }
    removeAll(probe);
    const Programs p{tokka, floorBinary, std::to_string(st.st_size)};
    std::free(tokka);
    std::free(floorBinary);

    const std::string here = getcwd(nullptr, 0);
    const struct {
        const char* name;
        std::string base;
    } places[] = {{"tmpfs", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"}, {"the build's disk", here}};
    for (const auto& place : places) {
        std::printf("a run beside 100,000 files against one beside 10, %s: %.2f (bound 1.2)\n", place.name,
                    folderRatio(p, place.base, 100000, rounds, pattern));
    }
    const double t = filesPerSecond({p.tokka, "-q"}, true, places[0].base, 15, 20, pattern);
    const double f = filesPerSecond({p.floorBinary, p.floorSize}, false, places[0].base, 15, 20, pattern);
    std::printf("15 runs at a time into one folder on tmpfs: tokka %.0f files/s, floor %.0f, tokka / floor %.2f "
                "(bound 0.6)\n",
                t, f, t / f);
    return 0;
}
