// Whole-process cost of tokka against the I/O floor (bench/floor.c), measured
// side by side in one run: tokka on an empty pattern and on the largest job,
// and the floor on the same two jobs, interleaved round by round, creating new
// files and replacing the previous round's. Reports medians only; the figures
// are ratios, so they hold on any machine that runs all four alike.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "spawn.h"

namespace {

// Wall seconds of one run with answers on standard input; < 0 if it failed.
double timedRun(const std::vector<std::string>& args, const std::string& dir, const std::string& answers)
{
    const auto start = std::chrono::steady_clock::now();
    const bool ok = runIn(args, dir, answers);
    const auto end = std::chrono::steady_clock::now();
    return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string fileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? std::to_string(st.st_size) : std::string();
}

// A scratch directory on tmpfs when there is one, so that a flush costs
// nothing and the figures measure the programs, not the disk.
std::string scratchDir()
{
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = base + "/tokka-time-XXXXXX";
    return mkdtemp(dir.data()) != nullptr ? dir : std::string();
}

enum Program { kTokkaEmpty, kTokkaLarge, kFloorEmpty, kFloorLarge, kPrograms };

} // namespace

int main(int argc, char** argv)
{
    // Arguments after "--" go to tokka: a figure for --natural, say.
    std::vector<std::string> tokkaArgs;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            tokkaArgs.assign(argv + i + 1, argv + argc);
            argc = i;
            break;
        }
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: process_time TOKKA_BINARY FLOOR_BINARY [ROUNDS] [-- TOKKA_ARGUMENTS]\n");
        return 2;
    }
    // The programs run in the scratch directory.
    char* tokkaPath = realpath(argv[1], nullptr);
    char* floorPath = realpath(argv[2], nullptr);
    if (tokkaPath == nullptr || floorPath == nullptr) {
        std::fprintf(stderr, "no such program: %s\n", tokkaPath == nullptr ? argv[1] : argv[2]);
        return 2;
    }
    const std::string tokka = tokkaPath;
    const std::string floorBinary = floorPath;
    std::free(tokkaPath);
    std::free(floorPath);
    const int rounds = argc == 4 ? std::max(25, std::atoi(argv[3])) : 41;
    const std::string dir = scratchDir();
    if (dir.empty()) {
        std::fprintf(stderr, "cannot make a scratch directory\n");
        return 2;
    }
    std::string big;
    for (int step = 0; step < 4096; ++step) {
        big += "9,9,9,9,9,9,9,9,9,9,9,9\n";
    }
    // The largest job: every voice at 9 on every step, 4-mic, every value at
    // its maximum, the fastest tempo. The empty job answers the same.
    const char* values = " 0 4 7 60 60 60 60 60 60 60 60 60 255\n";
    const std::string answers[kPrograms] = {
        std::string("empty.txt 1 ek.mid es.mid eo.mid") + values,
        std::string("big.txt 1 k.mid s.mid o.mid") + values,
        std::string("empty.txt 1 fek.mid fes.mid feo.mid") + values,
        std::string("big.txt 1 fk.mid fs.mid fo.mid") + values,
    };
    const char* outputs[kPrograms][3] = {{"ek.mid", "es.mid", "eo.mid"},
                                         {"k.mid", "s.mid", "o.mid"},
                                         {"fek.mid", "fes.mid", "feo.mid"},
                                         {"fk.mid", "fs.mid", "fo.mid"}};
    bool ok = writeText(dir + "/big.txt", big) && writeText(dir + "/empty.txt", "");
    for (int p = 0; p < kPrograms; ++p) {
        ok = ok && writeText(dir + "/" + std::to_string(p) + ".answers", answers[p]);
    }
    // The floor writes files of the sizes tokka writes for the same job.
    std::vector<std::string> args[kPrograms] = {{tokka}, {tokka}, {floorBinary}, {floorBinary}};
    for (int p = kTokkaEmpty; p <= kTokkaLarge; ++p) {
        args[p].insert(args[p].end(), tokkaArgs.begin(), tokkaArgs.end());
    }
    for (int p = kTokkaEmpty; ok && p <= kTokkaLarge; ++p) {
        ok = timedRun(args[p], dir, dir + "/" + std::to_string(p) + ".answers") >= 0;
        for (const char* name : outputs[p]) {
            const std::string size = fileSize(dir + "/" + name);
            ok = ok && !size.empty();
            args[p + kFloorEmpty].push_back(size);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "cannot prepare the jobs in %s\n", dir.c_str());
        return 2;
    }

    std::vector<double> wall[2][kPrograms]; // [replacing][program]
    std::vector<double> extra[2][2];        // [replacing][tokka, floor]: large - empty, per round
    for (int round = 0; round < rounds; ++round) {
        for (int replacing = 0; replacing < 2; ++replacing) {
            if (replacing == 0) {
                for (const auto& names : outputs) {
                    for (const char* name : names) {
                        unlink((dir + "/" + name).c_str());
                    }
                }
            }
            double t[kPrograms];
            // Rotate the order, so that no program always runs after the same one.
            for (int k = 0; k < kPrograms; ++k) {
                const int p = (k + round) % kPrograms;
                t[p] = timedRun(args[p], dir, dir + "/" + std::to_string(p) + ".answers");
                if (t[p] < 0) {
                    std::fprintf(stderr, "a run failed: %s\n", args[p][0].c_str());
                    return 2;
                }
                wall[replacing][p].push_back(t[p]);
            }
            extra[replacing][0].push_back(t[kTokkaLarge] - t[kTokkaEmpty]);
            extra[replacing][1].push_back(t[kFloorLarge] - t[kFloorEmpty]);
        }
    }
    for (const auto& names : outputs) {
        for (const char* name : names) {
            unlink((dir + "/" + name).c_str());
        }
    }
    for (const char* name : {"big.txt", "empty.txt", "0.answers", "1.answers", "2.answers", "3.answers"}) {
        unlink((dir + "/" + name).c_str());
    }
    rmdir(dir.c_str());

    std::string given;
    for (const std::string& arg : tokkaArgs) {
        given += " " + arg;
    }
    std::printf("whole process%s, largest 4-mic job against an empty pattern, medians of %d rounds in %s:\n",
                given.empty() ? "" : (", tokka" + given).c_str(), rounds, dir.substr(0, dir.rfind('/')).c_str());
    for (int replacing = 0; replacing < 2; ++replacing) {
        const char* mode = replacing != 0 ? "replacing files" : "new files";
        const double eTokka = median(extra[replacing][0]);
        const double eFloor = median(extra[replacing][1]);
        const double startTokka = median(wall[replacing][kTokkaEmpty]);
        const double startFloor = median(wall[replacing][kFloorEmpty]);
        std::printf("%s: tokka empty %.3f ms, largest %.3f ms; floor empty %.3f ms, largest %.3f ms\n", mode,
                    startTokka * 1e3, median(wall[replacing][kTokkaLarge]) * 1e3, startFloor * 1e3,
                    median(wall[replacing][kFloorLarge]) * 1e3);
        std::printf("%s: E_tokka %.3f ms, E_floor %.3f ms, E_tokka / E_floor %.2f (bound 2.5), "
                    "tokka empty / floor empty %.2f (bound 1.2)\n",
                    mode, eTokka * 1e3, eFloor * 1e3, eTokka / eFloor, startTokka / startFloor);
    }
    return 0;
}
