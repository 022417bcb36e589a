/*
 * Runs one second of full-scale random noise through the compressor, the three EQ bands, the
 * adaptive air EQ, the phone low-pass and high-pass chains and the ducker, in 480-sample blocks,
 * at six sample rates and at both ends of a 0..1 setting. Each pass builds fresh modules, prepares
 * them at that rate and designs the filters once before the block loop. An unprocessed copy of
 * each block serves as the ducker's dry input. Every output sample is checked for finiteness, and
 * one peak over the whole second bounds the chain.
 */
#include <gtest/gtest.h>

#include "effects/AdaptiveAirEq.h"
#include "effects/Compressor.h"
#include "effects/Ducker.h"
#include "effects/EqDesigns.h"

#include <cmath>

namespace
{
using Stage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
using PhoneChain = juce::dsp::ProcessorChain<Stage, Stage, Stage, Stage>;

// Full-scale noise through every module of this folder for one second at each rate, at the
// settings that push the filters hardest: every output sample must stay finite and bounded.
TEST (EffectsAtEveryRate, OutputStaysFiniteAndBounded)
{
    constexpr int blockSize = 480;

    // At 22.05 and 32 kHz the 20 kHz phone low-pass corner lies above the 0.49 × rate limit, so
    // the corner rule is exercised along with the usual rates.
    for (const auto rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto extreme : { 0.0f, 1.0f })
        {
            const juce::dsp::ProcessSpec spec { rate, static_cast<juce::uint32> (blockSize), 2 };

            tolvo::Compressor compressor;
            compressor.prepare (rate);
            compressor.settings.thresholdDb = -33.0f;
            compressor.settings.ratio = 10.0f;
            compressor.settings.knee = 0.3f;
            compressor.settings.releaseMs = 80.0f;
            compressor.settings.makeupGain = 1.36458f;

            tolvo::Ducker ducker;
            ducker.prepare (rate);
            ducker.setParameters (20.0f, 250.0f, 0.177828f, 0.562341f);

            Stage bands[3];
            for (int band = 1; band <= 3; ++band)
            {
                bands[band - 1].prepare (spec);
                // At extreme 1 each band gets 5.62341 (about +15 dB); at extreme 0 it gets
                // 0.177828 (about -15 dB). These are the gain limits that the EQ design tests use.
                tolvo::designEqBand (band, extreme > 0.5f ? 5.62341f : 0.177828f, rate, *bands[band - 1].state);
            }

            PhoneChain lowPass, highPass;
            lowPass.prepare (spec);
            highPass.prepare (spec);
            // The setting is the telephone amount here. At 0 the chains sit at 20 Hz and 20 kHz;
            // at 1 they narrow to 825 Hz and 5870 Hz.
            tolvo::designPhoneChains (lowPass, highPass, extreme, rate);

            tolvo::AdaptiveAirEq airEq;
            airEq.prepare (spec);

            // A fixed seed makes the noise, and any failure, repeatable.
            juce::Random random (42);
            juce::AudioBuffer<float> buffer (2, blockSize), dry (2, blockSize);
            auto peak = 0.0f;

            for (int done = 0; done < static_cast<int> (rate); done += blockSize)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
                // The ducker measures this copy, so it must be taken before any stage rewrites the
                // buffer.
                dry.makeCopyOf (buffer, true);

                compressor.process (buffer, buffer);
                juce::dsp::AudioBlock<float> block (buffer);
                for (auto& band : bands)
                    band.process (juce::dsp::ProcessContextReplacing<float> (block));
                airEq.setIntensity (extreme);
                airEq.process (buffer);
                lowPass.process (juce::dsp::ProcessContextReplacing<float> (block));
                highPass.process (juce::dsp::ProcessContextReplacing<float> (block));
                ducker.process (block, juce::dsp::AudioBlock<float> (dry));

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto sample = buffer.getSample (c, i);
                        // ASSERT leaves the test at the first non-finite sample instead of
                        // reporting every sample after it.
                        ASSERT_TRUE (std::isfinite (sample)) << rate << " Hz, setting " << extreme << ", channel " << c;
                        peak = juce::jmax (peak, std::abs (sample));
                    }
            }

            // The loudest path (+15 dB on three bands, +14 dB of air) stays far below this.
            EXPECT_LT (peak, 1000.0f) << rate << " Hz, setting " << extreme;
        }
}
} // namespace
