// Speaks VST3 to the built bundle directly, call by call as Ardour does, to show what the plug-in
// makes of hosts that break the process contract in ways real hosts do: more channels than the
// bus arrangement (Ardour's mono tracks), blocks longer than the set-up maximum, process calls
// while inactive, set-ups and arrangements the chain cannot serve, streams that miscount, and
// component handlers that must not be called back from inside the host's own state calls, nor
// later because of them; and that no interface a host can ask for leads past the plug-in's own
// objects to the framework's.

#include <gtest/gtest.h>

#include "host/TestSignal.h"
#include "plugin/vst3/CheckedState.h"
#include "plugin/vst3/GuardedComponentHandler.h"
#include "plugin/vst3/TerminatedAttributeList.h"
#include "support/StateTrailer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

// Every header of the SDK that defines an interface, for the table of them all.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/icloneable.h>
#include <pluginterfaces/base/ipersistent.h>
#include <pluginterfaces/base/istringresult.h>
#include <pluginterfaces/base/iupdatehandler.h>
#include <pluginterfaces/vst/ivstautomationstate.h>
#include <pluginterfaces/vst/ivstinterappaudio.h>
#include <pluginterfaces/vst/ivstmidilearn.h>
#include <pluginterfaces/vst/ivstnoteexpression.h>
#include <pluginterfaces/vst/ivstparameterfunctionname.h>
#include <pluginterfaces/vst/ivstphysicalui.h>
#include <pluginterfaces/vst/ivstpluginterfacesupport.h>
#include <pluginterfaces/vst/ivstprefetchablesupport.h>
#include <pluginterfaces/vst/ivstrepresentation.h>
#include <pluginterfaces/vst/ivsttestplugprovider.h>
#pragma GCC diagnostic pop

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <numeric>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
using namespace Steinberg;

constexpr double sampleRate = 48000.0;
constexpr auto mono = Vst::SpeakerArr::kMono;
constexpr auto stereo = Vst::SpeakerArr::kStereo;

// The bundle's module, opened and entered once for the whole run, as a host keeps it.
IPluginFactory* bundleFactory()
{
    static IPluginFactory* const factory = []() -> IPluginFactory*
    {
        const auto library = juce::File (BRELVA_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Brelva.so");
        void* const handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return nullptr;
        using Entry = bool (*) (void*);
        auto* const moduleEntry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto* const getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (handle))
            return nullptr;
        return getFactory();
    }();
    return factory;
}

using Channels = std::vector<std::vector<float>>;

// A host object of the test's, answering FUnknown (as its first interface) and each of its
// interfaces with itself. It counts the references the plug-in takes and gives back, and lives as
// long as the test or the host that made it, which holds the first reference: by the time it goes
// the plug-in must have given back every reference it took, and it must never give back more.
template <typename Interface, typename... More>
class HostObject : public Interface, public More...
{
public:
    HostObject() = default;

    ~HostObject() { EXPECT_EQ (references.load(), 1u) << typeid (Interface).name() << ": references the plug-in took and gave back differ"; }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        *obj = nullptr;
        if (FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, Interface::iid))
            *obj = static_cast<Interface*> (this);
        ((*obj == nullptr && FUnknownPrivate::iidEqual (queried, More::iid) ? void (*obj = static_cast<More*> (this)) : void()), ...);
        if (*obj == nullptr)
            return kNoInterface;
        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        if (const auto held = references.fetch_sub (1); held > 1)
            return held - 1;
        ++references;
        ADD_FAILURE() << typeid (Interface).name() << ": the plug-in gave back a reference it did not take";
        return references;
    }

    uint32 referenceCount() const { return references; }

    HostObject (const HostObject&) = delete;
    HostObject& operator= (const HostObject&) = delete;

private:
    std::atomic<uint32> references { 1 };
};

// A host's state stream in memory. `reportRead`, when set, turns the count of bytes actually read
// into the count the stream reports, as a faulty host stream would.
class MemoryStream final : public HostObject<IBStream>
{
public:
    std::vector<char> bytes;
    std::function<int32 (int32 asked, int32 read)> reportRead;

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto count = static_cast<int32> (std::clamp<int64> (numBytes, 0, static_cast<int64> (bytes.size()) - position));
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = reportRead ? reportRead (numBytes, count) : count;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        const auto* const data = static_cast<const char*> (buffer);
        bytes.resize (std::max (bytes.size(), static_cast<size_t> (position + numBytes)));
        std::copy (data, data + numBytes, bytes.begin() + position);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        position = std::clamp<int64> ((mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (bytes.size())) + pos,
                                      0, static_cast<int64> (bytes.size()));
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

private:
    int64 position = 0;
};

// A connection point of the host's own, standing in for `peer`: some hosts connect the component
// and the controller each to such a proxy rather than to each other, and pass messages on.
class HostProxy final : public HostObject<Vst::IConnectionPoint>
{
public:
    explicit HostProxy (Vst::IConnectionPoint& peerIn) : peer (peerIn) {}

    tresult PLUGIN_API connect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify (Vst::IMessage* message) override { return peer.notify (message); }

private:
    Vst::IConnectionPoint& peer;
};

// A message as a host makes it, with its attribute list (whole numbers only: all the framework
// sends) in the same object, or, as a broken host may send it, with none.
class HostMessage final : public Vst::IMessage,
                          public Vst::IAttributeList
{
public:
    bool withoutAttributes = false;

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, Vst::IMessage::iid))
        {
            addRef();
            *obj = static_cast<Vst::IMessage*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (queried, Vst::IAttributeList::iid))
        {
            addRef();
            *obj = static_cast<Vst::IAttributeList*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        const auto remaining = --references;
        if (remaining == 0)
            delete this;
        return remaining;
    }

    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return withoutAttributes ? nullptr : this; }

    tresult PLUGIN_API setInt (AttrID key, int64 value) override
    {
        ints[key] = value;
        return kResultOk;
    }

    tresult PLUGIN_API getInt (AttrID key, int64& value) override
    {
        const auto found = ints.find (key);
        if (found == ints.end())
            return kResultFalse;
        value = found->second;
        return kResultOk;
    }

    tresult PLUGIN_API setFloat (AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat (AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString (AttrID, const Vst::TChar*) override { return kResultFalse; }
    tresult PLUGIN_API getString (AttrID, Vst::TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary (AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary (AttrID, const void*&, uint32&) override { return kResultFalse; }

private:
    ~HostMessage() = default;

    std::atomic<uint32> references { 1 };
    std::string id;
    std::map<std::string, int64> ints;
};

// The host context a host hands the controller, making the messages it sends.
class MessagingHost final : public HostObject<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        std::fill (name, name + 128, Vst::TChar {});
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID cid, TUID interfaceId, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid) && FUnknownPrivate::iidEqual (interfaceId, Vst::IMessage::iid))
        {
            *obj = static_cast<Vst::IMessage*> (new HostMessage());
            return kResultOk;
        }
        *obj = nullptr;
        return kResultFalse;
    }
};

// A host's attribute list that answers every text as the SDK's own list answers a long track
// name: the caller's buffer filled to its last unit, without a terminator.
class LongNameList final : public HostObject<Vst::IAttributeList>
{
public:
    int textsRead = 0;
    // Of those, the texts read while nothing but the host held the list: read straight into the
    // reader's buffer, with nothing of the plug-in's in between to end them.
    int textsReadUnheld = 0;

    tresult PLUGIN_API getString (AttrID, Vst::TChar* string, uint32 sizeInBytes) override
    {
        ++textsRead;
        textsReadUnheld += referenceCount() == 1 ? 1 : 0;
        std::fill (string, string + sizeInBytes / sizeof (Vst::TChar), Vst::TChar ('A'));
        return kResultOk;
    }

