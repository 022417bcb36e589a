#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "plugin/vst3/SdkInterfaces.h"
#include "support/ProcessorHelpers.h"
#include "support/StateTrailer.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

// A host restoring the costliest states the processor still accepts: each within every limit,
// written in about a megabyte, and each costly in its own way to the framework's reader.
namespace
{
enum Shape
{
    distinctNames, // as many distinct names as allowed, in descending order
    manyNodes, // as many nodes as allowed, each with a text
    manyProperties, // as many properties as allowed, the most in each node, under distinct names
    manyArrayTexts // as many one-letter texts as allowed, in arrays of the most elements
};

constexpr std::pair<Shape, const char*> everyShape[] = {
    { distinctNames, "distinctNames" }, { manyNodes, "manyNodes" }, { manyProperties, "manyProperties" }, { manyArrayTexts, "manyArrayTexts" }
};

// Distinct names, and properties with array elements, in a tree.
std::pair<int, int> namesAndValuesIn (const juce::ValueTree& tree)
{
    juce::StringArray names;
    int values = 0;
    const std::function<void (const juce::ValueTree&)> collect = [&] (const juce::ValueTree& node)
    {
        names.addIfNotAlreadyThere (node.getType().toString());
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            names.addIfNotAlreadyThere (node.getPropertyName (i).toString());
            const auto& value = node[node.getPropertyName (i)];
            values += 1 + (value.isArray() ? value.size() : 0);
        }
        for (const auto& child : node)
            collect (child);
    };
    collect (tree);
    return { names.size(), values };
}

// The processor's own state with children added, each shaped to cost the reader most, until the
// whole is written in a little under the largest size allowed.
juce::ValueTree worstState (tolvo::PluginProcessor& processor, Shape shape)
{
    const tolvo::StateBlobLimits limits;
    const auto budget = limits.maxBytes - 16 * 1024;
    auto tree = processor.apvts.copyState();

    if (shape == distinctNames)
    {
        // The names the save adds are in the state already; one is left for the padding's.
        for (int i = limits.maxNames - namesAndValuesIn (tree).first - 1; --i >= 0;)
            tree.appendChild (juce::ValueTree ("n" + juce::String (i).paddedLeft ('0', 6)), nullptr);
    }
    else if (shape == manyNodes)
    {
        const auto numNodes = std::min (limits.maxNodes - tree.getNumChildren() - 1,
                                        limits.maxValues - namesAndValuesIn (tree).second - 1);
        const auto textLength = static_cast<int> ((budget - testing_support::blobOf (tree).getSize()) / static_cast<size_t> (numNodes)) - 12;
        const auto text = juce::String::repeatedString ("x", textLength);

        for (int made = 0; made < numNodes;)
        {
            juce::ValueTree child ("c");
            child.setProperty ("t", text, nullptr);
            ++made;

            for (; made < numNodes && child.getNumChildren() < limits.maxChildren; ++made)
                child.appendChild (juce::ValueTree ("a", { { "t", text } }), nullptr);

            tree.appendChild (child, nullptr);
        }
    }
    else
    {
        // Nodes of the most properties, or of one array of the most texts, until the values
        // allowed run out.
        const auto valuesPerChild = shape == manyProperties ? limits.maxProperties : limits.maxArrayElements + 1;
        juce::ValueTree child ("c");

        if (shape == manyProperties)
            for (int i = 0; i < limits.maxProperties; ++i)
                child.setProperty ("p" + juce::String (i), juce::var(), nullptr);
        else
        {
            juce::Array<juce::var> texts;
            texts.insertMultiple (0, "x", limits.maxArrayElements);
            child.setProperty ("texts", texts, nullptr);
        }

        const auto childBytes = testing_support::blobOf (child).getSize();
        auto written = testing_support::blobOf (tree).getSize();

        for (auto values = namesAndValuesIn (tree).second; values + valuesPerChild <= limits.maxValues && written + childBytes < budget;
             values += valuesPerChild, written += childBytes)
            tree.appendChild (child.createCopy(), nullptr);
    }

    const auto written = testing_support::blobOf (tree).getSize();
    if (written < budget)
        tree.setProperty ("padding", juce::MemoryBlock (budget - written, true), nullptr);

    return tree;
}

