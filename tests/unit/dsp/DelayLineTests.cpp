/*
 * Tests a templated delay line for three interpolation kinds by driving it one push and one pop
 * per period and checking the output against expected taps, read formulas, all-pass properties,
 * clamping rules, write offsets, freeze looping and reset. Each test names a `Kind`, and `run`
 * maps it to the matching interpolation type. `runFresh` builds and prepares a new line, and
 * `runThrough` feeds it. Within a period the push always comes before the pop, so a delay of 0
 * returns the sample pushed in that same period.
 */
#include <gtest/gtest.h>

#include "dsp/DelayLine.h"

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace Interp = zuna::DelayLineInterpolationTypes;

enum class Kind { none, linear, thiran };

// Label used in failure messages. The switch returns for each enumerator, so "?" is reached only
// for a value outside the enum.
const char* kindName (Kind kind)
{
    switch (kind)
    {
        case Kind::none:   return "None";
        case Kind::linear: return "Linear";
        case Kind::thiran: return "Thiran";
    }
    return "?";
}

// Pushes the signal and pops once per period (both advancing), as every owner of a line does.
template <typename I>
std::vector<float> runThrough (zuna::DelayLine<float, I>& line, const std::vector<float>& input, float delay)
{
    std::vector<float> output;
    output.reserve (input.size());

    for (auto x : input)
    {
        // Pushing first makes delay 0 read the sample just written: an impulse at index 0 then
        // comes out at output 0, as the "delay 0" impulse cases expect.
        line.pushSample (0, x);
        output.push_back (line.popSample (0, delay));
    }

    return output;
}

// Builds a line with the given maximum delay and prepares it with 512-sample blocks, one channel
// and 48 kHz. This is the reference "fresh line" that the reset and channel tests compare against.
template <typename I>
std::vector<float> runFresh (const std::vector<float>& input, float delay, int maximumDelay)
{
    zuna::DelayLine<float, I> line (maximumDelay);
    line.prepare (512, 1, 48000.0);
    return runThrough (line, input, delay);
}

// The default maximum of 64 makes the "(maximum)" impulse cases ask for exactly the largest delay.
// The trailing return is reached only for a value outside the enum.
std::vector<float> run (Kind kind, const std::vector<float>& input, float delay, int maximumDelay = 64)
{
    switch (kind)
    {
        case Kind::none:   return runFresh<Interp::None> (input, delay, maximumDelay);
        case Kind::linear: return runFresh<Interp::Linear> (input, delay, maximumDelay);
        case Kind::thiran: return runFresh<Interp::Thiran> (input, delay, maximumDelay);
    }
    return {};
}

// A unit sample at index 0 followed by zeros; `length` must be at least 1 for the write to `x[0]`.
std::vector<float> impulse (int length)
{
    std::vector<float> x (static_cast<size_t> (length), 0.0f);
    x[0] = 1.0f;
    return x;
}

