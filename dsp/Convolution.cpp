/*
 * Turns an audio file held in memory into a convolution engine and swaps engines into live
 * processing without gaps. A load becomes a command on the loader thread, which decodes the file,
 * removes non-finite samples and optionally trims it. ConvolutionEngineFactory then resamples and
 * scales the response and builds a MultichannelEngine into a spin-locked slot. The audio thread
 * picks that engine up with a try-lock at the start of a block, cross-fades to it from the
 * previous engine through CrossoverMixer, and sends the replaced engine back to the loader thread
 * to be freed. prepare must run before process does anything, and the file's memory must outlive
 * the queued load that reads it.
 */
#include "dsp/Convolution.h"

#include "dsp/BackgroundMessageQueue.h"
#include "dsp/ConvolutionEngine.h"
#include "dsp/VectorOps.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <mutex>

namespace zuna
{
namespace
{
// A corrupt header can claim billions of frames; nothing longer than about 87 s at 48 kHz is read
// or produced by resampling.
constexpr int maxImpulseResponseSamples = 1 << 22;

// Rejects NaN, infinity, zero and negative rates, any of which would give a division by zero or a
// non-finite ratio in makeEngine.
bool isUsableRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0;
}

struct BufferWithSampleRate
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0; // 0 when the stream could not be read
};

// Decodes with whichever registered format recognises the stream. The length is capped at
// maxLengthSamples when that is non-zero and always at maxImpulseResponseSamples. For example, a 3
// s file at 48 kHz with a limit of 48000 yields 48000 frames.
BufferWithSampleRate readImpulseResponse (const void* data, size_t dataSize, size_t maxLengthSamples)
{
    BufferWithSampleRate result;

    if (data == nullptr || dataSize == 0)
        return result;

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
   #if JUCE_USE_FLAC
    formats.registerFormat (new juce::FlacAudioFormat(), false);
   #endif
   #if JUCE_USE_OGGVORBIS
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
   #endif
   #if JUCE_MAC || JUCE_IOS
    formats.registerFormat (new juce::CoreAudioFormat(), false);
   #endif

    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, dataSize, false)));

    if (reader == nullptr)
        return result;

    auto length = reader->lengthInSamples;

    if (maxLengthSamples > 0)
        length = std::min (length, static_cast<juce::int64> (maxLengthSamples));

    // The lower bound of 0 also catches a negative length reported by a reader.
    length = juce::jlimit<juce::int64> (0, maxImpulseResponseSamples, length);
    // A reader reporting no channels still gets one buffer channel, and files with more than two
    // channels give only their first two.
    const int numChannels = juce::jlimit (1, 2, static_cast<int> (reader->numChannels));

    result.buffer.setSize (numChannels, static_cast<int> (length));
    // Cleared so that any frames the reader cannot fill stay silent.
    result.buffer.clear();
    reader->read (&result.buffer, 0, static_cast<int> (length), 0, true, true);
    // The rate is stored as the reader reports it and is checked later by isUsableRate.
    result.sampleRate = reader->sampleRate;
    return result;
}

// Leading and trailing samples below -80 dB on every channel are dropped; a response that is
// silent throughout is kept as it is.
void trimSilence (juce::AudioBuffer<float>& buffer)
{
    constexpr float threshold = 1.0e-4f;
    const int numSamples = buffer.getNumSamples();
    // For example, samples 0, 0, 0.5, 0.2, 0, 0 give first 2 and last 3, and the result keeps 2
    // samples. first and last are the union across all channels, so the channels stay aligned.
    int first = numSamples, last = -1;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            if (std::abs (samples[i]) > threshold)
            {
                first = std::min (first, i);
                last = std::max (last, i);
            }
        }
    }

    // last < first means no sample passed the threshold, and the second case means there is
    // nothing to cut.
    if (last < first || (first == 0 && last == numSamples - 1))
        return;

    juce::AudioBuffer<float> trimmed (buffer.getNumChannels(), last - first + 1);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        trimmed.copyFrom (channel, 0, buffer, channel, first, trimmed.getNumSamples());

    buffer = std::move (trimmed);
}

