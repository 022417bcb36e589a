#pragma once

#include "plugin/vst3/SdkInterfaces.h"

#include <algorithm>
#include <vector>

namespace tolvo::vst3
{
inline Steinberg::Vst::Sample32**& channelsOf (Steinberg::Vst::AudioBusBuffers& bus, Steinberg::Vst::Sample32*)
{
    return bus.channelBuffers32;
}

inline Steinberg::Vst::Sample64**& channelsOf (Steinberg::Vst::AudioBusBuffers& bus, Steinberg::Vst::Sample64*)
{
    return bus.channelBuffers64;
}

// One direction's buses as the client is shown them. Storage is sized by the bus arrangement, off
// the audio thread; a process call only points it at the host's channels.
template <typename Sample>
class BusView
{
public:
    void arrange (const std::vector<int>& channelsPerBus)
    {
        arranged = channelsPerBus;
        buses.assign (arranged.size(), Steinberg::Vst::AudioBusBuffers {});
        firstChannel.assign (arranged.size(), 0);
        int total = 0;
        for (size_t bus = 0; bus < arranged.size(); ++bus)
        {
            firstChannel[bus] = total;
            total += arranged[bus];
        }
        hostChannels.assign (static_cast<size_t> (total), nullptr);
        shownChannels.assign (static_cast<size_t> (total), nullptr);
    }

    // Takes the host's buses for one process call; returns how many buses the client is shown.
    Steinberg::int32 bind (Steinberg::Vst::AudioBusBuffers* host, Steinberg::int32 hostBuses)
    {
        boundBuses = host == nullptr ? 0 : std::clamp (hostBuses, Steinberg::int32 { 0 }, static_cast<Steinberg::int32> (buses.size()));
        for (Steinberg::int32 bus = 0; bus < boundBuses; ++bus)
        {
            const auto index = static_cast<size_t> (bus);
            auto& shown = buses[index];
            shown = host[bus];
            // Fewer channels than arranged go to the client as the host sent them.
            shown.numChannels = std::clamp (host[bus].numChannels, Steinberg::int32 { 0 }, static_cast<Steinberg::int32> (arranged[index]));
            auto* const hostPointers = channelsOf (host[bus], static_cast<Sample*> (nullptr));
            if (hostPointers == nullptr)
                continue;
            std::copy (hostPointers, hostPointers + shown.numChannels, hostChannels.begin() + firstChannel[index]);
            channelsOf (shown, static_cast<Sample*> (nullptr)) = shownChannels.data() + firstChannel[index];
        }
        return boundBuses;
    }

    Steinberg::Vst::AudioBusBuffers* piece (Steinberg::int32 offset)
    {
        for (Steinberg::int32 bus = 0; bus < boundBuses; ++bus)
        {
            auto& shown = buses[static_cast<size_t> (bus)];
            if (channelsOf (shown, static_cast<Sample*> (nullptr)) == nullptr)
                continue;
            const auto first = static_cast<size_t> (firstChannel[static_cast<size_t> (bus)]);
            for (size_t ch = first; ch < first + static_cast<size_t> (shown.numChannels); ++ch)
                shownChannels[ch] = hostChannels[ch] == nullptr ? nullptr : hostChannels[ch] + offset;
        }
        return buses.data();
    }

    // Output only: hands back the client's silence flags, and fills the host's channels beyond the
    // arrangement with the last arranged channel, so a host that reads them all still hears the voice.
    void finish (Steinberg::Vst::AudioBusBuffers* host, Steinberg::int32 numSamples)
    {
        for (Steinberg::int32 bus = 0; bus < boundBuses; ++bus)
        {
            const auto& shown = buses[static_cast<size_t> (bus)];
            host[bus].silenceFlags = shown.silenceFlags;
            auto* const hostPointers = channelsOf (host[bus], static_cast<Sample*> (nullptr));
            if (hostPointers == nullptr || shown.numChannels <= 0 || host[bus].numChannels <= shown.numChannels)
                continue;
            const auto* source = hostPointers[shown.numChannels - 1];
            for (Steinberg::int32 ch = shown.numChannels; ch < host[bus].numChannels; ++ch)
                if (hostPointers[ch] != nullptr && source != nullptr && hostPointers[ch] != source)
                    std::copy (source, source + numSamples, hostPointers[ch]);
        }
    }

private:
    std::vector<int> arranged, firstChannel;
    std::vector<Steinberg::Vst::AudioBusBuffers> buses;
    std::vector<Sample*> hostChannels, shownChannels;
    Steinberg::int32 boundBuses = 0;
};
} // namespace tolvo::vst3
