#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace testing_support
{
// The state a JUCE host saves for a VST3 plug-in (the framework's host-side instance, which
// brelva-host uses too): the framework's binary XML, whose "IComponent" element holds the
// component's stream in base64. Null when the bytes are no such XML.
inline std::unique_ptr<juce::XmlElement> hostStateXml (const juce::MemoryBlock& hostState)
{
    return juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
}

// The component's stream such a state holds, the wrapper's trailer and all; empty when it holds none.
inline juce::MemoryBlock componentStreamIn (const juce::XmlElement* hostState)
{
    const auto* component = hostState != nullptr ? hostState->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock stream;
    if (component == nullptr || ! stream.fromBase64Encoding (component->getAllSubText()))
        return {};

    return stream;
}
} // namespace testing_support
