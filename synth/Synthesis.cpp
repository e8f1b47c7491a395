// Synthesis: the stages in order, each behind its notice, on work buffers that
// live no longer than the synthesis needs them.
#include "synth/Synthesis.h"

#include <cstddef>
#include <utility>

#include "synth/Generators.h"

namespace {

using Map = std::unique_ptr<Colour[]>;

// A map of the set's size; no entries for a size of 0 or less.
Map NewMap(const SynthesisSet& set) {
    const std::size_t samples =
        set.m_nColumns > 0 && set.m_nRows > 0
            ? static_cast<std::size_t>(set.m_nColumns) * static_cast<std::size_t>(set.m_nRows)
            : 0;
    return Map(new Colour[samples]);
}

}  // namespace

bool Synthesise(const SynthesisSet& set, const StageNotice& notice, SynthesisMaps* maps,
                int threads) {
    maps->m_pHeights.reset();
    maps->m_pColours.reset();
    const auto goOn = [&notice](SynthesisStage stage) { return !notice || notice(stage); };
    const int columns = set.m_nColumns, rows = set.m_nRows;

    if (!goOn(SynthesisStage::kHeightMap)) return false;
    Map heights = NewMap(set);
    GenerateHeightMap(heights.get(), columns, rows, threads);

    if (!goOn(SynthesisStage::kLayers)) return false;
    Map grass = NewMap(set), rock = NewMap(set), snow = NewMap(set);
    GenerateSurfaceLayers(grass.get(), rock.get(), snow.get(), columns, rows, threads);

    if (!goOn(SynthesisStage::kBlend)) return false;
    Map colours = NewMap(set);
    BlendFinalTexture(colours.get(), grass.get(), rock.get(), snow.get(), heights.get(),
                      set.m_dBlendThreshold, columns, rows, threads);

    maps->m_pHeights = std::move(heights);
    maps->m_pColours = std::move(colours);
    return true;
}
