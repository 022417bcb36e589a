#include <benchmark/benchmark.h>

#include "editor/ImagePreload.h"
#include "editor/ImageResize.h"
#include "editor/PluginEditor.h"

#include <vector>

// What opening the editor at 150 % (1354 x 794) resamples, from the artwork's stored sizes to the
// sizes the layout asks for. Pixel content does not change the cost, so the images are noise.
namespace
{
struct Job
{
    const char* name;
    int sourceWidth, sourceHeight, targetWidth, targetHeight, count;
};

const Job editorAt150[] = {
    { "background", 1806, 1058, 1354, 794, 1 },
    { "bypass overlay", 1807, 1059, 1354, 794, 1 },
    { "section button images", 1521, 1160, 144, 103, 8 },
    { "reverb enable images", 88, 52, 65, 41, 4 },
    { "knob5 (main)", 352, 352, 269, 269, 1 },
    { "knob1", 660, 658, 63, 63, 1 },
    { "knob2 lit and grey", 629, 626, 60, 60, 2 },
    { "knob3 lit and grey", 478, 470, 45, 45, 2 },
    { "knob4", 512, 512, 37, 37, 1 },
};

juce::Image makeNoise (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    juce::Random random (width * 7919 + height);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()));

    return image;
}

struct Artwork
{
    Artwork()
    {
        for (const auto& job : editorAt150)
            images.push_back (makeNoise (job.sourceWidth, job.sourceHeight));
    }

    std::vector<juce::Image> images;
};

const Artwork& artwork()
{
    static const Artwork instance;
    return instance;
}

juce::Image rescaleWithJuce (const juce::Image& source, int width, int height)
{
    return source.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

template <juce::Image (*resize) (const juce::Image&, int, int)>
void openEditorAt150 (benchmark::State& state)
{
    const auto& images = artwork().images;

    for (auto _ : state)
    {
        for (size_t i = 0; i < std::size (editorAt150); ++i)
        {
            const auto& job = editorAt150[i];

            for (int n = 0; n < job.count; ++n)
                benchmark::DoNotOptimize (resize (images[i], job.targetWidth, job.targetHeight));
        }
    }
}

template <juce::Image (*resize) (const juce::Image&, int, int)>
void oneJob (benchmark::State& state)
{
    const auto index = (size_t) state.range (0);
    const auto& job = editorAt150[index];
    const auto& image = artwork().images[index];
    state.SetLabel (job.name);

    for (auto _ : state)
        benchmark::DoNotOptimize (resize (image, job.targetWidth, job.targetHeight));

    state.SetItemsProcessed (state.iterations() * job.sourceWidth * job.sourceHeight);
}

void backgroundAt (benchmark::State& state)
{
    const auto& background = artwork().images[0];
    const auto scale = (float) state.range (0) / 100.0f;
    const auto width = juce::roundToInt (903.0f * scale), height = juce::roundToInt (529.0f * scale);

    for (auto _ : state)
        benchmark::DoNotOptimize (tolvo::resizeImage (background, width, height));
}
// The whole of opening the editor at a UI scale: building the views (which take the background,
// overlay and button artwork at the view's size in their first layout) and the first paint (which
// takes the knob artwork). Cold: a first open in a fresh process, which decodes every embedded PNG
// and resamples everything. Warm: a reopen at the scale shown last, which finds both done.
void openRealEditor (benchmark::State& state, bool cold)
{
    tolvo::PluginProcessor processor;
    tolvo::PresetManager presetManager (processor.apvts);
    processor.uiScale = (float) state.range (0) / 100.0f;

    auto open = [&]
    {
        tolvo::PluginEditor editor (processor, { presetManager, [] { return tolvo::DeEssReduction {}; } });
        benchmark::DoNotOptimize (editor.createComponentSnapshot (editor.getLocalBounds()));
    };

    open();

    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            tolvo::releaseArtwork();
            state.ResumeTiming();
        }

        open();
    }
}

void openRealEditorWarm (benchmark::State& state) { openRealEditor (state, false); }
void openRealEditorCold (benchmark::State& state) { openRealEditor (state, true); }
} // namespace

BENCHMARK (openRealEditorWarm)->Name ("OpenEditorWarm/scalePercent")->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (openRealEditorCold)->Name ("OpenEditorCold/scalePercent")->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (openEditorAt150<tolvo::resizeImage>)->Name ("OpenEditorAt150/resizeImage")->Unit (benchmark::kMillisecond);
BENCHMARK (openEditorAt150<rescaleWithJuce>)->Name ("OpenEditorAt150/juceRescaledHigh")->Unit (benchmark::kMillisecond);
BENCHMARK (oneJob<tolvo::resizeImage>)->Name ("Job/resizeImage")->DenseRange (0, (int) std::size (editorAt150) - 1)->Unit (benchmark::kMillisecond);
BENCHMARK (backgroundAt)->Name ("BackgroundAtScalePercent/resizeImage")->Arg (66)->Arg (80)->Arg (100)->Arg (125)->Arg (150)->Unit (benchmark::kMillisecond);