juce::AudioBuffer<float> resampleImpulseResponse (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate)
{
    // For example, a 48000-sample response at 48 kHz played at 44.1 kHz gives a ratio of about
    // 1.088 and a result of round(48000 / 1.088) = 44100 samples.
    const double ratio = sourceRate / targetRate;
    const int numChannels = source.getNumChannels();
    const int resultLength = static_cast<int> (juce::jlimit (1.0, static_cast<double> (maxImpulseResponseSamples),
                                                             std::round (source.getNumSamples() / ratio)));

    // MemoryAudioSource takes a non-const buffer, so the const source is copied first.
    juce::AudioBuffer<float> copy (source);
    juce::MemoryAudioSource memorySource (copy, false);
    juce::ResamplingAudioSource resampler (&memorySource, false, numChannels);
    resampler.setResamplingRatio (ratio);
    // The result length is the block size, so the single getNextAudioBlock call below produces the
    // whole resampled response.
    resampler.prepareToPlay (resultLength, sourceRate);

    juce::AudioBuffer<float> result (numChannels, resultLength);
    result.clear();
    resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (result));
    return result;
}

// Passes audio through when no engine exists. When input and output share memory for in-place
// processing, the copy is skipped, and only the channels and samples common to both blocks are
// handled.
void copyIfDistinct (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto numChannels = std::min (input.getNumChannels(), output.getNumChannels());
    const auto numSamples = std::min (input.getNumSamples(), output.getNumSamples());

    for (size_t channel = 0; channel < numChannels; ++channel)
        if (input.getChannelPointer (channel) != output.getChannelPointer (channel))
            std::copy (input.getChannelPointer (channel), input.getChannelPointer (channel) + numSamples,
                       output.getChannelPointer (channel));
}
} // namespace

// Holds the impulse response and the processing spec and builds engines from them. Every setter
// holds the factory mutex for its whole run; the finished engine waits in a slot guarded by a spin
// lock, which the audio thread only ever tries.
class ConvolutionEngineFactory
{
public:
    // Non-positive requests become 0. Positive ones round up to a power of two of at least 64, so
    // 100 becomes 128 and 30 becomes 64. Only a latency of exactly 0 selects zero-latency mode; a
    // negative one gives latency 0 but the power-of-two buffer.
    ConvolutionEngineFactory (int requestedHeadSize, int requestedLatency)
        : latency (requestedLatency <= 0 ? 0 : std::max (64, juce::nextPowerOfTwo (requestedLatency))),
          headSize (requestedHeadSize <= 0 ? 0 : std::max (64, juce::nextPowerOfTwo (requestedHeadSize))),
          shouldBeZeroLatency (requestedLatency == 0)
    {
        // Gives the factory a response to build from before any file is loaded.
        setUnitImpulse();
    }

    void setProcessSpec (const juce::dsp::ProcessSpec& spec)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        processSpec = spec;
        // Every spec change rebuilds the engine at once on the calling thread.
        storeEngine (makeEngine());
    }

    void setImpulseResponse (BufferWithSampleRate&& loaded, bool wantsStereo, bool wantsTrimming, bool normalise)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        wantsNormalisation = normalise;
        // An unreadable stream stores 0 here, which makes makeEngine skip resampling and rate
        // scaling.
        originalSampleRate = loaded.sampleRate;

        // Mono is requested by taking only the first channel of a stereo file. A failed read has
        // no channels and falls back to the unit impulse below.
        const int numChannels = std::min (loaded.buffer.getNumChannels(), wantsStereo ? 2 : 1);

        if (numChannels == 0 || loaded.buffer.getNumSamples() == 0)
        {
            setUnitImpulse();
        }
        else
        {
            impulseResponse.setSize (numChannels, loaded.buffer.getNumSamples());

            for (int channel = 0; channel < numChannels; ++channel)
            {
                impulseResponse.copyFrom (channel, 0, loaded.buffer, channel, 0, loaded.buffer.getNumSamples());

                // A NaN or infinity would spread through every later output sample.
                auto* samples = impulseResponse.getWritePointer (channel);

                for (int i = 0; i < impulseResponse.getNumSamples(); ++i)
                    if (! std::isfinite (samples[i]))
                        samples[i] = 0.0f;
            }

            if (wantsTrimming)
                trimSilence (impulseResponse);
        }

        storeEngine (makeEngine());
    }

    // Called on the audio thread. While another thread holds the spin lock this returns null, and
    // the engine is picked up on a later block. Moving out leaves the slot empty, so each engine
    // is taken once.
    std::unique_ptr<MultichannelEngine> tryTakeEngine() noexcept
    {
        const juce::SpinLock::ScopedTryLockType lock (engineMutex);
        return lock.isLocked() ? std::move (pendingEngine) : nullptr;
    }

    // Waits for the spin lock, so this is used only from prepare.
    std::unique_ptr<MultichannelEngine> takeEngine() noexcept
    {
        const juce::SpinLock::ScopedLockType lock (engineMutex);
        return std::move (pendingEngine);
    }

    int getLatency() const noexcept { return latency; }