    tresult PLUGIN_API setInt (AttrID, int64) override { return kResultFalse; }
    tresult PLUGIN_API getInt (AttrID, int64&) override { return kResultFalse; }
    tresult PLUGIN_API setFloat (AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat (AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString (AttrID, const Vst::TChar*) override { return kResultFalse; }
    tresult PLUGIN_API setBinary (AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary (AttrID, const void*&, uint32&) override { return kResultFalse; }
};

// How a host connects the component and its controller.
enum class Connection
{
    direct,             // each to the other, as JUCE's hosting does
    throughHostProxies, // each to a proxy of the host's, with messages passed on by the host, the component first
    controllerFirst     // through host proxies, the controller first, so its message comes before the component connects
};

const char* nameOf (Connection connection)
{
    return connection == Connection::direct ? "Direct" : connection == Connection::throughHostProxies ? "ThroughHostProxies" : "ControllerFirst";
}

std::ostream& operator<< (std::ostream& os, Connection connection) { return os << nameOf (connection); }

// One parameter change in a process call, as a host sends an automation step.
class ParameterStep final : public Vst::IParameterChanges,
                            public Vst::IParamValueQueue
{
public:
    ParameterStep (Vst::ParamID idIn, int32 offsetIn, Vst::ParamValue valueIn) : id (idIn), offset (offsetIn), value (valueIn) {}

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }

    // Lives on the test's stack.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return 1; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return index == 0 ? this : nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
    {
        if (index != 0)
            return kInvalidArgument;
        sampleOffset = offset;
        pointValue = value;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    Vst::ParamID id;
    int32 offset;
    Vst::ParamValue value;
};

// One Brelva component driven through the raw interfaces, from creation to teardown.
class DirectHost
{
public:
    DirectHost (Vst::SpeakerArrangement in, Vst::SpeakerArrangement out, int32 maxBlock, double rateIn = sampleRate)
        : rate (rateIn)
    {
        auto* factory = bundleFactory();
        if (factory == nullptr)
            return;
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;
        component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
        if (processor == nullptr)
            return;

        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, rate };
        arrangeResult = processor->setBusArrangements (&in, 1, &out, 1);
        const auto arranged = arrangeResult == kResultTrue;
        setupResult = processor->setupProcessing (setup);
        // Hosts go on after a refused setup; the plug-in must still be safe to run.
        ready = arranged && component->setActive (true) == kResultOk;
        processor->setProcessing (true);
    }

    ~DirectHost() { release(); }

    // The host's teardown, as Ardour's: the two disconnected, the handler taken back, each ended
    // and released.
    void release()
    {
        if (controller != nullptr)
        {
            if (componentPeer != nullptr)
                FUnknownPtr<Vst::IConnectionPoint> (component)->disconnect (componentPeer);
            if (controllerPeer != nullptr)
                FUnknownPtr<Vst::IConnectionPoint> (controller)->disconnect (controllerPeer);
            controller->setComponentHandler (nullptr);
            controller->terminate();
        }
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }
        if (component != nullptr)
            component->terminate();
        letGo();
    }

    // Lets go of the controller and the component without disconnecting them, taking the handler
    // back, deactivating or ending either, as a host that gives up on a plug-in half set up does.
    void letGo()
    {
        tolvo::vst3::releaseEach ({ controller, processor, component });
        controller = nullptr;
        processor = nullptr;
        component = nullptr;
    }

    bool isReady() const { return ready; }
    tresult setupResult = kResultFalse;
    tresult arrangeResult = kResultFalse;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;

    // Creates the component's edit controller as a host does (the class the component names),
    // hands it `handler` and connects the two, in the order Ardour and JUCE's hosting keep. Connected directly, the controller gets
    // no host context, so the two can find each other only through the connection itself; through
    // proxies it gets one that makes messages, as hosts that connect that way do.
    bool attachController (Vst::IComponentHandler& handler, Connection connection = Connection::direct)
    {
        if (connection != Connection::direct)
            application = std::make_unique<MessagingHost>();
        TUID controllerClass {};
        if (component == nullptr || component->getControllerClassId (controllerClass) != kResultOk
            || bundleFactory()->createInstance (controllerClass, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller == nullptr || controller->initialize (application.get()) != kResultOk
            || controller->setComponentHandler (&handler) != kResultOk)
            return false;
        FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return false;
        componentPeer = controllerPoint.get();
        controllerPeer = componentPoint.get();
        if (connection != Connection::direct)
        {
            toController = std::make_unique<HostProxy> (*controllerPoint);
            toComponent = std::make_unique<HostProxy> (*componentPoint);
            componentPeer = toController.get();
            controllerPeer = toComponent.get();
        }
        if (connection == Connection::controllerFirst)
            controllerPoint->connect (controllerPeer);
        componentPoint->connect (componentPeer);
        if (connection != Connection::controllerFirst)
            controllerPoint->connect (controllerPeer);
        return true;
    }

    // Lets go of the processor the host holds and takes the one that the component's `route`
    // interface answers for IAudioProcessor, as a host holding only that interface would.
    bool takeProcessorThrough (const TUID route)
    {
        FUnknown* via = nullptr;
        if (component->queryInterface (route, reinterpret_cast<void**> (&via)) != kResultOk || via == nullptr)
            return false;
        Vst::IAudioProcessor* reached = nullptr;
        const auto found = via->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&reached)) == kResultOk;
        via->release();
        if (! found || reached == nullptr)
            return false;
        processor->release();
        processor = reached;
        return true;
    }

    // One process call: `input` as the host's input channels, and `output` (its size the channels
    // the host passes) as its output channels, filled in place.
    tresult process (const Channels& input, Channels& output)
    {
        std::vector<float*> inPointers, outPointers;
        for (const auto& channel : input)
            inPointers.push_back (const_cast<float*> (channel.data()));
        for (auto& channel : output)
            outPointers.push_back (channel.data());
        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = static_cast<int32> (inPointers.size());
        inBus.channelBuffers32 = inPointers.data();
        outBus.numChannels = static_cast<int32> (outPointers.size());
        outBus.channelBuffers32 = outPointers.data();
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = static_cast<int32> (output.front().size());
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        return processor->process (data);
    }

    // Sends `input` (one vector per channel the host passes) in blocks of `block` samples, each
    // block in process calls of at most `callLimit` samples, and returns the `outputChannels`
    // channels the host passes for output. `step`, when given, goes with the first call.
    Channels render (const Channels& input, int outputChannels, int block, int callLimit, ParameterStep* step = nullptr)
    {
        const auto length = static_cast<int> (input.front().size());
        Channels output (static_cast<size_t> (outputChannels), std::vector<float> (static_cast<size_t> (length), 0.0f));
        std::vector<float*> inPointers (input.size()), outPointers (output.size());
        Vst::ProcessContext context {};
        context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
        context.sampleRate = rate;
        context.tempo = 120.0;

        for (int start = 0; start < length; start += std::min (callLimit, block - start % block))
        {
            const auto samples = std::min ({ callLimit, block - start % block, length - start });
            for (size_t ch = 0; ch < input.size(); ++ch)
                inPointers[ch] = const_cast<float*> (input[ch].data()) + start;
            for (size_t ch = 0; ch < output.size(); ++ch)
                outPointers[ch] = output[ch].data() + start;

            Vst::AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = static_cast<int32> (inPointers.size());
            inBus.channelBuffers32 = inPointers.data();
            outBus.numChannels = static_cast<int32> (outPointers.size());
            outBus.channelBuffers32 = outPointers.data();
            context.projectTimeSamples = start;

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = samples;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.processContext = &context;
            data.inputParameterChanges = start == 0 ? step : nullptr;
            EXPECT_EQ (processor->process (data), kResultOk) << "block at " << start;
        }
        return output;
    }

private:
    double rate;
    bool ready = false;
    std::unique_ptr<MessagingHost> application;
    std::unique_ptr<HostProxy> toController, toComponent;
    // What each side was connected to, for the disconnect.
    Vst::IConnectionPoint* componentPeer = nullptr;
    Vst::IConnectionPoint* controllerPeer = nullptr;
};

using Clock = std::chrono::steady_clock;

// A host built as Ardour 7.3's VST3 host is (libs/ardour/vst3_plugin.cc, class VST3PI), and its
// component handler:
// - its controls start at each parameter's declared default;
// - inserting the plug-in ends with the controller handed the component's own state once
//   (component getState, controller setComponentState), holding no lock, and nothing read back;
// - a preset load holds the host's lock across the component's setState and the controller's
//   setComponentState and then reads every value back itself; a preset holding no component
//   state makes it sync the controller with the component's own state instead, still locked;
// - restartComponent (kParamValuesChanged) takes that lock and reads every value back from the
//   controller, writing each that differs into its control and sending it to the processor;
// - a value the host sets goes into its control and to the processor at once, and into the
//   controller when the control is next read.
// The lock does not nest, so taking it on the thread that holds it would hang Ardour: here that
// fails the test instead, as does waiting five seconds for it. Every call into the handler is
// recorded with its thread and time, and so is every state call the host makes. It outlives the
// DirectHost it is handed to, whose teardown hands it back.
class ArdourHost final : public HostObject<Vst::IComponentHandler, Vst::IComponentHandler2>
{
public:
    // The insert up to its last step: the controller made, handed this handler and connected,
    // and the controls built.
    bool attach (DirectHost& hostIn, Connection connection)
    {
        host = &hostIn;
        if (! host->attachController (*this, connection))
            return false;
        const std::lock_guard<std::mutex> hold (data);
        Vst::ParameterInfo info {};
        for (int32 i = 0; i < host->controller->getParameterCount(); ++i)
            if (host->controller->getParameterInfo (i, info) == kResultOk)
                controls[info.id] = info.defaultNormalizedValue;
        return true;
    }

    // The insert's last step, and a load's when the preset holds no component state.
    tresult sync()
    {
        const StateCall inStateCall (*this);
        MemoryStream state;
        if (host->component->getState (&state) != kResultOk)
            return kResultFalse;
        state.seek (0, IBStream::kIBSeekSet, nullptr);
        return host->controller->setComponentState (&state);
    }

    // A preset load: the state loaded under the host's lock. `componentState` null: a preset that
    // holds none. Whether the plug-in took it.
    bool loadPreset (const std::vector<char>* componentState)
    {
        bool taken = false;
        underLock ([&] { taken = loadState (componentState); });
        return taken;
    }

    // The load itself (a session load makes it without the lock), and every value read back.
    bool loadState (const std::vector<char>* componentState)
    {
        bool taken = false;
        if (componentState == nullptr)
            taken = sync() == kResultOk;
        else
        {
            const StateCall inStateCall (*this);
            MemoryStream state;
            state.bytes = *componentState;
            taken = host->component->setState (&state) == kResultOk;
            state.seek (0, IBStream::kIBSeekSet, nullptr);
            taken = host->controller->setComponentState (&state) == kResultOk && taken;
        }
        if (taken)
            readBack();
        return taken;
    }

    template <typename Calls>
    void underLock (Calls&& calls)
    {
        const std::lock_guard<std::timed_mutex> hold (lock);
        holder = std::this_thread::get_id();
        calls();
        holder = std::thread::id();
    }

    // The host's own set of a value.
    void set (Vst::ParamID id, Vst::ParamValue value)
    {
        const std::lock_guard<std::mutex> hold (data);
        controls[id] = value;
        sentToProcessor[id] = value;
        controllerLags.insert (id);
    }

