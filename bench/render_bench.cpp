// The largest job's parts, as a run does them: reading a 4096-step pattern,
// and planning and rendering its passes with every humanising value at its
// maximum, on every voice at level 9 and on a varied groove.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "console/take_feel.h"
#include "groove/render.h"
#include "input/pattern_text.h"
#include "support.h"

namespace {

std::string fullPattern()
{
    std::string text;
    for (int step = 0; step < tokka::kMaxSteps; ++step) {
        text += "9,9,9,9,9,9,9,9,9,9,9,9\n";
    }
    return text;
}

// Levels that change from step to step as a groove's do, so that branches
// on them cannot be predicted.
std::string variedPattern()
{
    std::string text;
    std::uint32_t noise = 12345;
    for (int step = 0; step < tokka::kMaxSteps; ++step) {
        for (int voice = 0; voice < tokka::kVoiceCount; ++voice) {
            noise = noise * 1103515245u + 12345u;
            const unsigned level = (noise >> 16) % 3 == 0 ? 1 + (noise >> 20) % 9 : 0;
            text += std::to_string(level) + (voice + 1 < tokka::kVoiceCount ? "," : "\n");
        }
    }
    return text;
}

tokka::GrooveParams maximalParams() { return {7, 60, 60, 60, 60, 60, 60, 60, 60, 60}; }

tokka::RunSettings settings(tokka::OutputMode mode)
{
    tokka::RunSettings s;
    s.inputName = "big.txt";
    s.mode = mode;
    s.tempo = 255;
    return s;
}

void readPattern(benchmark::State& state)
{
    const std::string text = fullPattern();
    for (auto _ : state) {
        auto table = std::make_unique<tokka::PatternTable>();
        std::string detail;
        if (!tokka::test::readPattern(text, "big.txt", *table, detail)) {
            state.SkipWithError("pattern rejected");
            return;
        }
        benchmark::DoNotOptimize(table->steps.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void renderRun(benchmark::State& state, tokka::OutputMode mode, const std::string& text)
{
    const tokka::GrooveParams params = maximalParams();
    const tokka::RunSettings run = settings(mode);
    auto table = std::make_unique<tokka::PatternTable>();
    std::string detail;
    if (!tokka::test::readPattern(text, "big.txt", *table, detail)) {
        state.SkipWithError("pattern rejected");
        return;
    }
    const auto passes = static_cast<std::int64_t>(tokka::passesOf(mode).count);
    for (auto _ : state) {
        // Fresh storage, as a run starts with.
        auto plan = std::make_unique<tokka::RunPlan>();
        auto files = std::make_unique<tokka::RunFiles>();
        tokka::RunSettings decided = run;
        decided.feel = tokka::dialogueFeel(decided);
        tokka::renderRun(decided, params, *table, 1767225600u, *plan, *files);
        benchmark::DoNotOptimize(files->byPass[0].storage.get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * passes * tokka::kMaxSteps);
}

void singleFile(benchmark::State& state) { renderRun(state, tokka::OutputMode::OneFile, fullPattern()); }
void fourMic(benchmark::State& state) { renderRun(state, tokka::OutputMode::FourMic, fullPattern()); }
void fourMicVaried(benchmark::State& state) { renderRun(state, tokka::OutputMode::FourMic, variedPattern()); }

} // namespace

BENCHMARK(readPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(singleFile)->Unit(benchmark::kMillisecond);
BENCHMARK(fourMic)->Unit(benchmark::kMillisecond);
BENCHMARK(fourMicVaried)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
