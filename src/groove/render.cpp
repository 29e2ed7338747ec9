// The render of a run.
#include "groove/render.h"

#include <algorithm>
#include <cmath>

#include "groove/arrange.h"
#include "midi/smf.h"
#include "midi/stream.h"

namespace tokka {

namespace {

// The length of step i: the grid's step, stretched or shortened by the drift.
int stepLength(const RunPlan& plan, int i)
{
    // planRun fills start only for a drifting plan, so without drift it must not be read.
    if (!plan.drifting) {
        return plan.stepTicks;
    }
    const auto at = static_cast<std::size_t>(i);
    // start holds one entry more than there are steps, so the last step has an end to read too.
    // With a step of 120 ticks and starts of 3 and -2, the step lasts 115.
    return plan.stepTicks + plan.start[at + 1] - plan.start[at];
}

// The steps of a pass, the take's shift onto the grid owed by its deltas;
// returns what is still owed after them.
template <VoiceSet Set, bool Separate, bool Drifting>
std::int32_t renderSteps(const RunPlan& plan, ByteBuffer& file, int& mistakes)
{
    DrumStream stream = openDrumStream(file, plan.stepCount, plan.shiftTicks);
    for (int i = 0; i < plan.stepCount; ++i) {
        const StepPlan& step = plan.steps[static_cast<std::size_t>(i)];
        const int ticks = Drifting ? stepLength(plan, i) : plan.stepTicks;
        putStep<Set>(stream, arrangeStep<Set, Separate, Drifting>(step, ticks));
    }
    mistakes = stream.mistakes;
    return closeDrumStream(file, stream);
}

// Turns the plan's two flags into template arguments once a pass, so that the loop over the steps
// need not test them. Drifting must agree with plan.drifting, or the steps get the wrong lengths.
template <VoiceSet Set>
std::int32_t renderStepsWith(const RunPlan& plan, ByteBuffer& file, int& mistakes)
{
    if (plan.separate) {
        return plan.drifting ? renderSteps<Set, true, true>(plan, file, mistakes)
                             : renderSteps<Set, true, false>(plan, file, mistakes);
    }
    return plan.drifting ? renderSteps<Set, false, true>(plan, file, mistakes)
                         : renderSteps<Set, false, false>(plan, file, mistakes);
}

std::int32_t renderStepsOf(VoiceSet voices, const RunPlan& plan, ByteBuffer& file, int& mistakes)
{
    switch (voices) {
    case VoiceSet::Kick:
        return renderStepsWith<VoiceSet::Kick>(plan, file, mistakes);
    case VoiceSet::Snare:
        return renderStepsWith<VoiceSet::Snare>(plan, file, mistakes);
    case VoiceSet::Overhead:
        return renderStepsWith<VoiceSet::Overhead>(plan, file, mistakes);
    case VoiceSet::Every:
        break;
    }
    return renderStepsWith<VoiceSet::Every>(plan, file, mistakes);
}

// The times, after their places on the grid, at which the notes of a group
// sound in the file that holds it.
template <VoiceSet Set>
void tallySounding(const RunPlan& plan, std::size_t group, SoundingTally& tally)
{
    for (int i = 0; i < plan.stepCount; ++i) {
        const StepPlan& step = plan.steps[static_cast<std::size_t>(i)];
        if (!groupPlays(kKept<Set>, step.sounding, group)) {
            continue;
        }
        const int ticks = stepLength(plan, i);
        // Groups kept apart sound at their own offsets, as far as the step
        // holds them: no step need be arranged to know when.
        const std::int32_t sounding = plan.separate ? std::min<std::int32_t>(step.offset[group], ticks - 1)
                                                    : soundingTime(arrangeStep<Set, false, true>(step, ticks), group);
        // Against the swung grid: the swing is the grid's, not the feel's.
        const int swing = swings(plan.swing) ? swingTicks(plan.swing, i) : 0;
        addSounding(tally, group, sounding + (plan.drifting ? plan.start[static_cast<std::size_t>(i)] : 0) - swing);
    }
}

} // namespace

std::int32_t onGridShift(OutputMode mode, const RunPlan& plan)
{
    // In a 4-mic set, each group is measured in its own file.
    const bool fourMic = mode == OutputMode::FourMic;
    SoundingTally tally;
    for (const std::size_t g : kOnGridGroups) {
        if (!fourMic) {
            tallySounding<VoiceSet::Every>(plan, g, tally);
        } else if (g == kCymbalGroup) {
            tallySounding<VoiceSet::Overhead>(plan, g, tally);
        } else {
            g == kKickGroup ? tallySounding<VoiceSet::Kick>(plan, g, tally)
                            : tallySounding<VoiceSet::Snare>(plan, g, tally);
        }
        if (tally.count[g] > 0) {
            break; // the first group that plays is the one put on the grid
        }
    }
    return onGridShiftOf(tally);
}

int renderPass(const RunPlan& plan, VoiceSet voices, int tempo, ByteBuffer& file)
{
    clearBytes(file);
    reserveBytes(file, maxFileSize(plan.stepCount));
    writeFileHead(file, tempo);
    writeDrumPreamble(file);
    int mistakes = 0;
    // The part of the shift that the steps' deltas could not absorb is handed on to the end of the
    // track.
    const std::int32_t owed = renderStepsOf(voices, plan, file, mistakes);
    closeDrumTrack(file, owed);
    return mistakes;
}

void renderRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table, std::uint32_t seed,
               RunPlan& plan, RunFiles& files)
{
    planRun(settings, params, table, seed, plan);
    // The shift is measured on the finished plan and set before the first pass, since every file
    // must carry the same one. A groove's plan has onGrid false and keeps the shift planRun gave
    // it.
    if (plan.onGrid) {
        plan.shiftTicks = onGridShift(settings.mode, plan);
    }
    files.count = 0;
    files.mistakes = 0;
    for (const Pass& pass : passesOf(settings.mode)) {
        // The count doubles as the index, which keeps the files in the order of the passes.
        files.mistakes += renderPass(plan, pass.voices, settings.tempo, files.byPass[files.count++]);
    }
}

} // namespace tokka