    // A control read as the host reads it: a value it set reaches the controller first.
    Vst::ParamValue read (Vst::ParamID id)
    {
        const std::lock_guard<std::mutex> hold (data);
        if (controllerLags.erase (id) > 0)
            host->controller->setParamNormalized (id, controls.at (id));
        return controls.at (id);
    }

    std::map<Vst::ParamID, Vst::ParamValue> shownControls() const
    {
        const std::lock_guard<std::mutex> hold (data);
        return controls;
    }

    // The last value the host sent the processor for `id`; NaN when it sent none.
    Vst::ParamValue lastSentToProcessor (Vst::ParamID id) const
    {
        const std::lock_guard<std::mutex> hold (data);
        const auto sent = sentToProcessor.find (id);
        return sent != sentToProcessor.end() ? sent->second : std::numeric_limits<Vst::ParamValue>::quiet_NaN();
    }

    std::vector<std::string> calls() const
    {
        const std::lock_guard<std::mutex> hold (data);
        std::vector<std::string> names;
        for (const auto& call : log)
            names.push_back (call.name);
        return names;
    }

    // The calls into the handler made after the host's state calls returned, between them or on
    // another thread than theirs.
    std::vector<std::string> callsOutsideTheStateCalls() const
    {
        const std::lock_guard<std::mutex> hold (data);
        std::vector<std::string> outside;
        for (const auto& call : log)
            if (std::none_of (stateCalls.begin(), stateCalls.end(), [&] (const StateCallRecord& state)
                              { return state.thread == call.thread && state.began <= call.at && call.at <= state.ended; }))
                outside.push_back (call.name + (call.thread == std::this_thread::get_id() ? " after a state call" : " from another thread"));
        return outside;
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return record ("beginEdit"); }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return record ("performEdit"); }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return record ("endEdit"); }
    tresult PLUGIN_API setDirty (TBool) override { return record ("setDirty"); }
    tresult PLUGIN_API requestOpenEditor (FIDString) override { return record ("requestOpenEditor"); }
    tresult PLUGIN_API startGroupEdit() override { return record ("startGroupEdit"); }
    tresult PLUGIN_API finishGroupEdit() override { return record ("finishGroupEdit"); }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        record ("restartComponent");
        if ((flags & Vst::kParamValuesChanged) == 0 || host == nullptr)
            return kResultOk;
        if (holder == std::this_thread::get_id())
        {
            ADD_FAILURE() << "restartComponent on the thread holding the host's lock: Ardour would hang here";
            return kResultOk;
        }
        std::unique_lock<std::timed_mutex> hold (lock, std::defer_lock);
        if (! hold.try_lock_for (std::chrono::seconds (5)))
        {
            ADD_FAILURE() << "restartComponent waited five seconds for the host's lock: Ardour would hang here";
            return kResultOk;
        }
        readBack();
        return kResultOk;
    }

private:
    struct CallRecord
    {
        std::string name;
        std::thread::id thread;
        Clock::time_point at;
    };

    struct StateCallRecord
    {
        std::thread::id thread;
        Clock::time_point began, ended;
    };

    class StateCall
    {
    public:
        explicit StateCall (ArdourHost& ownerIn) : owner (ownerIn) {}

        ~StateCall()
        {
            const std::lock_guard<std::mutex> hold (owner.data);
            owner.stateCalls.push_back ({ std::this_thread::get_id(), began, Clock::now() });
        }

    private:
        ArdourHost& owner;
        const Clock::time_point began = Clock::now();
    };

    tresult record (const char* name)
    {
        const std::lock_guard<std::mutex> hold (data);
        log.push_back ({ name, std::this_thread::get_id(), Clock::now() });
        return kResultOk;
    }

    // Every value read back from the controller: each that differs goes into its control and to
    // the processor.
    void readBack()
    {
        const std::lock_guard<std::mutex> hold (data);
        for (auto& [id, value] : controls)
        {
            const auto running = host->controller->getParamNormalized (id);
            if (running != value)
            {
                value = running;
                sentToProcessor[id] = running;
            }
        }
    }

    DirectHost* host = nullptr;
    std::timed_mutex lock;
    std::atomic<std::thread::id> holder {};
    // The host's own data, and the records.
    mutable std::mutex data;
    std::map<Vst::ParamID, Vst::ParamValue> controls, sentToProcessor;
    std::set<Vst::ParamID> controllerLags;
    std::vector<CallRecord> log;
    std::vector<StateCallRecord> stateCalls;
};

// The ID of the parameter titled `title`, as the controller lists it; 0 when there is none.
Vst::ParamID parameterTitled (const juce::String& title)
{
    ArdourHost handler;
    DirectHost host (stereo, stereo, 512);
    if (! host.isReady() || ! host.attachController (handler))
        return 0;
    Vst::ParameterInfo info {};
    for (int32 i = 0; i < host.controller->getParameterCount(); ++i)
        if (host.controller->getParameterInfo (i, info) == kResultOk
            && juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) == title)
            return info.id;
    return 0;
}

// The test voice's left channel, and a different, louder signal for a channel the plug-in must
// not hear.
Channels hostInput (int channels, double seconds)
{
    const auto voice = brelvahost::makeVocalTestSignal (sampleRate, seconds);
    Channels input (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (voice.getNumSamples())));
    for (int i = 0; i < voice.getNumSamples(); ++i)
    {
        input[0][static_cast<size_t> (i)] = voice.getSample (0, i);
        for (size_t ch = 1; ch < input.size(); ++ch)
            input[ch][static_cast<size_t> (i)] = 0.5f * std::sin (0.05f * static_cast<float> (i));
    }
    return input;
}

float rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const auto s : samples)
        sum += static_cast<double> (s) * s;
    return static_cast<float> (std::sqrt (sum / static_cast<double> (samples.size())));
}

struct HostCase
{
    const char* id;
    const char* name;
    Vst::SpeakerArrangement in, out;
    int hostInputs, hostOutputs; // channels the host passes per bus
    int32 maxBlock;              // announced in setupProcessing
    int block;                   // actually sent
    const char* stepped = nullptr; // the title of a parameter both hosts step at the first sample
    Vst::ParamValue steppedTo = 0.0;
};

std::ostream& operator<< (std::ostream& os, const HostCase& c) { return os << c.name; }

class QuirkyHost : public testing::TestWithParam<HostCase>
{
};

// The same audio through a host that keeps to the contract (the arranged channels, each block in
// calls of at most the announced size) is the reference: the quirky host must get exactly that, and a host output
// channel beyond the arrangement carries the last arranged channel.
TEST_P (QuirkyHost, GetsWhatAHostKeepingToTheContractGets)
{
    const auto& c = GetParam();
    const auto arrangedIn = Vst::SpeakerArr::getChannelCount (c.in);
    const auto arrangedOut = Vst::SpeakerArr::getChannelCount (c.out);
    const auto input = hostInput (c.hostInputs, 0.5);
    std::unique_ptr<ParameterStep> step;
    if (c.stepped != nullptr)
    {
        const auto id = parameterTitled (c.stepped);
        ASSERT_NE (id, 0u) << c.name << ": no parameter titled " << c.stepped;
        step = std::make_unique<ParameterStep> (id, 0, c.steppedTo);
    }

    DirectHost reference (c.in, c.out, c.maxBlock);
    ASSERT_TRUE (reference.isReady() && reference.setupResult == kResultOk) << c.name;
    const auto expected = reference.render (Channels (input.begin(), input.begin() + arrangedIn), arrangedOut,
                                            c.block, static_cast<int> (c.maxBlock), step.get());

    DirectHost quirky (c.in, c.out, c.maxBlock);
    ASSERT_TRUE (quirky.isReady() && quirky.setupResult == kResultOk) << c.name;
    const auto output = quirky.render (input, c.hostOutputs, c.block, c.block, step.get());

    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        const auto& want = expected[std::min (ch, expected.size() - 1)];
        EXPECT_GT (rms (want), 0.01f) << c.name << ": the reference voice is missing on channel " << ch;
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ (output[ch][i], want[i]) << c.name << ": channel " << ch << " sample " << i << " (exact)";
    }
}

INSTANTIATE_TEST_SUITE_P (
    DirectVst3, QuirkyHost,
    testing::Values (
        HostCase { "ArdourMonoTrack", "mono track as Ardour sends it: mono in arranged, two input channels",
                   mono, stereo, 2, 2, 512, 512 },
        HostCase { "MonoMonoTwoChannels", "mono in and out arranged, two channels each way", mono, mono, 2, 2, 512, 512 },
        HostCase { "LongBlock", "set up for 64, sends 4096", stereo, stereo, 2, 2, 64, 4096 },
        HostCase { "LongBlockShortLastPiece", "set up for 64, sends 1000 (a short last piece)", stereo, stereo, 2, 2, 64, 1000 },
        HostCase { "ArdourMonoTrackLongBlock", "both at once on a mono track", mono, stereo, 2, 2, 64, 4096 },
        HostCase { "LongBlockParameterStep", "set up for 64, sends 4096 with the output gain stepped at its first sample",
                   stereo, stereo, 2, 2, 64, 4096, "Out Gain", 0.25 },
        HostCase { "StereoOutputFourChannels", "stereo out arranged, four output channels: the extra two carry the right",
                   stereo, stereo, 2, 4, 512, 512 }),
    [] (const testing::TestParamInfo<HostCase>& param) { return std::string (param.param.id); });
