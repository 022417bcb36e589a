#pragma once

#include <juce_dsp/juce_dsp.h>

#include "effects/Ducker.h"

#include <array>
#include <optional>

namespace tolvo
{
// A tempo-synced stereo delay with a plain and a ping-pong mode. The echo is sent into the lines
// through a ramped send gain, fed back with inverted polarity through a high-pass and a low-pass,
// ducked while the dry voice is present and added to the dry signal at unity.
class DelayUnit
{
public:
    struct Settings
    {
        int pingPong = 0;          // 1 for ping-pong, anything else plain stereo
        float delayMs = 0.0f;      // used clamped to 0..10 s
        float feedback = 0.0f;     // 0..0.95
        float mix = 0.0f;          // 0..0.5; the send gain is min (1, 2 x mix)
        float highPassHz = 20.0f;  // feedback-loop high-pass, 20..750
        float lowPassHz = 20000.0f; // feedback-loop low-pass, 950..20000
    };

    static constexpr double maximumDelaySeconds = 10.0;

    // Allocates the lines (10 s each), the work copy of the dry block and the ducker's window,
    // applies the settings held at the new rate and clears every state. The delay time and the
    // send gain start at their targets.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Takes one block's settings: the delay time glides to its new value over 0.5 s and the send
    // gain over 50 ms; an unchanged value starts no new ramp. A NaN or infinite delay time is
    // ignored, keeping the previous target.
    void setParameters (const Settings& newSettings);

    // Clears what would otherwise sound again when the section comes back on: lines, mixer,
    // filter states, ducker window and feedback. Both ramps and the settings are kept.
    void resetOnSwitchOff();

    // Adds the ducked echoes to the block in place. Channels beyond those prepared are left dry;
    // a block longer than the prepared maximum is processed in pieces.
    void process (juce::AudioBuffer<float>& buffer);

    const Settings& getSettings() const noexcept { return settings; }
    float getCurrentDelayMs() const noexcept { return delayTimeSmoother.getCurrentValue(); }
    float getCurrentSendGain() const noexcept { return sendGain.getCurrentValue(); }

private:
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

    void processPiece (const juce::dsp::AudioBlock<float>& block, bool stereoPair);
    float stepLine (Line& line, float input, float delaySamples);
    int silentPushesForEmptyLines() const noexcept;
    void countSilentPushes (bool silent) noexcept;
    bool linesAreSilent() const noexcept;
    static bool isFinite (const juce::dsp::AudioBlock<float>& block) noexcept;
    float filterFeedbackPath (int channel, float input);
    void designFilters();

    double sampleRate = 0.0;
    int maximumBlockSize = 0;
    int numChannels = 0;
    int maximumDelaySamples = 0;

    Settings settings;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> delayTimeSmoother;
    Line leftLine, rightLine;
    juce::dsp::DryWetMixer<float> mixer;
    float feedbackLeft = 0.0f;
    float feedbackRight = 0.0f;
    // Consecutive samples for which both lines were fed an exact zero, up to the line length.
    int silentPushes = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> sendGain;
    juce::dsp::StateVariableTPTFilter<float> highPass, lowPass;
    Ducker ducker;
    juce::AudioBuffer<float> dryWork;
};

// Length of each delay note choice in whole notes, by choice index: every straight value is
// preceded by its triplet and followed by its dotted value ("1/32T" .. "2/1D", "1/4" at 10).
inline constexpr std::array<double, 21> delayNoteLengths {
    1.0 / 48.0, 1.0 / 32.0, 3.0 / 64.0, // 1/32
    1.0 / 24.0, 1.0 / 16.0, 3.0 / 32.0, // 1/16
    1.0 / 12.0, 1.0 / 8.0,  3.0 / 16.0, // 1/8
    1.0 / 6.0,  1.0 / 4.0,  3.0 / 8.0,  // 1/4
    1.0 / 3.0,  1.0 / 2.0,  3.0 / 4.0,  // 1/2
    2.0 / 3.0,  1.0,        3.0 / 2.0,  // 1/1
    4.0 / 3.0,  2.0,        3.0         // 2/1
};

// The host's tempo as the delay uses it (held as a float), or 120 when the host gives none or one
// that is zero, negative, NaN or infinite.
double hostTempoOr120 (std::optional<double> bpm);
// The same for the play head's own optional (AudioPlayHead::PositionInfo::getBpm).
double hostTempoOr120 (const juce::Optional<double>& bpm);

// Delay time in ms of a note choice at bpm (an unusable tempo counts as 120). An index outside
// the table gives 0.
float delayTimeMs (int noteIndex, double bpm);

// One block's settings from the section's parameter values: pingPong on at >= 0.5, the nearest
// note index, mix 0.5 x delayMix^2.5, and delayFilter narrowing the feedback band from
// 20 Hz..20 kHz at 0 to 750..950 Hz at 1. Proportions are clamped to 0..1; NaN counts as 0.
DelayUnit::Settings makeDelaySettings (float pingPong, float delayTimeIndex, double bpm, float feedback,
                                       float delayMix, float delayFilter);
} // namespace tolvo