private:
    void setUnitImpulse()
    {
        impulseResponse.setSize (1, 1);
        impulseResponse.setSample (0, 0, 1.0f);
    }

    void storeEngine (std::unique_ptr<MultichannelEngine> engine)
    {
        {
            const juce::SpinLock::ScopedLockType lock (engineMutex);
            // A build that was never taken is replaced, so only the newest engine reaches the
            // audio thread.
            std::swap (pendingEngine, engine);
        }
        // An engine still pending is destroyed here, outside the spin lock.
    }

    std::unique_ptr<MultichannelEngine> makeEngine()
    {
        // The response is rebuilt from the stored original each time, so repeated spec changes
        // never resample an already resampled copy.
        const double specRate = processSpec.sampleRate;
        // An unreadable stream leaves no sample rate of its own: the response then counts as
        // recorded at the processing rate, neither resampled nor rescaled.
        const bool ratesUsable = isUsableRate (specRate) && isUsableRate (originalSampleRate);

        auto response = ratesUsable && originalSampleRate != specRate
                            ? resampleImpulseResponse (impulseResponse, originalSampleRate, specRate)
                            : impulseResponse;

        float factor = 1.0f;

        if (wantsNormalisation)
        {
            double maxEnergy = 0.0;

            for (int channel = 0; channel < response.getNumChannels(); ++channel)
            {
                double energy = 0.0;
                const auto* samples = response.getReadPointer (channel);

                for (int i = 0; i < response.getNumSamples(); ++i)
                    energy += static_cast<double> (samples[i]) * samples[i];

                maxEnergy = std::max (maxEnergy, energy);
            }

            // Scales the loudest channel to an energy of 0.015625 (an RMS sum of 0.125). For
            // example, a single sample of 0.5 has energy 0.25 and a factor of 0.25, and becomes
            // 0.125. Near-silent responses keep a factor of 1 rather than being boosted
            // enormously.
            factor = maxEnergy < 1.0e-8 ? 1.0f : static_cast<float> (0.125 / std::sqrt (maxEnergy));
        }
        else if (ratesUsable)
        {
            // Resampling changes the sample count by specRate / originalSampleRate, so this factor
            // keeps the summed gain. For example, a 48 kHz response played at 44.1 kHz is
            // multiplied by about 1.088.
            factor = static_cast<float> (originalSampleRate / specRate);
        }

        for (int channel = 0; channel < response.getNumChannels(); ++channel)
        {
            auto* samples = response.getWritePointer (channel);
            vsmul (samples, 1, &factor, samples, 1, static_cast<size_t> (response.getNumSamples()));
        }

        const int maxBlockSize = std::max (1, static_cast<int> (processSpec.maximumBlockSize));
        // For example, a block size of 480 with latency 256 gives a buffer of 512, while
        // zero-latency mode uses 480 directly.
        const int bufferSize = shouldBeZeroLatency ? maxBlockSize : juce::nextPowerOfTwo (std::max (maxBlockSize, latency));

        return std::make_unique<MultichannelEngine> (response, bufferSize, maxBlockSize, headSize, shouldBeZeroLatency);
    }

    // These defaults apply until the first setProcessSpec.
    juce::dsp::ProcessSpec processSpec { 44100.0, 128, 2 };
    juce::AudioBuffer<float> impulseResponse;
    double originalSampleRate = 44100.0;
    bool wantsNormalisation = false;
    const int latency;
    const int headSize;
    const bool shouldBeZeroLatency;

    juce::SpinLock engineMutex;
    std::unique_ptr<MultichannelEngine> pendingEngine;
    std::mutex mutex;
};

