#include <benchmark/benchmark.h>

#include "presets/FactoryPresets.h"
#include "presets/PresetManager.h"

#include <cstdlib>
#include <functional>

#include <malloc.h>

// The scan every new instance makes of the user preset folder: a folder of files made to be
// costly to parse (many attributes on one element, many elements, entity references, deep
// nesting), a folder of many files just under the size a preset file may have, and a folder of
// many small valid presets, each below, at and past the bound of one scan.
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

// A well-formed file just under the size bound, within every bound on its shape: the costliest
// file the scan still parses whole.
juce::String largeValidText (int index)
{
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BrelvaValueTree name=\"Large " << index << "\">\r\n";

    for (int i = 0; text.getDataSize() < (size_t) tolvo::maxPresetFileBytes - 100; ++i)
        text << "  <PARAM id=\"drive" << i << "\" value=\"0.12345678901234567\" note=\"" << juce::String::repeatedString ("x", 12) << "\"/>\r\n";

    text << "</BrelvaValueTree>\r\n";
    return text.toString();
}

// A factory preset as the save writes it: about 2.5 kB.
juce::String smallValidText (int index)
{
    auto preset = tolvo::createFactoryPresets()[(size_t) (index % tolvo::numFactoryPresets)];
    preset.setProperty ("name", "User " + juce::String (index), nullptr);
    return preset.toXmlString();
}

// Bytes the allocator holds for the program, to show what a scan's result keeps.
size_t bytesInUse()
{
    return mallinfo2().uordblks;
}

void scanFolder (benchmark::State& state, int numFiles, const std::function<juce::String (int)>& makeText)
{
    const juce::TemporaryFile home;
    home.getFile().createDirectory();
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    const auto folder = tolvo::PresetManager::getPresetFolder();

    for (int i = 0; i < numFiles; ++i)
        folder.getChildFile ("preset " + juce::String (i) + ".brelva_preset").replaceWithText (makeText (i), false, false, nullptr);

    double keptBytes = 0.0;

    for (auto _ : state)
    {
        const auto before = bytesInUse();
        const auto scan = tolvo::PresetManager::loadUserPresets();
        keptBytes = (double) bytesInUse() - (double) before;
        benchmark::DoNotOptimize (scan);
    }

    state.counters["kept bytes"] = keptBytes;

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.getFile().deleteRecursively();
}

void scanHostileFolder (benchmark::State& state)
{
    const auto bytes = (size_t) state.range (0);
    scanFolder (state, 70, [bytes] (int i) { return hostileText (i % 4, bytes); });
}

void scanLargeValidFolder (benchmark::State& state)
{
    scanFolder (state, (int) state.range (0), largeValidText);
}

void scanSmallValidFolder (benchmark::State& state)
{
    scanFolder (state, (int) state.range (0), smallValidText);
}
} // namespace

// Files of a megabyte, and files just under the size a preset file may have.
BENCHMARK (scanHostileFolder)->Arg (1 << 20)->Arg (60 * 1024)->Unit (benchmark::kMillisecond);
// Many files just under the size bound: 100 fit one scan, 1,000 do not.
BENCHMARK (scanLargeValidFolder)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond)->Iterations (1);
// A real collection (300), the file bound (1,000) and a folder far past it (10,000).
BENCHMARK (scanSmallValidFolder)->Arg (300)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (1);
