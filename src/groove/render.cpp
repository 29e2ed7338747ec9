// The render of a run.
#include "groove/render.h"

#include "groove/arrange.h"
#include "midi/smf.h"
#include "midi/stream.h"

namespace tokka {

namespace {

template <VoiceSet Set>
int renderSteps(const RunPlan& plan, ByteBuffer& file)
{
    DrumStream stream = openDrumStream(file, plan.stepCount);
    for (int i = 0; i < plan.stepCount; ++i) {
        putStep<Set>(stream, arrangeStep<Set>(plan.steps[static_cast<std::size_t>(i)], plan.stepTicks));
    }
    closeDrumStream(file, stream);
    return stream.mistakes;
}

int renderStepsOf(VoiceSet voices, const RunPlan& plan, ByteBuffer& file)
{
    switch (voices) {
    case VoiceSet::Kick:
        return renderSteps<VoiceSet::Kick>(plan, file);
    case VoiceSet::Snare:
        return renderSteps<VoiceSet::Snare>(plan, file);
    case VoiceSet::Overhead:
        return renderSteps<VoiceSet::Overhead>(plan, file);
    case VoiceSet::Every:
        break;
    }
    return renderSteps<VoiceSet::Every>(plan, file);
}

} // namespace

int renderPass(const RunPlan& plan, VoiceSet voices, int tempo, ByteBuffer& file)
{
    clearBytes(file);
    reserveBytes(file, maxFileSize(plan.stepCount));
    writeFileHead(file, tempo);
    writeDrumPreamble(file);
    const int mistakes = renderStepsOf(voices, plan, file);
    closeDrumTrack(file);
    return mistakes;
}

void renderRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table, std::uint32_t seed,
               RunPlan& plan, RunFiles& files)
{
    planRun(settings, params, table, seed, plan);
    files.count = 0;
    files.mistakes = 0;
    for (const Pass& pass : passesOf(settings.mode)) {
        files.mistakes += renderPass(plan, pass.voices, settings.tempo, files.byPass[files.count++]);
    }
}

} // namespace tokka