void restoreWorstState (benchmark::State& state, Shape shape)
{
    tolvo::PluginProcessor processor;
    const auto plain = testing_support::blobOf (processor.apvts.copyState());
    const auto worst = testing_support::blobOf (worstState (processor, shape));

    if (! tolvo::isReadableStateBlob (worst.getData(), worst.getSize()))
    {
        state.SkipWithError ("the state is not accepted");
        return;
    }

    for (auto _ : state)
    {
        // Each restore meets its names new to the framework's pool, as a fresh project would.
        state.PauseTiming();
        processor.setStateInformation (plain.getData(), static_cast<int> (plain.getSize()));
        juce::StringPool::getGlobalPool().garbageCollect();
        state.ResumeTiming();

        processor.setStateInformation (worst.getData(), static_cast<int> (worst.getSize()));
    }

    const auto restored = testing_support::blobOf (processor.apvts.copyState());
    if (restored.getSize() < worst.getSize())
        state.SkipWithError ("the state was refused");

    state.counters["bytes"] = static_cast<double> (worst.getSize());
}

// A host's state stream in memory.
class HostStream final : public Steinberg::IBStream
{
public:
    std::vector<char> bytes;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        *obj = iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::IBStream_iid) ? this : nullptr;
        return *obj != nullptr ? Steinberg::kResultOk : Steinberg::kNoInterface;
    }

    // Lives on the benchmark's stack.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto count = std::clamp<Steinberg::int64> (numBytes, 0, static_cast<Steinberg::int64> (bytes.size()) - position);
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<Steinberg::int32> (count);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        bytes.insert (bytes.end(), static_cast<const char*> (buffer), static_cast<const char*> (buffer) + numBytes);
        position = static_cast<Steinberg::int64> (bytes.size());
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<Steinberg::int64> (bytes.size());
        position = std::clamp<Steinberg::int64> (base + pos, 0, static_cast<Steinberg::int64> (bytes.size()));
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        *pos = position;
        return Steinberg::kResultOk;
    }

private:
    Steinberg::int64 position = 0;
};

// The built bundle's component and controller, made and connected as a host does, or nothing
// when the bundle cannot be loaded.
struct Vst3Pair
{
    Vst3Pair()
    {
        const auto library = juce::File (BRELVA_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Brelva.so");
        void* const handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using Entry = bool (*) (void*);
        auto* const moduleEntry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto* const getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));
        auto* const factory = moduleEntry != nullptr && getFactory != nullptr && moduleEntry (handle) ? getFactory() : nullptr;
        if (factory == nullptr)
            return;

        for (Steinberg::int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            Steinberg::PClassInfo info {};
            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Steinberg::Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        }
        Steinberg::TUID controllerClass {};
        if (component == nullptr || component->initialize (nullptr) != Steinberg::kResultOk
            || component->getControllerClassId (controllerClass) != Steinberg::kResultOk
            || factory->createInstance (controllerClass, Steinberg::Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) != Steinberg::kResultOk
            || controller == nullptr || controller->initialize (nullptr) != Steinberg::kResultOk)
            return;
        component->queryInterface (Steinberg::Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Steinberg::Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint));
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        ready = true;
    }

    ~Vst3Pair()
    {
        if (ready)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // The state as a host restores it: the component's, then the controller's, from one stream.
    bool restore (HostStream& stream)
    {
        stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        const auto taken = component->setState (&stream) == Steinberg::kResultOk;
        stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        return controller->setComponentState (&stream) == Steinberg::kResultOk && taken;
    }

    bool ready = false;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
};