// A setup for blocks of no samples would leave no room for any block: it is refused, and the
// component keeps the setup it had, so the blocks that follow still come back processed.
TEST (DirectVst3, SetupForBlocksOfNoSamplesIsRefused)
{
    DirectHost host (stereo, stereo, 0);
    ASSERT_TRUE (host.isReady());
    EXPECT_NE (host.setupResult, kResultOk) << "setup for 0 samples";

    const auto output = host.render (hostInput (2, 0.25), 2, 512, 512);
    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        EXPECT_TRUE (std::all_of (output[ch].begin(), output[ch].end(), [] (float s) { return std::isfinite (s); }))
            << "channel " << ch;
        EXPECT_GT (rms (output[ch]), 0.01f) << "channel " << ch;
    }
}

// The first automatable parameter the controller lists that takes any value; 0 when there is none.
Vst::ParamID firstContinuousParameter (Vst::IEditController& controller)
{
    Vst::ParameterInfo info {};
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
        if (controller.getParameterInfo (i, info) == kResultOk && info.stepCount == 0
            && (info.flags & Vst::ParameterInfo::kCanAutomate) != 0)
            return info.id;
    return 0;
}

// A component and its controller, however the host connected them, share one processor. Each test
// starts with the pair made as Ardour inserts it, up to the insert's last step (the sync), and the
// first continuous parameter found.
class ConnectedPair : public testing::TestWithParam<Connection>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (host.isReady() && handler.attach (host, GetParam()));
        id = firstContinuousParameter (*host.controller);
        ASSERT_NE (id, 0u) << "no continuous parameter";
    }

    // The component's state with the parameter at `value`, the processor's value put back after.
    std::vector<char> stateWith (Vst::ParamValue value)
    {
        const auto running = host.controller->getParamNormalized (id);
        host.controller->setParamNormalized (id, value);
        MemoryStream state;
        EXPECT_EQ (host.component->getState (&state), kResultOk);
        host.controller->setParamNormalized (id, running);
        return state.bytes;
    }

    ArdourHost handler;
    DirectHost host { stereo, stereo, 512 };
    Vst::ParamID id = 0;
};

// Ardour's controls start at the declared defaults and are read back, after the insert's sync,
// only when the plug-in tells it to: as soon as the sync returns they show every value a fresh
// instance runs (the startup preset's), not the declared defaults.
TEST_P (ConnectedPair, FreshInstanceShowsTheHostTheValuesItRuns)
{
    const auto defaults = handler.shownControls();
    ASSERT_EQ (handler.sync(), kResultOk);

    int startedElsewhere = 0;
    for (const auto& [parameter, shown] : handler.shownControls())
    {
        const auto running = host.controller->getParamNormalized (parameter);
        EXPECT_NEAR (shown, running, 1e-6) << "parameter " << parameter << " (declared default " << defaults.at (parameter) << ")";
        startedElsewhere += std::abs (running - defaults.at (parameter)) > 1e-6 ? 1 : 0;
    }
    EXPECT_EQ (handler.shownControls().size(), 30u);
    EXPECT_GT (startedElsewhere, 0) << "the startup preset sets no parameter away from its declared default: this shows nothing";
}

// A preset load holds the host's lock, which its restartComponent waits for: the load finishes,
// with the preset's value in the controller, the host's control and the processor, also when it
// is the host's first state call (before any sync) and when the preset holds no component state
// (the host then syncs again, still locked).
TEST_P (ConnectedPair, PresetLoadsUnderTheHostsLock)
{
    const auto saved = host.controller->getParamNormalized (id) > 0.5 ? 0.2 : 0.8;
    const auto preset = stateWith (saved);

    const auto expectLoaded = [&] (const char* load)
    {
        EXPECT_NEAR (host.controller->getParamNormalized (id), saved, 1e-6) << load << ": the controller";
        EXPECT_NEAR (handler.shownControls().at (id), saved, 1e-6) << load << ": the host's control";
        EXPECT_NEAR (handler.lastSentToProcessor (id), saved, 1e-6) << load << ": the processor";
    };
    EXPECT_TRUE (handler.loadPreset (&preset));
    expectLoaded ("the host's first state call");
    ASSERT_EQ (handler.sync(), kResultOk);
    EXPECT_TRUE (handler.loadPreset (nullptr));
    expectLoaded ("a preset holding no component state");
}

