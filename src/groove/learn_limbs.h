// The take placed on the grid, as the stages of learning a groove share
// it, and the stages of the limbs: what the groups share, and flams.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/groove.h"
#include "model/midi_record.h"
#include "model/performance.h"
#include "model/voices.h"

namespace tokka {

struct GrooveLearning;

// A take needs this many notes at the least to be learned from, and the
// shared part this many steps where groups meet; with fewer, the built-in
// feel's is taken.
constexpr int kLeastNotes = 32;
constexpr int kLeastSharedSteps = 64;

struct PlacedNote {
    std::int64_t step;
    int place;        // in its bar
    int meter;        // the groove's meter its bar is of; -1: the groove's own bar
    double offset;    // ms from the step's place on the grid
    std::size_t note; // in the take
};

// The take on the grid as the stages of learning share it: each note at its
// place in its bar, in ms through the tempo in force, with its deviations.
struct PlacedTake {
    const MidiRecord& record;
    const Performance& take;
    double tickMs = 0;              // at the first note's tempo
    std::vector<PlacedNote> placed; // in the order of their steps
    std::size_t otherBars = 0;      // notes in bars of a meter too little played, left out
    std::vector<int> otherLengths;  // those bars' lengths, in steps
    int barCount = 0;
    // Of the groove's own bar and of each of its meters: the bars and notes.
    std::vector<int> sectionBars;
    std::vector<int> sectionNotes;
    std::vector<double> deviation; // each note's from its place's mean, ms
    std::array<std::vector<double>, kGroupCount> groupDeviations;
    std::vector<double> velocityDeviation; // each note's from its voice's place's mean
    std::size_t groupOf(std::size_t k) const { return tokka::groupOf(take.notes[placed[k].note].voice); }
    std::size_t voiceOf(std::size_t k) const { return voiceIndex(take.notes[placed[k].note].voice); }
};

// The variance about the mean, of the whole (not a sample's).
double varianceOf(const std::vector<double>& a);

// Stage 5: the part of a step's deviation the groups share, over every
// pair, and each group's share in it.
void learnShared(const PlacedTake& t, Groove& groove, const Groove& builtIn, GrooveLearning& learning);

// Stage 5b: flams, group by group.
void learnFlams(const PlacedTake& t, Groove& groove, GrooveLearning& learning);

} // namespace tokka