// Each shape restored by the processor itself and through the built plug-in's VST3 doors, as a
// host restores a project, in turn within every iteration and each path first in every other one,
// so that the machine's drift and the caches fall on both alike (timed one row after the other,
// the same build measured 0.7-1.6x across four runs). Both meet their names pooled from the
// second iteration on: the bundle keeps its own pool of names, which a benchmark cannot empty, so
// the processor's is left as it is too (restoreWorstState times the processor meeting its names
// new). Counters: each path's median time in milliseconds, their ratio, and each path's median
// count of page faults.
void restoreWorstStateBothWays (benchmark::State& state, Shape shape)
{
    Vst3Pair pair;
    if (! pair.ready)
    {
        state.SkipWithError ("the bundle could not be loaded");
        return;
    }

    tolvo::PluginProcessor processor;
    const auto plainBlob = testing_support::blobOf (processor.apvts.copyState());
    const auto worstBlob = testing_support::blobOf (worstState (processor, shape));

    // The wrapper ends each state it saves with its trailer; a host hands that back.
    HostStream plain;
    pair.component->getState (&plain);
    const auto trailerSize = testing_support::wrapperTrailer().getSize();
    HostStream worst;
    worst.bytes.assign (static_cast<const char*> (worstBlob.getData()), static_cast<const char*> (worstBlob.getData()) + worstBlob.getSize());
    worst.bytes.insert (worst.bytes.end(), plain.bytes.end() - static_cast<std::ptrdiff_t> (trailerSize), plain.bytes.end());

    // A restore's time, or a negative time when the state is refused, and the page faults it met:
    // fresh memory costs a restore of a megabyte more than its reading does on some machines.
    struct Restore
    {
        double seconds;
        long faults;
    };
    const auto timed = [] (auto&& restore)
    {
        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);
        const auto start = std::chrono::steady_clock::now();
        const auto taken = restore();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        getrusage (RUSAGE_THREAD, &after);
        return Restore { taken ? seconds : -1.0, after.ru_minflt - before.ru_minflt };
    };
    const auto restoreDirectly = [&]
    {
        processor.setStateInformation (worstBlob.getData(), static_cast<int> (worstBlob.getSize()));
        return true;
    };
    const auto restoreThroughVst3 = [&] { return pair.restore (worst); };

    std::vector<Restore> direct, throughVst3;

    for (auto _ : state)
    {
        // Both paths let their worst state go, untimed, before either restores it again, so that
        // both meet the allocator alike: it gives the top of its heap back to the system once a
        // few megabytes there are free, and a restore then meets fresh memory. With each path's
        // plain restore right before its own worst one, the reader's work for the same state met
        // 0 page faults in the processor, whose memory lay lower, and 466 in the bundle's.
        processor.setStateInformation (plainBlob.getData(), static_cast<int> (plainBlob.getSize()));
        pair.restore (plain);

        const auto vst3First = throughVst3.size() % 2 == 1;
        const auto vst3Restore = vst3First ? timed (restoreThroughVst3) : Restore {};
        direct.push_back (timed (restoreDirectly));
        throughVst3.push_back (vst3First ? vst3Restore : timed (restoreThroughVst3));

        if (throughVst3.back().seconds < 0.0)
        {
            state.SkipWithError ("the state was refused");
            return;
        }

        state.SetIterationTime (direct.back().seconds + throughVst3.back().seconds);
    }

    HostStream restored;
    pair.component->getState (&restored);
    if (restored.bytes.size() < worst.bytes.size() || testing_support::blobOf (processor.apvts.copyState()).getSize() < worstBlob.getSize())
        state.SkipWithError ("the state was not restored whole");

    const auto median = [] (const std::vector<Restore>& restores, auto measure)
    {
        std::vector<double> values;
        for (const auto& restore : restores)
            values.push_back (measure (restore));
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    const auto milliseconds = [] (const Restore& restore) { return 1000.0 * restore.seconds; };
    const auto faults = [] (const Restore& restore) { return static_cast<double> (restore.faults); };
    state.counters["processor_ms"] = median (direct, milliseconds);
    state.counters["vst3_ms"] = median (throughVst3, milliseconds);
    state.counters["ratio"] = state.counters["vst3_ms"] / std::max (state.counters["processor_ms"].value, 1e-9);
    state.counters["processor_faults"] = median (direct, faults);
    state.counters["vst3_faults"] = median (throughVst3, faults);
    state.counters["bytes"] = static_cast<double> (worst.bytes.size());
}

// Each shape of costly state, in milliseconds; both ways 41 times each, for medians of an odd
// count, alike for every shape.
const auto registered = []
{
    for (const auto& [shape, name] : everyShape)
    {
        benchmark::RegisterBenchmark (("restoreWorstState/" + std::string (name)).c_str(), restoreWorstState, shape)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("restoreWorstStateBothWays/" + std::string (name)).c_str(), restoreWorstStateBothWays, shape)
            ->UseManualTime()
            ->Iterations (41)
            ->Unit (benchmark::kMillisecond);
    }
    return true;
}();
} // namespace