// The convolution's own message queue and its loader thread.
class ConvolutionMessageQueue
{
public:
    ConvolutionMessageQueue() : pimpl (std::make_unique<BackgroundMessageQueue> (1000)) {}

    BackgroundMessageQueue& queue() noexcept { return *pimpl; }

private:
    std::unique_ptr<BackgroundMessageQueue> pimpl;
};

// Queues work for the loader thread. Commands hold only a weak reference to it, so one that runs
// after the convolution has gone does nothing.
class ConvolutionEngineQueue : public std::enable_shared_from_this<ConvolutionEngineQueue>
{
public:
    ConvolutionEngineQueue (BackgroundMessageQueue& queue, int headSize, int latency)
        : messageQueue (queue), factory (headSize, latency)
    {
    }

    // The command keeps only the raw pointer and decodes it later on the loader thread. A command
    // that finds the owner gone does nothing.
    void loadImpulseResponse (const void* data, size_t dataSize, bool stereo, bool trim, size_t maxLengthSamples, bool normalise)
    {
        auto command = [weak = weak_from_this(), data, dataSize, stereo, trim, maxLengthSamples, normalise]
        {
            if (auto self = weak.lock())
                self->factory.setImpulseResponse (readImpulseResponse (data, dataSize, maxLengthSamples), stereo, trim, normalise);
        };

        // A newer load overwrites one still waiting for room, so only the latest refused load is
        // retried.
        pendingCommand = std::move (command);
        postPendingCommand();
    }

    // A command the full queue refused is offered again at every processed block.
    void postPendingCommand() noexcept
    {
        if (pendingCommand && messageQueue.push (std::move (pendingCommand)))
            pendingCommand = nullptr;
    }

    void setProcessSpec (const juce::dsp::ProcessSpec& spec) { factory.setProcessSpec (spec); }
    std::unique_ptr<MultichannelEngine> tryTakeEngine() noexcept { return factory.tryTakeEngine(); }
    std::unique_ptr<MultichannelEngine> takeEngine() noexcept { return factory.takeEngine(); }
    int getLatency() const noexcept { return factory.getLatency(); }

private:
    BackgroundMessageQueue& messageQueue;
    ConvolutionEngineFactory factory;
    BackgroundMessageQueue::Command pendingCommand;
};

class Convolution::Impl
{
public:
    // messageQueue is declared before engineQueue, so the queue already exists when engineQueue
    // takes a reference to it.
    Impl (int headSize, int latency)
        : engineQueue (std::make_shared<ConvolutionEngineQueue> (messageQueue.queue(), headSize, latency))
    {
    }

    void loadImpulseResponse (const void* data, size_t dataSize, bool stereo, bool trim, size_t maxLengthSamples, bool normalise)
    {
        engineQueue->loadImpulseResponse (data, dataSize, stereo, trim, maxLengthSamples, normalise);
    }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        // Queued loads run here, before the new spec, so the engine rebuilt by setProcessSpec
        // reflects both the latest response and the new spec.
        messageQueue.queue().popAll();
        mixer.prepare (spec);
        engineQueue->setProcessSpec (spec);

        // No block runs during prepare, so waiting here costs the audio nothing; a failed try
        // would keep an engine built for the previous, possibly smaller, block size.
        if (auto engine = engineQueue->takeEngine())
            currentEngine = std::move (engine);