// Another instance inserted on another thread while this one loads a preset under its lock (the
// component's setState taken, the controller's setComponentState still to come), with the very
// state this one loads: the other's sync is not taken for the second half of this load, nor this
// load's second half for a sync. Neither hangs, and the new instance shows the values it runs.
TEST_P (ConnectedPair, AnotherInstancesSyncDuringALoadIsToldApart)
{
    ArdourHost otherHandler;
    DirectHost other (stereo, stereo, 512);
    ASSERT_TRUE (other.isReady() && otherHandler.attach (other, GetParam()));
    MemoryStream state;
    ASSERT_EQ (other.component->getState (&state), kResultOk);

    handler.underLock ([&]
    {
        state.seek (0, IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ (host.component->setState (&state), kResultOk);
        std::thread ([&] { EXPECT_EQ (otherHandler.sync(), kResultOk); }).join();
        state.seek (0, IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ (host.controller->setComponentState (&state), kResultOk);
    });
    for (const auto& [parameter, shown] : otherHandler.shownControls())
        EXPECT_NEAR (shown, other.controller->getParamNormalized (parameter), 1e-6) << "the new instance's parameter " << parameter;
}

// A value the host sets right after a preset load stays, in its control, in what it sent the
// processor and, once read, in the controller: nothing the plug-in sends after the load makes the
// host read back the controller, which takes the host's value only lazily. Nothing reaches the
// host after its state calls have returned, or from another thread.
TEST_P (ConnectedPair, ValueSetRightAfterALoadStays)
{
    ASSERT_EQ (handler.sync(), kResultOk);
    const std::vector<char> presets[] { stateWith (0.2), stateWith (0.8) };

    for (int round = 0; round < 4; ++round)
    {
        ASSERT_TRUE (handler.loadPreset (&presets[round % 2])) << "round " << round;
        const auto set = round % 2 == 0 ? 0.6 : 0.4;
        handler.set (id, set);
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
        EXPECT_NEAR (handler.shownControls().at (id), set, 1e-6) << "round " << round << ": the host's control";
        EXPECT_NEAR (handler.lastSentToProcessor (id), set, 1e-6) << "round " << round << ": the processor";
        EXPECT_NEAR (handler.read (id), set, 1e-6) << "round " << round << ": the control read";
        EXPECT_NEAR (host.controller->getParamNormalized (id), set, 1e-6) << "round " << round << ": the controller";
    }
    EXPECT_EQ (handler.callsOutsideTheStateCalls(), std::vector<std::string> {});
}

// A host may hold its lock across a preset load and then release the plug-in, whose component
// waits for the framework's message thread as it disconnects: nothing the plug-in does because of
// the load waits for that lock, so the release finishes.
TEST_P (ConnectedPair, HostHoldingItsLockAcrossALoadAndAReleaseFinishes)
{
    ASSERT_EQ (handler.sync(), kResultOk);
    const auto preset = stateWith (host.controller->getParamNormalized (id) > 0.5 ? 0.2 : 0.8);
    handler.underLock ([&]
    {
        EXPECT_TRUE (handler.loadState (&preset));
        host.release();
    });
    EXPECT_EQ (handler.callsOutsideTheStateCalls(), std::vector<std::string> {});
}

// A host may replace its handler on one thread while the framework calls the old one from a state
// call on another: what the plug-in put in front of the old handler lives on for that call, holding
// the host's references until it returns, and gives them back then.
TEST_P (ConnectedPair, HandlerReplacedWhileTheFrameworkCallsItStaysForTheCall)
{
    ArdourHost next;
    const auto held = handler.referenceCount();
    std::thread syncing;
    handler.underLock ([&]
    {
        syncing = std::thread ([&] { handler.sync(); });
        // The sync's notice waits for the lock inside the old handler.
        for (int waited = 0; handler.calls().empty() && waited < 1000; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        EXPECT_EQ (handler.calls(), std::vector<std::string> { "restartComponent" }) << "the sync's notice";
        EXPECT_EQ (host.controller->setComponentHandler (&next), kResultOk);
        EXPECT_EQ (handler.referenceCount(), held) << "the old handler's references while the framework calls it";
    });
    syncing.join();
    EXPECT_EQ (handler.referenceCount(), 1u) << "the old handler's references once the call returned";
    host.controller->setComponentHandler (nullptr);
}

// While the host plays, parameter values reach the processor through process calls alone. A value
// the host sets on the controller then, as hosts do to show automation, must not be written into
// the processor as well, or the two streams of values fight. The component tells its controller
// that the host plays, which it can only when the two found each other on connecting.
TEST_P (ConnectedPair, ControllerValuesStayOutOfTheProcessorWhileTheHostPlays)
{
    host.render (hostInput (2, 512.0 / sampleRate), 2, 512, 512);
    MemoryStream before;
    ASSERT_EQ (host.component->getState (&before), kResultOk);
    host.controller->setParamNormalized (id, host.controller->getParamNormalized (id) > 0.5 ? 0.2 : 0.8);
    MemoryStream after;
    ASSERT_EQ (host.component->getState (&after), kResultOk);
    EXPECT_EQ (after.bytes, before.bytes) << "parameter " << id << " set on the controller while playing reached the processor";
}

INSTANTIATE_TEST_SUITE_P (DirectVst3, ConnectedPair,
                          testing::Values (Connection::direct, Connection::throughHostProxies, Connection::controllerFirst),
                          [] (const testing::TestParamInfo<Connection>& param) { return std::string (nameOf (param.param)); });

// A host that lets go of the pair without disconnecting the two, taking back its handler or ending
// either (as a host does that gives up on a plug-in half set up) gets back every reference it
// handed over, counted by its objects as they go. Connected through the host's proxies, every
// framework object left holds one of the host's (connected directly, the framework's component
// and controller keep each other).
TEST (DirectVst3, HostLettingGoWithoutEndingGetsItsReferencesBack)
{
    ArdourHost handler;
    DirectHost host (stereo, stereo, 512);
    ASSERT_TRUE (host.isReady() && handler.attach (host, Connection::throughHostProxies));
    host.letGo();
}

// The handler the framework is given passes on every call except those made on the thread of a
// host state call while it runs: the same call from another thread, or after the state call,
// reaches the host. From inside, only a restart notice the state call lets through reaches it,
// at once; nothing else does, then or later. Nothing reaches a host that has let go of its
// handler, and its references come back then.
TEST (DirectVst3, HandlerPassesOnEveryCallOutsideTheHostsStateCall)
{
    using tolvo::vst3::ScopedHostStateCall;
    const auto everyCall = [] (tolvo::vst3::GuardedComponentHandler& guarded)
    {
        guarded.performEdit (1, 0.5);
        guarded.setDirty (true);
        guarded.restartComponent (Vst::kParamValuesChanged);
    };
    ArdourHost host;
    auto* guarded = new tolvo::vst3::GuardedComponentHandler (&host);
    everyCall (*guarded);
    EXPECT_EQ (host.calls().size(), 3u) << "outside any state call";
    {
        const ScopedHostStateCall inStateCall;
        everyCall (*guarded);
        EXPECT_EQ (host.calls().size(), 3u) << "from inside the state call";
        {
            const ScopedHostStateCall lettingNoticesThrough (ScopedHostStateCall::Notices::passedOn);
            everyCall (*guarded);
            EXPECT_EQ (host.calls().size(), 4u) << "from inside a state call letting notices through: the notice alone";
        }
        std::thread ([guarded] { guarded->restartComponent (Vst::kParamValuesChanged); }).join();
        EXPECT_EQ (host.calls().size(), 5u) << "from another thread while the state call runs";
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (host.calls().size(), 5u) << "once the state call returned, with the message thread run";
    guarded->restartComponent (Vst::kParamValuesChanged);
    EXPECT_EQ (host.calls().size(), 6u) << "after the state call";

    guarded->detach();
    EXPECT_EQ (host.referenceCount(), 1u) << "references the handler holds after the host let go of it";
    everyCall (*guarded);
    EXPECT_EQ (host.calls().size(), 6u) << "after the host let go of its handler";
    guarded->release();
}

// Arranged mono to mono and prepared, then deactivated and rearranged to stereo out: a process
// call now, before the host activates again, would run a chain prepared for one output channel.
// It gets silence on every channel the host passed, and an error, whether the host asked the
// component for its processor or reached it through the unit info.
TEST (DirectVst3, ProcessWhileInactiveGetsSilence)
{
    for (const bool throughUnitInfo : { false, true })
    {
        const auto* const route = throughUnitInfo ? "the unit info" : "the component";
        DirectHost host (mono, mono, 512);
        ASSERT_TRUE (host.isReady()) << route;
        if (throughUnitInfo)
        {
            ASSERT_TRUE (host.takeProcessorThrough (Vst::IUnitInfo::iid)) << route;
        }
        host.processor->setProcessing (false);
        ASSERT_EQ (host.component->setActive (false), kResultOk) << route;
        auto in = mono;
        auto out = stereo;
        ASSERT_EQ (host.processor->setBusArrangements (&in, 1, &out, 1), kResultTrue) << route;

        Channels output (2, std::vector<float> (512, 0.25f));
        EXPECT_NE (host.process (hostInput (1, 512.0 / sampleRate), output), kResultOk) << route;
        for (size_t ch = 0; ch < output.size(); ++ch)
            EXPECT_TRUE (std::all_of (output[ch].begin(), output[ch].end(), [] (float s) { return s == 0.0f; }))
                << "processor reached through " << route << ": channel " << ch;
    }
}

struct SetupCase
{
    const char* id;
    int32 maxBlock;
    double rate;
    bool served;
};

std::ostream& operator<< (std::ostream& os, const SetupCase& c) { return os << c.id; }

class ProcessSetupLimits : public testing::TestWithParam<SetupCase>
{
};

// A set-up the chain can serve is taken, however large the block; one it cannot is refused, and
// the component goes on at the set-up it had. Either way the voice comes out finite and bounded.
TEST_P (ProcessSetupLimits, AreServedOrRefused)
{
    const auto& c = GetParam();
    DirectHost host (stereo, stereo, c.maxBlock, c.rate);
    ASSERT_TRUE (host.isReady());
    EXPECT_EQ (host.setupResult, c.served ? kResultOk : kInvalidArgument) << c.id;

    const auto block = static_cast<int> (std::min<int32> (c.maxBlock, 20000));
    const auto output = host.render (hostInput (2, 0.5), 2, block, block);
    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        const auto peak = std::accumulate (output[ch].begin(), output[ch].end(), 0.0f,
                                           [] (float p, float s) { return std::isfinite (s) && std::isfinite (p) ? std::max (p, std::abs (s)) : NAN; });
        EXPECT_TRUE (std::isfinite (peak) && peak < 4.0f) << c.id << ": channel " << ch << " peak " << peak << " (under +12 dBFS)";
        EXPECT_GT (rms (output[ch]), 0.001f) << c.id << ": the voice is missing on channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (
    DirectVst3, ProcessSetupLimits,
    testing::Values (SetupCase { "LargestBlock", INT32_MAX, sampleRate, true },
                     SetupCase { "ValidatorLowRate", 512, 1234.5678, true },
                     SetupCase { "ValidatorHighRate", 512, 1234567.8, true },
                     SetupCase { "RateTooLow", 512, 1e-10, false },
                     SetupCase { "RateBelowOneKilohertz", 512, 999.0, false },
                     SetupCase { "RateTooHigh", 512, 2e6, false },
                     SetupCase { "RateFarTooHigh", 512, 1e9, false },
                     SetupCase { "RateNaN", 512, std::numeric_limits<double>::quiet_NaN(), false },
                     SetupCase { "RateInfinite", 512, std::numeric_limits<double>::infinity(), false }),
    [] (const testing::TestParamInfo<SetupCase>& param) { return std::string (param.param.id); });

// Both the component and the controller answer a state as the plug-in's restore takes it: a state
// it refuses, or a stream that miscounts what it read, is answered kResultFalse and leaves
// everything as it was, so that a host can tell the user a project's plug-in state was not
// restored; its own save, which both validators hand back, is answered kResultOk and read back by
// the controller, also when the host restores another state from inside the stream's read.
TEST (DirectVst3, StatesAreAnsweredAsTheRestoreTakesThem)
{
    ArdourHost handler;
    DirectHost host (stereo, stereo, 512);
    ASSERT_TRUE (host.isReady() && host.attachController (handler));
    Vst::ParameterInfo info {};
    ASSERT_EQ (host.controller->getParameterInfo (0, info), kResultOk);
    const auto original = host.controller->getParamNormalized (info.id);
    const auto changedValue = original > 0.5 ? 0.0 : 1.0;

    host.controller->setParamNormalized (info.id, changedValue);
    MemoryStream changed;
    ASSERT_EQ (host.component->getState (&changed), kResultOk);
    host.controller->setParamNormalized (info.id, original);
    MemoryStream before;
    ASSERT_EQ (host.component->getState (&before), kResultOk);

    // The wrapper's trailer on a save of ours: eight zero bytes, no private data, its size, the magic.
    const auto trailerSize = testing_support::wrapperTrailer().getSize();
    const auto withTrailer = [&] (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);
        std::vector<char> bytes (static_cast<const char*> (stream.getData()), static_cast<const char*> (stream.getData()) + stream.getDataSize());
        bytes.insert (bytes.end(), changed.bytes.end() - static_cast<std::ptrdiff_t> (trailerSize), changed.bytes.end());
        return bytes;
    };
    // A tree the reader takes whose save, with the thirty parameter nodes added, has one child
    // more than a node may hold.
    juce::ValueTree crowded ("BrelvaValueTree");
    for (int i = 0; i < 4096 - 29; ++i)
        crowded.appendChild (juce::ValueTree ("extra"), nullptr);

    // The state each row ends by restoring, its tree damaged in place: the same size, a sound trailer.
    auto damaged = before.bytes;
    std::transform (damaged.begin(), damaged.end() - static_cast<std::ptrdiff_t> (trailerSize), damaged.begin(),
                    [] (char c) { return static_cast<char> (~c); });

    // What the boundary hands the wrapper in place of a state it checked, as a host's state.
    std::vector<char> standIn (std::begin (tolvo::vst3::checkedStateStandIn), std::end (tolvo::vst3::checkedStateStandIn));
    standIn.insert (standIn.end(), changed.bytes.end() - static_cast<std::ptrdiff_t> (trailerSize), changed.bytes.end());

    const std::function<int32 (int32, int32)> readsTruly;
    // Hosts hand a stream back rewound, or where the component's save left it.
    const struct { const char* name; std::vector<char> bytes; tresult answer; std::function<int32 (int32, int32)> reportRead; bool atEnd = false; } cases[] = {
        { "3,000 bytes of text", std::vector<char> (3000, 'x'), kResultFalse, readsTruly },
        { "no bytes", {}, kResultFalse, readsTruly },
        { "the save cut in half", std::vector<char> (changed.bytes.begin(), changed.bytes.begin() + static_cast<std::ptrdiff_t> (changed.bytes.size() / 2)),
          kResultFalse, readsTruly },
        { "the state restored last, damaged in place", damaged, kResultFalse, readsTruly },
        { "nothing but the trailer", std::vector<char> (changed.bytes.end() - static_cast<std::ptrdiff_t> (trailerSize), changed.bytes.end()),
          kResultFalse, readsTruly },
        { "a tree with no room for the parameters' nodes", withTrailer (crowded), kResultFalse, readsTruly },
        { "the save from a stream reporting far more than asked", changed.bytes, kResultFalse, [] (int32, int32) { return INT32_MAX; } },
        { "the save from a stream reporting a negative count at the end", changed.bytes, kResultFalse,
          [] (int32, int32 read) { return read > 0 ? read : -1; } },
        { "the stand-in the wrapper is handed for a checked state", standIn, kResultFalse, readsTruly },
        { "the plug-in's own save", changed.bytes, kResultOk, readsTruly },
        { "the plug-in's own save, from a stream whose host restores another state while it is read", changed.bytes, kResultOk,
          [&, nested = false] (int32, int32 read) mutable
          {
              if (! std::exchange (nested, true))
                  host.component->setState (&before);
              return read;
          } },
        { "the plug-in's own save, handed over where the save left the stream", changed.bytes, kResultOk, readsTruly, true },
    };

    for (const auto& c : cases)
    {
        MemoryStream state;
        state.bytes = c.bytes;
        state.reportRead = c.reportRead;
        const auto handOver = [&] { state.seek (0, c.atEnd ? IBStream::kIBSeekEnd : IBStream::kIBSeekSet, nullptr); };
        handOver();
        EXPECT_EQ (host.component->setState (&state), c.answer) << c.name << ": the component's answer";
        handOver();
        EXPECT_EQ (host.controller->setComponentState (&state), c.answer) << c.name << ": the controller's answer";

        MemoryStream after;
        ASSERT_EQ (host.component->getState (&after), kResultOk);
        const auto restored = c.answer == kResultOk;
        EXPECT_EQ (after.bytes, restored ? changed.bytes : before.bytes) << c.name << ": the state (byte for byte)";
        EXPECT_NEAR (host.controller->getParamNormalized (info.id), restored ? changedValue : original, 1e-6) << c.name;

        before.seek (0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ (host.component->setState (&before), kResultOk) << c.name;
        before.seek (0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ (host.controller->setComponentState (&before), kResultOk) << c.name;
    }

    EXPECT_EQ (host.component->setState (nullptr), kInvalidArgument);
    EXPECT_EQ (host.controller->setComponentState (nullptr), kInvalidArgument);
}

// An arrangement naming speakers the SDK does not define is refused before the framework sees it,
// and the arrangement stays as it was.
TEST (DirectVst3, ArrangementOfUndefinedSpeakersIsRefused)
{
    DirectHost host (mono, stereo, 512);
    ASSERT_TRUE (host.isReady());
    host.processor->setProcessing (false);
    ASSERT_EQ (host.component->setActive (false), kResultOk);

    for (const auto arrangement : { ~Vst::SpeakerArrangement { 0 }, Vst::SpeakerArrangement { 1 } << 63 })
    {
        auto in = arrangement;
        auto out = arrangement;
        EXPECT_EQ (host.processor->setBusArrangements (&in, 1, &out, 1), kResultFalse) << std::hex << arrangement;
        Vst::SpeakerArrangement inNow = 0, outNow = 0;
        host.processor->getBusArrangement (Vst::kInput, 0, inNow);
        host.processor->getBusArrangement (Vst::kOutput, 0, outNow);
        EXPECT_EQ (inNow, mono) << std::hex << arrangement;
        EXPECT_EQ (outNow, stereo) << std::hex << arrangement;
    }
}

struct NamedIid
{
    std::string name;
    std::array<char, 16> iid;
};

NamedIid named (const std::string& name, const TUID iid)
{
    NamedIid entry { name, {} };
    std::copy (iid, iid + 16, entry.iid.begin());
    return entry;
}

// Every interface the SDK defines, and the FObject of the SDK's base classes.
std::vector<NamedIid> sdkInterfaces()
{
#define BRELVA_SDK_INTERFACE(name) named (#name, name##_iid)
    std::vector<NamedIid> table {
        BRELVA_SDK_INTERFACE (FUnknown),
        BRELVA_SDK_INTERFACE (ICloneable),
        BRELVA_SDK_INTERFACE (IStringResult),
        BRELVA_SDK_INTERFACE (IString),
        BRELVA_SDK_INTERFACE (IPersistent),
        BRELVA_SDK_INTERFACE (IAttributes),
        BRELVA_SDK_INTERFACE (IAttributes2),
        BRELVA_SDK_INTERFACE (IPluginBase),
        BRELVA_SDK_INTERFACE (IPluginFactory),
        BRELVA_SDK_INTERFACE (IPluginFactory2),
        BRELVA_SDK_INTERFACE (IPluginFactory3),
        BRELVA_SDK_INTERFACE (IUpdateHandler),
        BRELVA_SDK_INTERFACE (IDependent),
        BRELVA_SDK_INTERFACE (IBStream),
        BRELVA_SDK_INTERFACE (ISizeableStream),
        BRELVA_SDK_INTERFACE (IPlugView),
        BRELVA_SDK_INTERFACE (IPlugFrame),
        BRELVA_SDK_INTERFACE (IPlugViewContentScaleSupport),
        BRELVA_SDK_INTERFACE (Linux::IEventHandler),
        BRELVA_SDK_INTERFACE (Linux::ITimerHandler),
        BRELVA_SDK_INTERFACE (Linux::IRunLoop),
        BRELVA_SDK_INTERFACE (Vst::IHostApplication),
        BRELVA_SDK_INTERFACE (Vst::IVst3ToVst2Wrapper),
        BRELVA_SDK_INTERFACE (Vst::IVst3ToAUWrapper),
        BRELVA_SDK_INTERFACE (Vst::IVst3ToAAXWrapper),
        BRELVA_SDK_INTERFACE (Vst::IVst3WrapperMPESupport),
        BRELVA_SDK_INTERFACE (Vst::ChannelContext::IInfoListener),
        BRELVA_SDK_INTERFACE (Vst::IComponentHandler),
        BRELVA_SDK_INTERFACE (Vst::IComponentHandler2),
        BRELVA_SDK_INTERFACE (Vst::IComponentHandler3),
        BRELVA_SDK_INTERFACE (Vst::IComponentHandlerBusActivation),
        BRELVA_SDK_INTERFACE (Vst::IProgress),
        BRELVA_SDK_INTERFACE (Vst::IEditController),
        BRELVA_SDK_INTERFACE (Vst::IEditController2),
        BRELVA_SDK_INTERFACE (Vst::IMidiMapping),
        BRELVA_SDK_INTERFACE (Vst::IEditControllerHostEditing),
        BRELVA_SDK_INTERFACE (Vst::INoteExpressionController),
        BRELVA_SDK_INTERFACE (Vst::IKeyswitchController),
        BRELVA_SDK_INTERFACE (Vst::INoteExpressionPhysicalUIMapping),
        BRELVA_SDK_INTERFACE (Vst::IAudioProcessor),
        BRELVA_SDK_INTERFACE (Vst::IAudioPresentationLatency),
        BRELVA_SDK_INTERFACE (Vst::IProcessContextRequirements),
        BRELVA_SDK_INTERFACE (Vst::IMessage),
        BRELVA_SDK_INTERFACE (Vst::IConnectionPoint),
        BRELVA_SDK_INTERFACE (Vst::IInterAppAudioHost),
        BRELVA_SDK_INTERFACE (Vst::IInterAppAudioConnectionNotification),
        BRELVA_SDK_INTERFACE (Vst::IInterAppAudioPresetManager),
        BRELVA_SDK_INTERFACE (Vst::IParameterFinder),
        BRELVA_SDK_INTERFACE (Vst::IXmlRepresentationController),
        BRELVA_SDK_INTERFACE (Vst::IContextMenuTarget),
        BRELVA_SDK_INTERFACE (Vst::IContextMenu),
        BRELVA_SDK_INTERFACE (Vst::IComponent),
        BRELVA_SDK_INTERFACE (Vst::IAttributeList),
        BRELVA_SDK_INTERFACE (Vst::IStreamAttributes),
        BRELVA_SDK_INTERFACE (Vst::IEventList),
        BRELVA_SDK_INTERFACE (Vst::IPlugInterfaceSupport),
        BRELVA_SDK_INTERFACE (Vst::ITestPlugProvider),
        BRELVA_SDK_INTERFACE (Vst::ITestPlugProvider2),
        BRELVA_SDK_INTERFACE (Vst::IParamValueQueue),
        BRELVA_SDK_INTERFACE (Vst::IParameterChanges),
        BRELVA_SDK_INTERFACE (Vst::IUnitHandler),
        BRELVA_SDK_INTERFACE (Vst::IUnitHandler2),
        BRELVA_SDK_INTERFACE (Vst::IUnitInfo),
        BRELVA_SDK_INTERFACE (Vst::IProgramListData),
        BRELVA_SDK_INTERFACE (Vst::IUnitData),
        BRELVA_SDK_INTERFACE (Vst::IMidiLearn),
        BRELVA_SDK_INTERFACE (Vst::IParameterFunctionName),
        BRELVA_SDK_INTERFACE (Vst::IPrefetchableSupport),
        BRELVA_SDK_INTERFACE (Vst::IAutomationState),
    };
#undef BRELVA_SDK_INTERFACE
    TUID fobject {};
    FObject::iid.toTUID (fobject);
    table.push_back (named ("FObject", fobject));
    return table;
}

// The object a host holds when it holds `face`: what `face` answers for FUnknown.
FUnknown* identityOf (FUnknown* face)
{
    FUnknown* self = nullptr;
    if (face->queryInterface (FUnknown::iid, reinterpret_cast<void**> (&self)) != kResultOk || self == nullptr)
        return nullptr;
    self->release();
    return self;
}

// The references the object behind `face` holds, as its addRef and release report them.
uint32 referencesTo (FUnknown* face)
{
    face->addRef();
    return face->release();
}

// The names of the interfaces in `table` that `face` answers. Each answer must be `start` itself,
// and a refusal must leave the host no pointer.
std::set<std::string> answersOf (FUnknown* face, FUnknown* start, const std::vector<NamedIid>& table, const std::string& path)
{
    std::set<std::string> answered;
    for (const auto& asked : table)
    {
        void* found = &answered;
        if (face->queryInterface (asked.iid.data(), &found) != kResultOk)
        {
            EXPECT_EQ (found, nullptr) << path << " refused " << asked.name << " but left the host a pointer";
            continue;
        }
        answered.insert (asked.name);
        auto* const answer = static_cast<FUnknown*> (found);
        if (answer == nullptr)
        {
            ADD_FAILURE() << path << " answered " << asked.name << " with no object";
            continue;
        }
        EXPECT_EQ (identityOf (answer), start) << path << " answered " << asked.name << " with an object other than itself";
        answer->release();
    }
    return answered;
}

// A host that holds any of the boundary's objects reaches, through every interface the SDK defines
// and every interface each answer offers in turn, only that object: never the framework's objects
// behind it, whose processor takes process calls the boundary would have stopped. The classes'
// own IDs are asked too (the framework answers them with its objects). The references a host
// takes are the references it gives back.
TEST (DirectVst3, EveryInterfaceLeadsBackToTheBoundarysObject)
{
    ArdourHost handler;
    DirectHost host (stereo, stereo, 512);
    ASSERT_TRUE (host.isReady() && host.attachController (handler));

    auto table = sdkInterfaces();
    for (int32 i = 0; i < bundleFactory()->countClasses(); ++i)
    {
        PClassInfo info {};
        ASSERT_EQ (bundleFactory()->getClassInfo (i, &info), kResultOk);
        table.push_back (named (std::string ("the class ID of ") + info.name + " " + info.category, info.cid));
    }

    struct Wrapped
    {
        const char* name;
        FUnknown* object;
        std::set<std::string> interfaces;
    };
    const Wrapped wrapped[] {
        { "factory", bundleFactory(), { "FUnknown", "IPluginFactory", "IPluginFactory2", "IPluginFactory3" } },
        { "component", host.component,
          { "FUnknown", "IPluginBase", "Vst::IComponent", "Vst::IAudioProcessor", "Vst::IConnectionPoint",
            "Vst::IProcessContextRequirements", "Vst::IUnitInfo" } },
        { "controller", host.controller,
          { "FUnknown", "IPluginBase", "Vst::IEditController", "Vst::IEditController2", "Vst::IConnectionPoint",
            "Vst::IUnitInfo", "Vst::IMidiMapping", "Vst::ChannelContext::IInfoListener" } },
    };

    for (const auto& start : wrapped)
    {
        auto* const self = identityOf (start.object);
        ASSERT_NE (self, nullptr) << start.name;
        const auto referencesBefore = referencesTo (self);
        EXPECT_EQ (answersOf (self, self, table, start.name), start.interfaces) << start.name;

        for (const auto& asked : table)
        {
            FUnknown* face = nullptr;
            if (self->queryInterface (asked.iid.data(), reinterpret_cast<void**> (&face)) != kResultOk || face == nullptr)
                continue;
            const auto path = std::string (start.name) + " through " + asked.name;
            EXPECT_EQ (answersOf (face, self, table, path), start.interfaces) << path;
            face->release();
        }
        EXPECT_EQ (referencesTo (self), referencesBefore) << start.name << ": references taken and given back differ";
    }
}

// JUCE's hosting, among others, reads the plug-in's units from the component, or else from the
// controller: both answer with the units the framework lists, the root unit first.
TEST (DirectVst3, UnitInfoComesFromComponentAndController)
{
    ArdourHost handler;
    DirectHost host (stereo, stereo, 512);
    ASSERT_TRUE (host.isReady() && host.attachController (handler));
    for (auto* const object : { static_cast<FUnknown*> (host.component), static_cast<FUnknown*> (host.controller) })
    {
        const auto* const what = object == host.component ? "component" : "controller";
        FUnknownPtr<Vst::IUnitInfo> units (object);
        ASSERT_NE (units, nullptr) << what;
        EXPECT_GE (units->getUnitCount(), 1) << what;
        Vst::UnitInfo root {};
        EXPECT_EQ (units->getUnitInfo (0, root), kResultOk) << what;
        EXPECT_EQ (root.id, Vst::kRootUnitId) << what;
        EXPECT_EQ (root.parentUnitId, Vst::kNoParentUnitId) << what;
    }
}

// The name the framework's controller sends its address under, and the name the component sends
// its token under.
constexpr const char* controllerKey = "JuceVST3EditController";
constexpr const char* tokenKey = "BrelvaComponentToken";

// A message as a host makes it, carrying `number` under `key`, which is also its ID; the caller
// releases it.
HostMessage* hostMessage (const char* key, int64 number, bool withoutAttributes = false)
{
    auto* made = new HostMessage();
    made->setMessageID (key);
    made->setInt (key, number);
    made->withoutAttributes = withoutAttributes;
    return made;
}

// Sends `point` a host's message carrying `number` under `key`.
tresult send (Vst::IConnectionPoint& point, const char* key, int64 number)
{
    auto* const message = hostMessage (key, number);
    const auto answer = point.notify (message);
    message->release();
    return answer;
}

// A host message reaches the framework's component only when it names its own controller: a
// forged address, a live object that is no controller, or a message without an attribute list is
// refused, and the component still finds its real controller through the host's proxies. The
// controller takes no message but a component's token.
TEST (DirectVst3, HostMessagesNamingNoLiveControllerAreRefused)
{
    ArdourHost handler;
    DirectHost host (stereo, stereo, 512);
    ASSERT_TRUE (host.isReady());
    FUnknownPtr<Vst::IConnectionPoint> componentPoint (host.component);
    ASSERT_NE (componentPoint, nullptr);

    const auto message = [] (int64 address, bool withoutAttributes) { return hostMessage (controllerKey, address, withoutAttributes); };
    const struct { const char* name; Vst::IMessage* message; tresult answer; } rows[] = {
        { "an address that is no object", message (0x4141414141, false), kResultFalse },
        { "the address of the component itself", message (static_cast<int64> (reinterpret_cast<intptr_t> (host.component)), false), kResultFalse },
        { "no attribute list", message (0, true), kResultFalse },
        { "no message", nullptr, kInvalidArgument },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (componentPoint->notify (row.message), row.answer) << row.name;
        if (row.message != nullptr)
            row.message->release();
    }

    ASSERT_TRUE (host.attachController (handler, Connection::throughHostProxies));
    FUnknownPtr<Vst::IConnectionPoint> controllerPoint (host.controller);
    ASSERT_NE (controllerPoint, nullptr);
    auto* const text = message (0, true);
    text->setMessageID ("TextMessage");
    EXPECT_EQ (controllerPoint->notify (text), kResultFalse) << "a text message without an attribute list, to the controller";
    text->release();
    EXPECT_EQ (controllerPoint->notify (nullptr), kInvalidArgument) << "no message, to the controller";

    const auto id = firstContinuousParameter (*host.controller);
    ASSERT_NE (id, 0u);
    MemoryStream before;
    ASSERT_EQ (host.component->getState (&before), kResultOk);
    host.controller->setParamNormalized (id, host.controller->getParamNormalized (id) > 0.5 ? 0.2 : 0.8);
    MemoryStream after;
    ASSERT_EQ (host.component->getState (&after), kResultOk);
    EXPECT_NE (after.bytes, before.bytes) << "the controller no longer shares the component's processor";
}

// A proxy of the host's passing messages on to `peer`, as HostProxy does, that keeps the address
// the framework's controller names itself by in its message; `withholding`, it keeps that message
// from the peer, as a host passing messages on late would.
class NamingProxy final : public HostObject<Vst::IConnectionPoint>
{
public:
    NamingProxy (Vst::IConnectionPoint& peerIn, bool withholdingIn) : peer (peerIn), withholding (withholdingIn) {}

    tresult PLUGIN_API connect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint*) override { return kResultOk; }

    tresult PLUGIN_API notify (Vst::IMessage* message) override
    {
        int64 address = 0;
        if (message != nullptr && message->getAttributes() != nullptr && message->getAttributes()->getInt (controllerKey, address) == kResultOk)
        {
            named = address;
            if (withholding)
                return kResultOk;
        }
        return peer.notify (message);
    }

    std::atomic<int64> named { 0 };

private:
    Vst::IConnectionPoint& peer;
    const bool withholding;
};

// One instance as a host connecting through proxies holds it: the component, set up as DirectHost
// sets it up, and its controller, each connected to a proxy of the host's, the component first as
// in Ardour 7.3. `withheld`: the controller's message to the component waits in the host until
// passOnWithheld.
class ProxiedInstance
{
public:
    explicit ProxiedInstance (bool withheld)
    {
        TUID controllerClass {};
        if (! host.isReady() || host.component->getControllerClassId (controllerClass) != kResultOk
            || bundleFactory()->createInstance (controllerClass, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller == nullptr || controller->initialize (&application) != kResultOk)
            return;
        componentPoint = FUnknownPtr<Vst::IConnectionPoint> (host.component);
        controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller);
        toController = std::make_unique<HostProxy> (*controllerPoint);
        toComponent = std::make_unique<NamingProxy> (*componentPoint, withheld);
        connectComponent();
        controllerPoint->connect (toComponent.get());
    }

    ~ProxiedInstance()
    {
        if (componentPoint != nullptr)
            disconnectComponent();
        releaseController();
    }

    bool isReady() const { return toComponent != nullptr && controllerAddress() != 0; }
    int64 controllerAddress() const { return toComponent->named; }

    tresult passOnWithheld() { return send (*componentPoint, controllerKey, controllerAddress()); }
    void connectComponent() { componentPoint->connect (toController.get()); }
    void disconnectComponent() { componentPoint->disconnect (toController.get()); }
    void disconnectController() { controllerPoint->disconnect (toComponent.get()); }

    // The host lets go of the controller as Ardour 7.3 does, disconnecting it first.
    void releaseController()
    {
        if (controller == nullptr)
            return;
        if (controllerPoint != nullptr)
            disconnectController();
        controller->terminate();
        controllerPoint = nullptr;
        controller->release();
        controller = nullptr;
    }

    DirectHost host { stereo, stereo, 512 };
    MessagingHost application;
    Vst::IEditController* controller = nullptr;
    FUnknownPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;

private:
    std::unique_ptr<HostProxy> toController;
    std::unique_ptr<NamingProxy> toComponent;
};

// Saves into `state` the component's state with `parameter` at `value`, made through
// `instance`'s own controller.
void saveStateWith (ProxiedInstance& instance, Vst::ParamID parameter, Vst::ParamValue value, MemoryStream& state)
{
    instance.controller->setParamNormalized (parameter, value);
    EXPECT_EQ (instance.host.component->getState (&state), kResultOk);
}

// Restores `state` into `instance` as a host loads a preset: the component, then the controller.
tresult restore (ProxiedInstance& instance, MemoryStream& state)
{
    state.seek (0, IBStream::kIBSeekSet, nullptr);
    const auto taken = instance.host.component->setState (&state);
    state.seek (0, IBStream::kIBSeekSet, nullptr);
    return taken == kResultOk && instance.controller != nullptr ? instance.controller->setComponentState (&state) : taken;
}

struct LateMessageCase
{
    const char* name;
    std::function<void (ProxiedInstance&)> inBetween; // what the host does before passing the message on
    tresult answer;
};

// A host that passes the controller's message on to the component late: the component takes it
// only while the two are connected (again), and the controller then shares its processor.
TEST (DirectVst3, LateControllerMessageIsTakenOnlyWhileConnected)
{
    const LateMessageCase cases[] = {
        { "nothing", [] (ProxiedInstance&) {}, kResultOk },
        { "the component disconnected", [] (ProxiedInstance& p) { p.disconnectComponent(); }, kResultFalse },
        { "the component disconnected and connected again",
          [] (ProxiedInstance& p) { p.disconnectComponent(); p.connectComponent(); }, kResultOk },
        { "the controller disconnected", [] (ProxiedInstance& p) { p.disconnectController(); }, kResultFalse },
        { "the controller ended", [] (ProxiedInstance& p) { p.controller->terminate(); }, kResultFalse },
        { "a token no component has sent to the controller",
          [] (ProxiedInstance& p) { EXPECT_EQ (send (*p.controllerPoint, tokenKey, 0x5eed5eed5eed), kResultFalse); }, kResultOk },
    };
    for (const auto& c : cases)
    {
        ProxiedInstance instance (true);
        ASSERT_TRUE (instance.isReady()) << c.name;
        c.inBetween (instance);
        EXPECT_EQ (instance.passOnWithheld(), c.answer) << c.name;
        if (c.answer == kResultOk)
        {
            EXPECT_EQ (instance.controller->getParameterCount(), 30) << c.name << ": the controller has no processor";
        }
    }
}

// Two instances connected through the host's proxies: a message naming the other instance's
// controller is refused, so each controller goes on showing its own component's values, and the
// other's release takes nothing of this one's with it.
TEST (DirectVst3, AnotherInstancesControllerIsRefused)
{
    auto a = std::make_unique<ProxiedInstance> (true);
    ProxiedInstance b (false);
    ASSERT_TRUE (a->isReady() && b.isReady());
    EXPECT_EQ (send (*a->componentPoint, controllerKey, b.controllerAddress()), kResultFalse) << "B's controller, sent to A";
    EXPECT_EQ (a->passOnWithheld(), kResultOk) << "A's own controller, late";

    const auto id = firstContinuousParameter (*b.controller);
    ASSERT_NE (id, 0u);
    MemoryStream high, low;
    saveStateWith (b, id, 0.8, high);
    saveStateWith (b, id, 0.2, low);
    ASSERT_EQ (restore (*a, low), kResultOk);
    ASSERT_EQ (restore (b, high), kResultOk);
    EXPECT_NEAR (b.controller->getParamNormalized (id), 0.8, 1e-6) << "B's controller after B's component took its state";
    EXPECT_NEAR (a->controller->getParamNormalized (id), 0.2, 1e-6) << "A's controller after A's component took its state";

    b.releaseController();
    a.reset();
    EXPECT_EQ (restore (b, high), kResultOk) << "B's component after B's controller and A were released";
}

// Threads sending components messages naming other instances' controllers while another thread
// releases those instances, and now and then a copy of the component's own controller's late
// message: nothing crashes, and of all the messages each component takes one, its own.
TEST (DirectVst3, ForgedControllerMessagesWhileInstancesAreReleased)
{
    constexpr int rounds = 4, targetCount = 2, releasedCount = 3, senderCount = 3, messagesEach = 400;
    for (int round = 0; round < rounds; ++round)
    {
        std::vector<std::unique_ptr<ProxiedInstance>> targets, released;
        for (int i = 0; i < targetCount; ++i)
        {
            targets.push_back (std::make_unique<ProxiedInstance> (true));
            ASSERT_TRUE (targets.back()->isReady()) << "round " << round;
        }
        std::vector<int64> forged;
        for (int i = 0; i < releasedCount; ++i)
        {
            released.push_back (std::make_unique<ProxiedInstance> (i % 2 == 0));
            ASSERT_TRUE (released.back()->isReady()) << "round " << round;
            forged.push_back (released.back()->controllerAddress());
        }

        std::atomic<bool> go { false };
        std::atomic<int> taken { 0 };
        std::vector<std::thread> threads;
        for (int sender = 0; sender < senderCount; ++sender)
            threads.emplace_back ([&, sender]
            {
                while (! go)
                    std::this_thread::yield();
                for (int m = 0; m < messagesEach; ++m)
                {
                    auto& target = *targets[static_cast<size_t> (m % targetCount)];
                    const auto named = m % 16 < targetCount ? target.controllerAddress() : forged[static_cast<size_t> ((m + sender) % releasedCount)];
                    if (send (*target.componentPoint, controllerKey, named) == kResultOk)
                        ++taken;
                }
            });
        threads.emplace_back ([&]
        {
            while (! go)
                std::this_thread::yield();
            for (auto& instance : released)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
                instance.reset();
            }
        });
        go = true;
        for (auto& thread : threads)
            thread.join();

        EXPECT_EQ (taken, targetCount) << "round " << round;
        for (auto& target : targets)
            EXPECT_EQ (target->controller->getParameterCount(), 30) << "round " << round << ": a controller has no processor";
    }
}

// A track name as long as the framework's buffer or longer reaches it ended inside the buffer: the
// list in front of the host's ends every text, and the framework reads the name through it.
TEST (DirectVst3, LongTrackNamesReachTheFrameworkTerminated)
{
    LongNameList hostList;
    auto* const terminated = new tolvo::vst3::TerminatedAttributeList (hostList);
    for (const uint32 units : { 1u, 2u, 128u })
    {
        std::vector<Vst::TChar> buffer (units + 1, Vst::TChar ('z'));
        EXPECT_EQ (terminated->getString (Vst::ChannelContext::kChannelNameKey, buffer.data(), units * sizeof (Vst::TChar)), kResultOk);
        EXPECT_EQ (buffer[units - 1], 0) << units << " units: the last unit";
        EXPECT_TRUE (std::all_of (buffer.begin(), buffer.begin() + units - 1, [] (Vst::TChar c) { return c == 'A'; }))
            << units << " units: the name before it";
        EXPECT_EQ (buffer[units], 'z') << units << " units: past the buffer";
    }
    terminated->release();

    ArdourHost handler;
    DirectHost host (stereo, stereo, 512);
    ASSERT_TRUE (host.isReady() && host.attachController (handler));
    FUnknownPtr<Vst::ChannelContext::IInfoListener> listener (host.controller);
    ASSERT_NE (listener, nullptr);
    hostList.textsRead = 0;
    EXPECT_EQ (listener->setChannelContextInfos (&hostList), kResultOk);
    EXPECT_EQ (hostList.textsRead, 1) << "the framework reads the track's name once";
    EXPECT_EQ (hostList.textsReadUnheld, 0) << "the framework read the track's name from the host's list itself, unended";
}

} // namespace
