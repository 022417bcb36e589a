#pragma once

#include <complex>
#include <memory>

namespace zuna
{
// Fast Fourier transform of 2^order points, for complex data and for real data in the packed
// layout of juce::dsp::FFT (bin k at data[2k], data[2k + 1]). The implementation comes from the
// highest-priority registered engine that can serve the size.
//
// Forward transforms use the negative exponent and are unscaled; inverse transforms use the
// positive exponent and scale by 1/N.
class FFT
{
public:
    using Complex = std::complex<float>;

    // One transform implementation of a fixed size.
    class Instance
    {
    public:
        virtual ~Instance() = default;

        // N complex values; input and output may be the same array.
        virtual void perform (const Complex* input, Complex* output, bool inverse) const noexcept = 0;

        // data holds 2N floats, the N real samples first. On return it holds N complex bins;
        // with onlyCalculateNonNegativeFrequencies the bins above N/2 may be left undefined.
        virtual void performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept = 0;

        // data holds bins 0 to N/2 as above; on return data[0..N-1] hold the real samples and
        // data[N..2N-1] are unspecified.
        virtual void performRealOnlyInverseTransform (float* data) const noexcept = 0;
    };

    // A factory of instances. Engines are static objects that register themselves, by priority,
    // when constructed, and live for the whole run.
    class Engine
    {
    public:
        explicit Engine (int priority);
        virtual ~Engine() = default;

        virtual std::unique_ptr<Instance> create (int order) const = 0;

        const int enginePriority;
    };

    template <typename InstanceType>
    class EngineImpl final : public Engine
    {
    public:
        EngineImpl() : Engine (InstanceType::priority) {}

        std::unique_ptr<Instance> create (int order) const override { return std::make_unique<InstanceType> (order); }
    };

    explicit FFT (int order);
    ~FFT();

    FFT (FFT&&) noexcept;
    FFT& operator= (FFT&&) noexcept;

    void perform (const Complex* input, Complex* output, bool inverse) const noexcept;
    void performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies = false) const noexcept;
    void performRealOnlyInverseTransform (float* data) const noexcept;

    int getSize() const noexcept { return size; }
    const Instance* getInstance() const noexcept { return engine.get(); }

    // Registered engines, highest priority first.
    static int getNumEngines() noexcept;
    static const Engine* getEngine (int index) noexcept;

private:
    std::unique_ptr<Instance> engine;
    int size = 1;
};
} // namespace zuna
