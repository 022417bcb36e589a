#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "plugin/vst3/SdkInterfaces.h"
#include "support/ProcessorHelpers.h"
#include "support/StateTrailer.h"

#include <dlfcn.h>

#include <cstring>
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
    manyTexts // as many one-letter texts as allowed, in arrays of the most elements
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

void restoreWorstState (benchmark::State& state)
{
    const auto shape = static_cast<Shape> (state.range (0));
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

// The same states restored through the built plug-in's VST3 doors, as a host restores a project:
// each state is checked once, and the processor's restore takes the tree that check read. The
// bundle keeps its own pool of names, which a benchmark cannot empty: from the second iteration
// on, the distinct-names state meets its names pooled, so that row leaves out the cost of
// pooling them, which the processor's own row includes.
void restoreWorstStateThroughVst3 (benchmark::State& state)
{
    const auto shape = static_cast<Shape> (state.range (0));
    Vst3Pair pair;
    if (! pair.ready)
    {
        state.SkipWithError ("the bundle could not be loaded");
        return;
    }

    // The wrapper ends each state it saves with its trailer; a host hands that back.
    HostStream plain;
    pair.component->getState (&plain);
    const auto trailerSize = testing_support::wrapperTrailer().getSize();
    const std::vector<char> trailer (plain.bytes.end() - static_cast<std::ptrdiff_t> (trailerSize), plain.bytes.end());

    tolvo::PluginProcessor processor;
    const auto worstBlob = testing_support::blobOf (worstState (processor, shape));
    HostStream worst;
    worst.bytes.assign (static_cast<const char*> (worstBlob.getData()), static_cast<const char*> (worstBlob.getData()) + worstBlob.getSize());
    worst.bytes.insert (worst.bytes.end(), trailer.begin(), trailer.end());

    for (auto _ : state)
    {
        state.PauseTiming();
        pair.restore (plain);
        state.ResumeTiming();

        if (! pair.restore (worst))
        {
            state.SkipWithError ("the state was refused");
            return;
        }
    }

    HostStream restored;
    pair.component->getState (&restored);
    if (restored.bytes.size() < worst.bytes.size())
        state.SkipWithError ("the state was not restored whole");

    state.counters["bytes"] = static_cast<double> (worst.bytes.size());
}

// Each shape of costly state, in milliseconds.
void everyShape (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName ("shape")->Arg (distinctNames)->Arg (manyNodes)->Arg (manyProperties)->Arg (manyTexts)->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (restoreWorstState)->Apply (everyShape);
BENCHMARK (restoreWorstStateThroughVst3)->Apply (everyShape);
