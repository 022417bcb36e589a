#include "editor/LevelMeter.h"

#include <cmath>

namespace tolvo
{
namespace
{
constexpr double frameRateHz = 25.0;
constexpr float smootherCutoffHz = 7.5f;
constexpr float floorDb = -50.0f;
} // namespace

LevelMeter::LevelMeter (LevelMeterSource& sourceToShow, int barOrientation)
    : source (&sourceToShow),
      orientation (barOrientation)
{
    // The filter runs at the frame rate, one sample per frame, so its cutoff is relative to it.
    smoother.prepare ({ frameRateHz, 1, 1 });
    smoother.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    smoother.setCutoffFrequency (smootherCutoffHz);

    startTimer (juce::roundToInt (1000.0 / frameRateHz));
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    source->clip.store (false);
}

void LevelMeter::resized()
{
    barArea = getLocalBounds();
}

void LevelMeter::timerCallback()
{
    // Stepped here rather than in paint: paints also come from exposure, resizing and snapshots,
    // and each would otherwise speed the smoothing up.
    smoothedLevel = smoother.processSample (0, source->rms.load());
    repaint();
}

float LevelMeter::getFilledFraction() const
{
    const auto levelDb = smoothedLevel > 0.0f ? juce::jmax (20.0f * std::log10 (smoothedLevel), -100.0f) : -100.0f;

    if (levelDb < floorDb)
        return 0.0f;

    return (juce::jmin (levelDb, 0.0f) - floorDb) / -floorDb;
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto x = (float) barArea.getX(), y = (float) barArea.getY();
    const auto w = (float) barArea.getWidth(), h = (float) barArea.getHeight();

    const auto backgroundHeight = juce::jmax (h - 1.0f, 0.0f);
    g.setColour (juce::Colour (0xff470d10));
    g.fillRoundedRectangle (x, y + 0.5f, juce::jmax (w, 0.0f), backgroundHeight, backgroundHeight * 0.5f);

    const auto empty = w * (1.0f - getFilledFraction());
    const auto barWidth = juce::jmax (w - empty, 0.0f);

    g.setColour (juce::Colour (0xffffaf06));
    g.fillRoundedRectangle (orientation == 1 ? x : x + empty, y, barWidth, h, h * 0.5f);
}
} // namespace tolvo
