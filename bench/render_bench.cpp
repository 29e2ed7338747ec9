// The largest job: one pass over a 4096-step pattern with every voice playing,
// velocity variation and every jitter, offset and shift at its maximum.
#include <benchmark/benchmark.h>

#include <memory>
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
        // Fresh storage and one reading of the pattern, as a run starts with.
        auto table = std::make_unique<tokka::PatternTable>();
        std::string detail;
        if (!tokka::readPattern(text, "big.txt", *table, detail)) {
            state.SkipWithError("pattern rejected");
            return;
        }
        auto files = std::make_unique<tokka::RunFiles>();
        tokka::renderRun(run, params, *table, 1767225600u, *files);
        benchmark::DoNotOptimize(files->byPass[tokka::kFullPass].storage.get());
        passes += tokka::kFullPass - tokka::firstPass(run) + 1;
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