        // An engine left from an unfinished fade is freed on this thread rather than queued.
        previousEngine.reset();
        preparedChannels = spec.numChannels;
        // A minimum of 1 keeps the chunk loop in process advancing when the spec reports a block
        // size of 0.
        preparedBlockSize = std::max<size_t> (1, spec.maximumBlockSize);
    }

    void reset() noexcept
    {
        mixer.reset();

        if (currentEngine != nullptr)
            currentEngine->reset();

        destroyPreviousEngine();
    }

    void process (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        engineQueue->postPendingCommand();

        // A new engine is taken only when no fade is running, so at most two engines process at
        // once. One that arrives mid-fade waits in the factory slot.
        if (previousEngine == nullptr)
            if (auto engine = engineQueue->tryTakeEngine())
                installNewEngine (std::move (engine));

        // Channels beyond the prepared count are left untouched.
        const auto usable = block.getSubsetChannelBlock (0, std::min (block.getNumChannels(), preparedChannels));

        // Engines were built for the prepared maximum, so longer blocks are split. For example,
        // 1000 samples with a prepared size of 512 run as chunks of 512 and 488.
        for (size_t offset = 0; offset < usable.getNumSamples(); offset += preparedBlockSize)
        {
            auto chunk = usable.getSubBlock (offset, std::min (preparedBlockSize, usable.getNumSamples() - offset));
            const juce::dsp::AudioBlock<const float> input (chunk);

            // The first callback renders with the incoming engine and the second with the outgoing
            // one. The last callback lets the mixer hand the outgoing engine off to be freed.
            mixer.processSamples (
                input, chunk,
                [this] (const juce::dsp::AudioBlock<const float>& in, juce::dsp::AudioBlock<float>& out)
                {
                    if (currentEngine != nullptr)
                        currentEngine->processSamples (in, out);
                    else
                        copyIfDistinct (in, out);
                },
                [this] (const juce::dsp::AudioBlock<const float>& in, juce::dsp::AudioBlock<float>& out)
                {
                    if (previousEngine != nullptr)
                        previousEngine->processSamples (in, out);
                    else
                        copyIfDistinct (in, out);
                },
                [this] { destroyPreviousEngine(); });
        }
    }

    int getLatency() const noexcept { return engineQueue->getLatency(); }
    int getCurrentIRSize() const noexcept { return currentEngine != nullptr ? currentEngine->getIRSize() : 0; }

private:
    void installNewEngine (std::unique_ptr<MultichannelEngine> newEngine) noexcept
    {
        // An engine kept from an earlier fade is queued for freeing before its slot is reused.
        destroyPreviousEngine();
        previousEngine = std::move (currentEngine);
        currentEngine = std::move (newEngine);
        mixer.beginTransition();

        // At rates below 20 Hz the fade has no steps and ends at once.
        if (! mixer.isTransitioning())
            destroyPreviousEngine();
    }

    // The engine goes to the loader thread to be freed there. When the queue is full the refused
    // command still owns it, and it is freed here as the command goes out of scope.
    void destroyPreviousEngine() noexcept
    {
        if (previousEngine == nullptr)
            return;

        // Moving the engine into the command leaves previousEngine null, which is how process
        // knows no fade is running.
        BackgroundMessageQueue::Command command = [engine = std::move (previousEngine)]() mutable { engine.reset(); };
        messageQueue.queue().push (std::move (command));
    }

    ConvolutionMessageQueue messageQueue;
    std::shared_ptr<ConvolutionEngineQueue> engineQueue;
    std::unique_ptr<MultichannelEngine> previousEngine, currentEngine;
    CrossoverMixer mixer;
    size_t preparedChannels = 0;
    size_t preparedBlockSize = 1;
};

Convolution::Convolution (int headSize, int latency) : pimpl (std::make_unique<Impl> (headSize, latency)) {}

Convolution::~Convolution() = default;

void Convolution::loadImpulseResponse (const void* sourceData, size_t sourceDataSize, bool stereo, bool trim,
                                       size_t maxLengthSamples, bool normalise)
{
    pimpl->loadImpulseResponse (sourceData, sourceDataSize, stereo, trim, maxLengthSamples, normalise);
}

void Convolution::prepare (const juce::dsp::ProcessSpec& spec)
{
    pimpl->prepare (spec);
    // Until the first prepare, process does nothing, so no engine or mixer is used before it has
    // been sized.
    isActive = true;
}

void Convolution::reset() noexcept
{
    pimpl->reset();
}

void Convolution::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (isActive)
        pimpl->process (block);
}

// Reports the rounded latency, so a request of 100 reads back as 128.
int Convolution::getLatency() const noexcept
{
    return pimpl->getLatency();
}

// Returns 0 until an engine has been installed, which first happens in prepare.
int Convolution::getCurrentIRSize() const noexcept
{
    return pimpl->getCurrentIRSize();
}
} // namespace zuna
