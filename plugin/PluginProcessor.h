#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

#include "effects/AdaptiveAirEq.h"
#include "effects/AdaptiveOneKnobDeEsser.h"
#include "effects/DeEssDetector.h"
#include "effects/MultibandCompressor.h"
#include "effects/ReverbVoice.h"
#include "dsp/Convolution.h"
#include "dsp/IirDuplicator.h"
#include "dsp/WideBiquad.h"
#include "effects/Compressor.h"
#include "effects/DelayUnit.h"
#include "effects/Ducker.h"
#include "plugin/Doubler.h"
#include "plugin/LevelMeter.h"
#include "plugin/Parameters.h"
#include "presets/PresetManager.h"

namespace tolvo
{
// Keeps the module's self-registering globals (the FFT engines, the de-esser's self-check) in
// every binary that builds a processor.
void linkModuleGlobals() noexcept;

// The object the host talks to: parameter state, cached parameters, the vocal chain's members and
// the meter sources. Members are declared in the order they are built; the destructor's reverse
// order matters (the convolution's loader thread stops before the modules it never touches go,
// the preset manager goes before the parameter state).
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener
{
public:
    using IirFilter = zuna::IirDuplicator;
    using PhoneChain = juce::dsp::ProcessorChain<IirFilter, IirFilter, IirFilter, IirFilter>;

    PluginProcessor();
    ~PluginProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    float uiScale = 1.0f;
    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;

    juce::AudioParameterFloat* inputGain = nullptr;
    juce::AudioParameterFloat* outputGain = nullptr;
    juce::AudioParameterFloat* main = nullptr;
    juce::AudioParameterBool* eqSection = nullptr;
    juce::AudioParameterFloat* band1Gain = nullptr;
    juce::AudioParameterFloat* band2Gain = nullptr;
    juce::AudioParameterFloat* band3Gain = nullptr;
    juce::AudioParameterBool* fxSection = nullptr;
    juce::AudioParameterFloat* deesserThreshold = nullptr;
    juce::AudioParameterFloat* drive = nullptr;
    juce::AudioParameterFloat* telephone = nullptr;
    juce::AudioParameterFloat* chorus = nullptr;
    juce::AudioParameterBool* delaySection = nullptr;
    juce::AudioParameterFloat* delayMix = nullptr;
    juce::AudioParameterChoice* delayTime = nullptr;
    juce::AudioParameterFloat* delayFeedback = nullptr;
    juce::AudioParameterBool* delayPingPong = nullptr;
    juce::AudioParameterFloat* delayFilter = nullptr;
    juce::AudioParameterBool* reverbSection = nullptr;
    juce::AudioParameterBool* reverbEnableShort = nullptr;
    juce::AudioParameterBool* reverbEnableSmall = nullptr;
    juce::AudioParameterBool* reverbEnableBig = nullptr;
    juce::AudioParameterBool* reverbEnableLush = nullptr;
    juce::AudioParameterFloat* reverbGainShort = nullptr;
    juce::AudioParameterFloat* reverbGainSmall = nullptr;
    juce::AudioParameterFloat* reverbGainBig = nullptr;
    juce::AudioParameterFloat* reverbGainLush = nullptr;
    juce::AudioParameterFloat* airEqIntensity = nullptr;
    juce::AudioParameterFloat* doublerIntensity = nullptr;
    juce::AudioParameterBool* bypass = nullptr;

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> chorusBufferLeft, chorusBufferRight;
    zuna::WideBiquad rumbleFilter;
    LevelMeterSource inputMeter, outputMeter;
    Compressor compressorA, compressorB;
    IirFilter eqLowFilter, eqMidFilter, eqHighFilter;
    IirFilter fixedPeakFilter1, fixedPeakFilter2;
    DeEssDetector deEssDetector;
    AdaptiveOneKnobDeEsser deEsser;
    MultibandCompressor multibandCompressor;
    Compressor limiter;
    juce::dsp::Chorus<float> chorusLeft, chorusRight;
    DelayUnit delayUnit;
    Ducker reverbDucker;
    zuna::Convolution convolution { 1024, 0 };
    std::array<ReverbVoice, 3> reverbVoices;
    std::array<int, 4> reverbIdleCounters {};
    int reverbIdleLimit = 0;
    int doublerTailCount = 0, chorusTailCount = 0, deEsserTailCount = 0;
    int doublerTailLength = 0, chorusTailLength = 0, deEsserTailLength = 0;
    bool delaySectionWasOn = true;
    bool reverbWasOn = true;
    Doubler doubler;
    juce::AudioBuffer<float> reverbSumBuffer, reverbWorkBuffer;
    IirFilter reverbLowPass1, reverbLowPass2;
    IirFilter outputHighPass;
    AdaptiveAirEq airEq;
    PhoneChain phoneLowPass, phoneHighPass;

    // Redesigns EQ band 1, 2 or 3, or (4) both "Phone" chains, from the current parameter values.
    void updateFilter (int index);

private:
    void cacheParameterPointers();

    // The chain, one function per stage, in the order the block runs them.
    void processChunk (juce::AudioBuffer<float>& buffer);
    void copyMonoInputToStereo (juce::AudioBuffer<float>& buffer) const;
    void applyInputGain (juce::AudioBuffer<float>& buffer);
    void processDoubler (juce::AudioBuffer<float>& buffer);
    void processRumbleFilter (juce::AudioBuffer<float>& buffer);
    void processCompressors (juce::AudioBuffer<float>& buffer);
    void processEqSection (juce::AudioBuffer<float>& buffer);
    void processFixedTonePeaks (juce::AudioBuffer<float>& buffer);
    void processCompDriveAndLimiter (juce::AudioBuffer<float>& buffer);
    void processFxSection (juce::AudioBuffer<float>& buffer);
    void processDeEsser (juce::AudioBuffer<float>& buffer);
    void processDrive (juce::AudioBuffer<float>& buffer);
    void processPhone (juce::AudioBuffer<float>& buffer);
    void processChorus (juce::AudioBuffer<float>& buffer);
    void processDelay (juce::AudioBuffer<float>& buffer);
    void processReverbSection (juce::AudioBuffer<float>& buffer);
    void processOutputHighPass (juce::AudioBuffer<float>& buffer);
    void applyOutputGain (juce::AudioBuffer<float>& buffer);

    // A NaN or infinity held in a recursive state repeats for good, and a finite value far beyond
    // any real signal rings in the delay and the spaces for seconds. Samples that are non-finite
    // or beyond +120 dBFS are silenced where they enter the chain (after the input gain). Should a
    // stage still make one, it is silenced where the chain checks again (before the drive's clip
    // and at the end) and the state of every stage the block has passed is cleared.
    void silenceInputOutOfReach (juce::AudioBuffer<float>& buffer);
    void recoverFromSamplesOutOfReach (juce::AudioBuffer<float>& buffer, bool atChainEnd);
    void clearStagesBeforeDrive();
    void clearChainState();

    // What release clears: every filter but the phone chains and the output high-pass, the
    // de-esser, chorus, delay, reverb spaces, air EQ and doubler; the compressors keep their
    // envelopes.
    void clearStageStates();
    // The part of it that lies before the drive.
    void clearStageStatesBeforeDrive();

    void processFilter (IirFilter& filter, juce::AudioBuffer<float>& buffer) const;
    void processFilter (IirFilter& filter, juce::AudioBuffer<float>& buffer, int numSamples) const;

    // The de-esser's settings, and the idle multiband stage's, from the current "De-ess" value.
    void updateDeEssSettings();

    // What prepareToPlay was given: blocks are split to this length and filters run on at most
    // this many channels, whatever the host sends.
    int preparedBlockSize = 0;
    int preparedChannels = 0;
    double preparedSampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
} // namespace tolvo
