// The largest job: one pass over a 4096-step pattern with every voice playing,
// velocity variation and every jitter, offset and shift at its maximum.
#include <benchmark/benchmark.h>

#include <string>

#include "console/passes.h"

namespace {

std::string fullPattern()
{
    std::string text;
    for (int step = 0; step < tokka::kMaxSteps; ++step) {
        text += "9,9,9,9,9,9,9,9,9,9,9,9\n";
    }
    return text;
}

tokka::GrooveParams maximalParams()
{
    return {7, 60, 60, 60, 60, 60, 60, 60, 60, 60};
}

tokka::RunSettings settings(int fourMic)
{
    tokka::RunSettings s;
    s.inputName = "big.txt";
    s.fourMic = fourMic;
    s.tempo = 255;
    return s;
}

void renderPasses(benchmark::State& state, int fourMic)
{
    const std::string text = fullPattern();
    const tokka::GrooveParams params = maximalParams();
    const tokka::RunSettings run = settings(fourMic);
    int passes = 0;
    for (auto _ : state) {
        // A fresh workspace, as a run starts with.
        tokka::PassWorkspace ws;
        for (int pass = tokka::firstPass(run); pass <= tokka::kFullPass; ++pass) {
            tokka::PassReport report;
            if (!tokka::renderPass(run, params, pass, text, 1767225600u, ws, report)) {
                state.SkipWithError("pattern rejected");
                return;
            }
            benchmark::DoNotOptimize(dataOf(ws.file));
            ++passes;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(passes) * tokka::kMaxSteps);
    state.counters["passes"] = static_cast<double>(passes);
}

void singleFile(benchmark::State& state) { renderPasses(state, 0); }
void fourMic(benchmark::State& state) { renderPasses(state, 1); }

} // namespace

BENCHMARK(singleFile)->Unit(benchmark::kMillisecond);
BENCHMARK(fourMic)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
