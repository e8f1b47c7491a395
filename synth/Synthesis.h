// Synthesis: the whole terrain synthesis, stage after stage: the height map,
// the grass, rock and snow layers, and the final blend.
#pragma once

#include <functional>
#include <memory>

#include "core/Colour.h"
#include "core/Constants.h"
#include "synth/RowBands.h"

// The sizes of the maps and the blend threshold of one synthesis.
struct SynthesisSet {
    int m_nColumns;
    int m_nRows;
    // Height fraction where the grass-to-rock mix hands over to rock-to-snow;
    // above 0 and below 1.
    double m_dBlendThreshold;
};

// What the start-up synthesises: kGridSamples square maps blended at half height.
constexpr SynthesisSet kStartUpSynthesis = {kGridSamples, kGridSamples, 0.5};

// The stages, in the order they run.
enum class SynthesisStage { kHeightMap, kLayers, kBlend };

// Told before a stage starts, with nothing of it computed yet: true lets it
// run, false stops the synthesis there.
using StageNotice = std::function<bool(SynthesisStage stage)>;

// What a synthesis hands on: the height map and the final colour map, each
// columns x rows in the shared map layout.
struct SynthesisMaps {
    std::unique_ptr<Colour[]> m_pHeights;
    std::unique_ptr<Colour[]> m_pColours;
};

// Run the three stages of `set`, each after `notice` has let it (an empty
// notice lets every stage run), each spread over up to `threads` threads and
// done, its threads joined, before the next notice. Draws four values from
// rand: height map, grass, rock, snow, in that order. The noise module must be
// bound. True with both maps in `maps`; false, with `maps` empty and no later
// stage begun, when the notice said stop. The layers are freed before it returns.
bool Synthesise(const SynthesisSet& set, const StageNotice& notice, SynthesisMaps* maps,
                int threads = SynthesisThreads());