// Uniform values in [-1, 1) from a `juce::Random` with a fixed seed, so a given seed gives the
// same signal on every run.
std::vector<float> noise (int length, unsigned seed)
{
    std::vector<float> x (static_cast<size_t> (length));
    juce::Random random (static_cast<juce::int64> (seed));
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

// ---------------------------------------------------------------------------------------------

struct ImpulseCase
{
    // One row per impulse check. `taps` holds (output index, value) pairs, and every output index
    // not listed is expected to be 0.
    const char* name;
    Kind kind;
    float delay;
    std::vector<std::pair<int, float>> taps; // every other output sample must be 0
};

// Linear delay 2.25 splits the impulse into 1 - 0.25 = 0.75 at output 2 and 0.25 at output 3. None
// drops the fraction, so 2.7 lands at 2. Thiran at whole delays must act as a pure shift.
TEST (DelayLine, ImpulseLandsWhereEachInterpolationPutsIt)
{
    const std::vector<ImpulseCase> cases {
        { "None delay 0", Kind::none, 0.0f, { { 0, 1.0f } } },
        { "None delay 3", Kind::none, 3.0f, { { 3, 1.0f } } },
        { "None delay 2.7 ignores the fraction", Kind::none, 2.7f, { { 2, 1.0f } } },
        { "None delay 64 (maximum)", Kind::none, 64.0f, { { 64, 1.0f } } },
        { "Linear delay 0", Kind::linear, 0.0f, { { 0, 1.0f } } },
        { "Linear delay 5", Kind::linear, 5.0f, { { 5, 1.0f } } },
        { "Linear delay 2.25", Kind::linear, 2.25f, { { 2, 0.75f }, { 3, 0.25f } } },
        { "Linear delay 0.5", Kind::linear, 0.5f, { { 0, 0.5f }, { 1, 0.5f } } },
        { "Linear delay 64 (maximum)", Kind::linear, 64.0f, { { 64, 1.0f } } },
        { "Thiran delay 0", Kind::thiran, 0.0f, { { 0, 1.0f } } },
        { "Thiran delay 1", Kind::thiran, 1.0f, { { 1, 1.0f } } },
        { "Thiran delay 2", Kind::thiran, 2.0f, { { 2, 1.0f } } },
        { "Thiran delay 17", Kind::thiran, 17.0f, { { 17, 1.0f } } },
    };

    // 80 samples reach past the largest tap, 64, so the zeros after each tap are checked as well.
    constexpr int length = 80;

    for (const auto& c : cases)
    {
        std::vector<float> expected (length, 0.0f);
        for (auto [index, value] : c.taps)
            expected[static_cast<size_t> (index)] = value;

        const auto output = run (c.kind, impulse (length), c.delay);

        // Every sample is compared, including those expected to be zero, so energy leaking into a
        // neighbouring output fails the check.
        for (int n = 0; n < length; ++n)
            EXPECT_NEAR (output[static_cast<size_t> (n)], expected[static_cast<size_t> (n)], 1e-6f)
                << c.name << ", output sample " << n;
    }
}

TEST (DelayLine, DelayedNoiseMatchesTheFormulaOfEachRead)
{
    // A signal with content at every sample, so that a read from a neighbouring slot cannot pass.
    const auto x = noise (300, 7);
    // Indices before the start read as 0, matching a line that holds silence after `prepare`.
    const auto sampleAt = [&x] (int n) { return n >= 0 ? x[static_cast<size_t> (n)] : 0.0f; };

    struct Case { const char* name; Kind kind; float delay; };
    const Case cases[] = {
        { "None 3", Kind::none, 3.0f },
        { "None 40.9", Kind::none, 40.9f },
        { "Linear 2.25", Kind::linear, 2.25f },
        { "Linear 63.5", Kind::linear, 63.5f },
    };

    for (const auto& c : cases)
    {
        const auto y = run (c.kind, x, c.delay);
        // For Linear 63.5 this gives whole = 63 and fraction = 0.5, so the expected value is
        // 0.5·x[n-63] + 0.5·x[n-64]. The fraction is forced to 0 for None, so 40.9 reads x[n-40]
        // alone.
        const int whole = static_cast<int> (std::floor (c.delay));
        const float fraction = c.kind == Kind::none ? 0.0f : c.delay - static_cast<float> (whole);

        for (int n = 0; n < static_cast<int> (x.size()); ++n)
        {
            const float expected = (1.0f - fraction) * sampleAt (n - whole) + fraction * sampleAt (n - whole - 1);
            // `ASSERT_NEAR` ends the whole test at the first mismatch, so the cases after a
            // failing one are not run.
            ASSERT_NEAR (y[static_cast<size_t> (n)], expected, 1e-5f) << c.name << ", sample " << n;
        }
    }
}

// Checks three all-pass properties for Thiran at fractional delays: DC gain, centroid and a flat
// magnitude response.
TEST (DelayLine, ThiranFractionalDelaysAreAllPassWithTheAskedGroupDelay)
{
    // An all-pass keeps |H| = 1 at every frequency; its group delay at DC is the impulse
    // response's centroid. The slowest pole here (alpha 0.54 at delay 0.3) has decayed far below
    // float resolution well within the length.
    const float delays[] = { 0.3f, 0.618f, 1.3f, 2.5f, 7.8f, 40.05f };
    // 512 taps are enough for the slowest pole named above to decay, so the truncated sums stand
    // for the full response.
    constexpr int length = 512;

    for (auto delay : delays)
    {
        const auto h = run (Kind::thiran, impulse (length), delay);
        const auto name = "delay " + std::to_string (delay);

        // `sum` is the DC gain, and `moment / sum` is the centroid of the impulse response, i.e.
        // the group delay at DC that is compared with the asked delay.
        double sum = 0.0, moment = 0.0;
        for (int n = 0; n < length; ++n)
        {
            sum += h[static_cast<size_t> (n)];
            moment += n * static_cast<double> (h[static_cast<size_t> (n)]);
        }
        EXPECT_NEAR (sum, 1.0, 1e-5) << name << ": DC gain";
        EXPECT_NEAR (moment / sum, delay, 1e-3) << name << ": group delay at DC";

        // `omega` is a fraction of Nyquist: the phase step is π·omega radians per sample, and the
        // inner loop evaluates the DTFT of the 512 taps directly.
        for (double omega : { 0.05, 0.25, 0.5, 0.75, 0.95 })
        {
            std::complex<double> response;
            for (int n = 0; n < length; ++n)
                response += static_cast<double> (h[static_cast<size_t> (n)]) * std::polar (1.0, -juce::MathConstants<double>::pi * omega * n);

            EXPECT_NEAR (std::abs (response), 1.0, 1e-4) << name << ": magnitude at " << omega << " x Nyquist";
        }
    }
}

TEST (DelayLine, ThiranBorrowsOneSlotOnceToKeepTheFractionHigh)
{
    struct Case { const char* name; float delay; int delayInt; float delayFrac; float alpha; };
    const Case cases[] = {
        { "2.0 becomes 1 + 1.0", 2.0f, 1, 1.0f, 0.0f },
        { "0.3 cannot borrow", 0.3f, 0, 0.3f, 0.7f / 1.3f },
        { "1.3 becomes 0 + 1.3", 1.3f, 0, 1.3f, -0.3f / 2.3f },
        { "5.7 keeps its split", 5.7f, 5, 0.7f, 0.3f / 1.7f },
        { "0 stays 0", 0.0f, 0, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        zuna::DelayLine<float, Interp::Thiran> line (16);
        line.prepare (64, 1, 44100.0);

        // Three pops per case: only the first sets the delay, so pops 2 and 3 show that the split
        // and `alpha` stay put instead of borrowing a second time.
        for (int popCount = 1; popCount <= 3; ++popCount)
        {
            line.pushSample (0, 0.5f);
            // The first pop sets the delay, the later ones keep it (negative) and must not borrow again.
            line.popSample (0, popCount == 1 ? c.delay : -1.0f);

            EXPECT_EQ (line.getDelayInt(), c.delayInt) << c.name << ", pop " << popCount;
            EXPECT_NEAR (line.getDelayFrac(), c.delayFrac, 1e-6f) << c.name << ", pop " << popCount;
            EXPECT_NEAR (line.getAlpha(), c.alpha, 1e-6f) << c.name << ", pop " << popCount;
        }
    }
}

// With maximum 1000 the ring holds 1002 slots, and asked delays clamp into [0, 1001]. Negatives,
// NaN and -inf go to 0, while +inf, 5000 and 1e30 go to 1001.
TEST (DelayLine, DelayIsClampedIntoTheRingWhateverItIsGiven)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Case { const char* name; float asked; float delay; int delayInt; float delayFrac; };
    const Case cases[] = {
        { "5000 on a 1000 line", 5000.0f, 1001.0f, 1001, 0.0f },
        { "-3", -3.0f, 0.0f, 0, 0.0f },
        { "2.25", 2.25f, 2.25f, 2, 0.25f },
        { "1001 (one beyond the maximum)", 1001.0f, 1001.0f, 1001, 0.0f },
        { "1000.5", 1000.5f, 1000.5f, 1000, 0.5f },
        { "NaN", nan, 0.0f, 0, 0.0f },
        { "+inf", inf, 1001.0f, 1001, 0.0f },
        { "-inf", -inf, 0.0f, 0, 0.0f },
        { "1e30", 1e30f, 1001.0f, 1001, 0.0f },
    };

    for (const auto& c : cases)
    {
        zuna::DelayLine<float, Interp::Linear> line (1000);
        EXPECT_EQ (line.getTotalSize(), 1002) << c.name;

        // Setting 7.5 first makes the NaN row meaningful: `setDelay(NaN)` must give 0 rather than
        // keep 7.5. This is unlike a NaN passed to `popSample`, which keeps the previous delay in
        // a later test.
        line.setDelay (7.5f);
        line.setDelay (c.asked);
        EXPECT_EQ (line.getDelay(), c.delay) << c.name << ": delay (exact)";
        EXPECT_EQ (line.getDelayInt(), c.delayInt) << c.name << ": integer part (exact)";
        EXPECT_NEAR (line.getDelayFrac(), c.delayFrac, 1e-6f) << c.name << ": fraction";
    }

    // A maximum of 0 or a negative maximum still gives a 4-slot ring, not the maximum + 2 that the
    // 1000 case follows.
    const zuna::DelayLine<float, Interp::None> smallest (0), negative (-10);
    EXPECT_EQ (smallest.getTotalSize(), 4) << "smallest ring (exact)";
    EXPECT_EQ (negative.getTotalSize(), 4) << "negative maximum (exact)";
}

// A pop with a huge delay reads the oldest slot and a pop with NaN keeps the delay it had, for
// every read: never a slot outside the ring.
TEST (DelayLine, PopWithHugeOrNanDelayReadsInsideTheRing)
{
    constexpr int maximumDelay = 20;
    // Maximum + 2, following the size rule checked above (1000 gives 1002).
    constexpr int ringSize = maximumDelay + 2;
    // Each value is its push index + 1, so a read's value tells which push it came from. Three
    // laps make the write position wrap twice.
    std::vector<float> ramp (ringSize * 3);
    for (size_t n = 0; n < ramp.size(); ++n)
        ramp[n] = static_cast<float> (n + 1);

    // A generic lambda, so one body checks lines of all three interpolation types.
    const auto check = [&] (auto& line, Kind kind)
    {
        line.prepare (64, 1, 44100.0);
        for (size_t n = 0; n < ramp.size(); ++n)
        {
            line.pushSample (0, ramp[n]);
            // Even samples ask 1e9, which clamps to ringSize - 1 = 21. Odd samples pass NaN, which
            // must keep that clamped 21.
            const bool huge = n % 2 == 0;
            const float asked = huge ? 1e9f : std::numeric_limits<float>::quiet_NaN();
            const float y = line.popSample (0, asked);

            ASSERT_TRUE (std::isfinite (y)) << kindName (kind) << ", sample " << n;
            // Delay ringSize - 1 is the oldest slot: the sample pushed ringSize - 1 periods ago.
            if (n >= static_cast<size_t> (ringSize))
            {
                // For example, at n = 30 the value pushed is 31, and delay 21 must return 31 - 21
                // = 10, the value pushed at n = 9. All three kinds must agree because 21 is a
                // whole delay.
                EXPECT_NEAR (y, ramp[n] - static_cast<float> (ringSize - 1), 1e-4f)
                    << kindName (kind) << (huge ? ", huge delay" : ", NaN keeps the clamped delay") << ", sample " << n;
            }
        }
    };

    zuna::DelayLine<float, Interp::None> none (maximumDelay);
    zuna::DelayLine<float, Interp::Linear> linear (maximumDelay);
    zuna::DelayLine<float, Interp::Thiran> thiran (maximumDelay);
    check (none, Kind::none);
    check (linear, Kind::linear);
    check (thiran, Kind::thiran);
}

// The third and fourth `pushSample` arguments are a write offset and whether to advance; the third
// `popSample` argument is whether to advance.
TEST (DelayLine, WriteOffsetAndHeldWritePosition)
{
    zuna::DelayLine<float, Interp::None> line (8);
    line.prepare (16, 1, 44100.0);

    for (float x : { 1.0f, 2.0f, 3.0f })
    {
        line.pushSample (0, x);
        line.popSample (0, 0.0f);
    }

    // Replaces the sample pushed two pushes earlier (2) without moving the write position.
    line.pushSample (0, 9.0f, 2, false);
    line.pushSample (0, 4.0f);

    // After pushes 1, 2, 3, the offset-2 write replacing 2, and push 4, reads at delays 0 to 4
    // give 4, 3, 9, 1, then 0 from the never-written slot.
    const float expectedByDelay[] = { 4.0f, 3.0f, 9.0f, 1.0f, 0.0f };
    for (int d = 0; d < 5; ++d)
        EXPECT_EQ (line.popSample (0, static_cast<float> (d), false), expectedByDelay[d]) << "write offset 2, delay " << d << " (exact)";

    // The reads above did not advance; this pop advances, as a normal period's pop would.
    line.popSample (0, 0.0f);

    // A push that does not advance is overwritten by the next one.
    line.pushSample (0, 7.0f, 0, false);
    line.pushSample (0, 8.0f);
    EXPECT_EQ (line.popSample (0, 0.0f, false), 8.0f) << "held write position, newest (exact)";
    EXPECT_EQ (line.popSample (0, 1.0f, false), 4.0f) << "held write position, one back (exact)";

    // Offsets of 0 or less write at the write position; a huge offset stays inside the ring.
    line.pushSample (0, 5.0f, -3, false);
    line.pushSample (0, 6.0f, 0, false);
    // An offset of `INT_MAX` must wrap inside the ring. Every slot is then read without advancing
    // and must be finite.
    line.pushSample (0, 0.25f, std::numeric_limits<int>::max(), false);
    for (int d = 0; d < line.getTotalSize(); ++d)
        EXPECT_TRUE (std::isfinite (line.popSample (0, static_cast<float> (d), false))) << "huge offset, delay " << d;
}

// Fills the ring with ones, freezes, and reads the loop back at delay 0.
template <typename I>
std::vector<float> frozenLoop (zuna::DelayLine<float, I>& line, int periods, int freezeCalls)
{
    // One push per slot fills the whole ring with 1, so the loop read after freezing starts from a
    // known, uniform content.
    const int size = line.getTotalSize();
    for (int n = 0; n < size; ++n)
    {
        line.pushSample (0, 1.0f);
        line.popSample (0, 0.0f);
    }

    // Calling `setFrozen(true)` more than once checks that a repeated freeze does not taper the
    // seam a second time.
    for (int i = 0; i < freezeCalls; ++i)
        line.setFrozen (true);

    std::vector<float> loop;
    for (int n = 0; n < size * periods; ++n)
    {
        line.pushSample (0, 5.0f); // ignored while frozen
        loop.push_back (line.popSample (0, 0.0f));
    }
    return loop;
}

// Ring 302 comes from maximum 300. Expected slot k rises as k/100 for k < 100 (k = 0 gives 0, k =
// 50 gives 0.5) and falls as (302 - k)/100 for k > 202 (k = 203 gives 0.99, k = 301 gives 0.01).
// Slots 100 to 202 stay 1. The second lap must repeat the first exactly, so the taper is applied
// once, not on every lap.
TEST (DelayLine, FreezeTapersTheSeamOnceAndLoopsTheRing)
{
    constexpr int ringSize = 302;

    for (int freezeCalls : { 1, 2 })
    {
        zuna::DelayLine<float, Interp::Linear> line (ringSize - 2);
        line.prepare (64, 1, 44100.0);
        const auto loop = frozenLoop (line, 2, freezeCalls);
        const auto name = std::to_string (freezeCalls) + " freeze call(s)";

        // The loop starts at the seam's oldest slot (silenced), rises over 100 slots, and falls
        // again over the 99 newest ones.
        for (int k = 0; k < ringSize; ++k)
        {
            float expected = 1.0f;
            if (k < 100)
                expected = static_cast<float> (k) / 100.0f;
            else if (k > ringSize - 100)
                expected = static_cast<float> (ringSize - k) / 100.0f;

            EXPECT_NEAR (loop[static_cast<size_t> (k)], expected, 1e-6f) << name << ", loop slot " << k;
            EXPECT_EQ (loop[static_cast<size_t> (k + ringSize)], loop[static_cast<size_t> (k)]) << name << ", second lap, slot " << k << " (exact)";
        }
    }

    // Unfreezing writes again, with no fade of its own.
    zuna::DelayLine<float, Interp::Linear> line (ringSize - 2);
    line.prepare (64, 1, 44100.0);
    frozenLoop (line, 1, 1);
    line.setFrozen (false);
    EXPECT_FALSE (line.isFrozen()) << "unfrozen";

    for (int n = 0; n < ringSize; ++n)
    {
        line.pushSample (0, 0.5f);
        EXPECT_EQ (line.popSample (0, 0.0f), 0.5f) << "after unfreezing, sample " << n << " (exact)";
    }
    EXPECT_EQ (line.popSample (0, static_cast<float> (ringSize - 1), false), 0.5f) << "after unfreezing, oldest slot untouched by a fade (exact)";
}

TEST (DelayLine, FreezeOnTheSmallestRingStaysInside)
{
    // A 4-slot ring cannot hold the 100-slot rises and falls seen above. The checks require only
    // finite values that never exceed 1 in magnitude.
    zuna::DelayLine<float, Interp::Thiran> line (0);
    line.prepare (64, 2, 44100.0);
    const auto loop = frozenLoop (line, 3, 1);

    for (size_t n = 0; n < loop.size(); ++n)
    {
        EXPECT_TRUE (std::isfinite (loop[n])) << "4-slot ring, sample " << n;
        EXPECT_LE (std::abs (loop[n]), 1.0f) << "4-slot ring, sample " << n << " (a fade never amplifies)";
    }
}

// After reset a line must behave exactly as a freshly prepared one: nothing written before may
// come back, including after a second reset (a clear that skips a buffer it believes is clear).
template <typename I>
void checkResetMatchesFresh (Kind kind)
{
    // Two different seeds: what is written before the reset and what is compared after it cannot
    // be confused with each other.
    const auto before = noise (200, 3);
    const auto after = noise (300, 4);
    // 49 is maximum + 1 for this 48-sample line, the top of the clamped range. The list mixes
    // zero, whole and fractional delays.
    const float delays[] = { 0.0f, 3.0f, 7.4f, 33.0f, 49.0f };

    for (auto delay : delays)
    {
        zuna::DelayLine<float, I> line (48);
        line.prepare (64, 2, 48000.0);

        // Two rounds, so a second reset following a first must still clear everything written in
        // between.
        for (int round = 0; round < 2; ++round)
        {
            runThrough (line, before, delay);
            // Sets the delay right before `reset`, so the check below shows that `reset` keeps it.
            line.setDelay (delay);
            line.reset();

            const auto name = std::string (kindName (kind)) + ", delay " + std::to_string (delay) + ", reset " + std::to_string (round + 1);
            EXPECT_EQ (line.getDelay(), delay) << name << ": reset keeps the delay (exact)";

            // Non-advancing reads of every slot must all be exactly 0.
            for (int d = 0; d < line.getTotalSize(); ++d)
                EXPECT_EQ (line.popSample (0, static_cast<float> (d), false), 0.0f) << name << ", slot at delay " << d << " (exact)";

            // Resets again before the comparison, so the compared run starts from a just-reset
            // line whatever the reads above did.
            line.reset();
            // `runFresh` prepares with one channel and 512-sample blocks, while this line has two
            // channels and 64-sample blocks; channel 0's output must still match it exactly.
            EXPECT_EQ (runThrough (line, after, delay), runFresh<I> (after, delay, 48)) << name << ": output after reset equals a fresh line's (exact)";
            // Leaves the line reset, so the next round's writes start from the same state as this
            // round's.
            line.reset();
        }
    }
}

TEST (DelayLine, ResetClearsEverythingWritten)
{
    checkResetMatchesFresh<Interp::None> (Kind::none);
    checkResetMatchesFresh<Interp::Linear> (Kind::linear);
    checkResetMatchesFresh<Interp::Thiran> (Kind::thiran);
}

// Freezing must survive both `reset` and `prepare`, and `prepare` also stores the new sample rate.
TEST (DelayLine, ResetAndPrepareKeepTheFreezeFlag)
{
    zuna::DelayLine<float, Interp::None> line (10);
    line.prepare (32, 1, 44100.0);
    line.setFrozen (true);
    line.reset();
    EXPECT_TRUE (line.isFrozen()) << "after reset";
    line.prepare (32, 3, 96000.0);
    EXPECT_TRUE (line.isFrozen()) << "after prepare";
    EXPECT_EQ (line.getSampleRate(), 96000.0) << "prepare stores the rate (exact)";
}

TEST (DelayLine, ChannelsAreIndependent)
{
    // Pushes and pops alternate between the two channels each period. `popSample` without a delay
    // uses the 4.4 given to `setDelay`, and each channel must match its own fresh one-channel
    // line.
    zuna::DelayLine<float, Interp::Thiran> line (32);
    line.prepare (64, 2, 44100.0);
    const auto left = noise (100, 11);
    const auto right = noise (100, 12);
    std::vector<float> outLeft, outRight;

    line.setDelay (4.4f);
    for (size_t n = 0; n < left.size(); ++n)
    {
        line.pushSample (0, left[n]);
        outLeft.push_back (line.popSample (0));
        line.pushSample (1, right[n]);
        outRight.push_back (line.popSample (1));
    }

    const auto expectedLeft = runFresh<Interp::Thiran> (left, 4.4f, 32);
    const auto expectedRight = runFresh<Interp::Thiran> (right, 4.4f, 32);
    for (size_t n = 0; n < left.size(); ++n)
    {
        EXPECT_NEAR (outLeft[n], expectedLeft[n], 1e-6f) << "left, sample " << n;
        EXPECT_NEAR (outRight[n], expectedRight[n], 1e-6f) << "right, sample " << n;
    }
}
} // namespace
