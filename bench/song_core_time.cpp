// The song core's time in process: a song read from memory, planned and
// written, as the page's module does it, without the console and the disk.
// Prints the median of the runs in ms; the page's speed is measured against
// it (bench/web-speed.mjs).
//
// usage: song_core_time SONG.mid [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/take_feel.h"
#include "core/song_take.h"
#include "model/presets.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: song_core_time SONG.mid [RUNS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    tokka::SongRequest request;
    request.feel.params = tokka::kBuiltInPresets[0].oneFile;
    request.feel.feel = tokka::resolveFeel(tokka::RunChoices{}, true, tokka::OutputMode::OneFile, true);
    request.feel.seed = 7;
    request.outputNames = {"out.mid"};
    std::vector<double> ms;
    std::size_t notes = 0;
    for (int i = 0; i < runs + 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        tokka::MidiRecord record;
        tokka::SongTake take;
        std::string refusal;
        if (!tokka::readSongBytes(bytes, "song.mid", 10, record, refusal) ||
            !tokka::humaniseSongTake(record, request, take, refusal)) {
            std::fprintf(stderr, "song_core_time: %s\n", refusal.c_str());
            return 1;
        }
        notes = take.plan.notes.size();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (i >= 2) { // the first two warm the caches and the allocator
            ms.push_back(took.count());
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f ms median of %d runs, %zu drum notes\n", ms[ms.size() / 2], runs, notes);
    return 0;
}
