#include <benchmark/benchmark.h>

#include "presets/PresetManager.h"

#include <cstdlib>

// The scan every new instance makes of the user preset folder, with the folder holding 70 files
// made to be costly to parse: many attributes on one
// element, many elements, entity references, deep nesting.
namespace
{
juce::String hostileText (int kind, size_t bytes)
{
    juce::MemoryOutputStream text;
    text << "<BrelvaValueTree name=\"x\"";

    for (int i = 0; text.getDataSize() < bytes; ++i)
    {
        switch (kind)
        {
            case 0: text << " a" << i << "=\"\""; break;
            case 1: text << "><PARAM id=\"drive\" value=\"0.5\"/"; break;
            case 2: text << " v" << i << "=\"&amp;&lt;&gt;&#x41;&#65;&quot;\""; break;
            default: text << "><a"; break;
        }
    }

    text << "/>";
    return text.toString();
}

void scanHostileFolder (benchmark::State& state)
{
    const juce::TemporaryFile home;
    home.getFile().createDirectory();
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    const auto folder = tolvo::PresetManager::getPresetFolder();

    for (int i = 0; i < 70; ++i)
        folder.getChildFile ("hostile " + juce::String (i) + ".brelva_preset")
            .replaceWithText (hostileText (i % 4, (size_t) state.range (0)), false, false, nullptr);

    for (auto _ : state)
        benchmark::DoNotOptimize (tolvo::PresetManager::loadUserPresets());

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.getFile().deleteRecursively();
}
} // namespace

// Files of a megabyte, and files just under the size a preset file may have.
BENCHMARK (scanHostileFolder)->Arg (1 << 20)->Arg (60 * 1024)->Unit (benchmark::kMillisecond);
