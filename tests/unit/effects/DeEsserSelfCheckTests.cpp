/*
 * Runs the framework self-tests registered in the "DSP" category once per seed and checks the
 * AdaptiveOneKnobDeEsser results against a fixed table. The table gives each section's name, its
 * pass count and the opening text of each failure message, in order. It then picks four result
 * lines out of the runner's log and checks their format and values.
 */
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <vector>

namespace
{
// Reads the bytes as UTF-8 so accented names and messages compare correctly with what the
// self-check reports.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Keeps every logged line in log so the result lines can be searched after the run.
class RecordingRunner : public juce::UnitTestRunner
{
public:
    juce::StringArray log;

private:
    void logMessage (const juce::String& message) override { log.add (message); }
};

// failurePrefixes holds one entry per expected failure, in order; each must open the matching
// result message.
struct SectionOutcome
{
    const char* name;
    int passes;
    std::vector<const char*> failurePrefixes;
};

// Every section passes except the two 10 dB checks of the synthetic sibilant: the de-esser's law
// gives about 8.9 dB measured and 7.3 dB reported there, by design.
const SectionOutcome expectedOutcome[] = {
    { "Construction et initialisation", 5, {} },
    { "Latence nulle confirmée", 2, {} },
    { "Pink noise - aucune réduction attendue", 2, {} },
    { "Sibilantes synthétiques - réduction ≥ 10dB", 1,
      { "!!! Test 1 failed: Sibilance synthétique: réduction ≥ 10dB (actuel: -8.",
        "!!! Test 2 failed: GainReduction reporté ≥ 10dB" } },
    { "Performance CPU et mémoire", 2, {} },
    { "Stabilité des paramètres", 2, {} },
    { "Reconstruction du signal", 1, {} },
    { "Thread safety", 2, {} },
};

class DeEsserSelfCheck : public ::testing::TestWithParam<juce::int64>
{
};

TEST_P (DeEsserSelfCheck, DspCategoryRunGivesTheDocumentedOutcome)
{
    ASSERT_TRUE (juce::UnitTest::getTestsInCategory ("DSP").size() >= 1) << "the self-check registers at load";

    RecordingRunner runner;
    // Without this the two expected failures would assert and stop the run.
    runner.setAssertOnFailure (false);
    // The seed feeds the runner's random generator, so each instantiation runs the category under
    // different random data.
    runner.runTestsInCategory ("DSP", GetParam());

    std::vector<const juce::UnitTestRunner::TestResult*> sections;

    // Other DSP tests may run too; only results with this unit test name are kept, in the order
    // the sections ran.
    for (int i = 0; i < runner.getNumResults(); ++i)
        if (runner.getResult (i)->unitTestName == "AdaptiveOneKnobDeEsser")
            sections.push_back (runner.getResult (i));

    ASSERT_EQ (sections.size(), std::size (expectedOutcome)) << "eight sections";

    for (size_t s = 0; s < sections.size(); ++s)
    {
        const auto& expected = expectedOutcome[s];
        const auto& result = *sections[s];
        EXPECT_EQ (result.subcategoryName, utf8 (expected.name)) << "section " << s;
        EXPECT_EQ (result.passes, expected.passes) << expected.name;
        // Fatal here, so the loop below never indexes past the recorded messages.
        ASSERT_EQ ((size_t) result.failures, expected.failurePrefixes.size()) << expected.name;

        for (size_t f = 0; f < expected.failurePrefixes.size(); ++f)
            EXPECT_TRUE (result.messages[(int) f].startsWith (utf8 (expected.failurePrefixes[f])))
                << expected.name << ": " << result.messages[(int) f];
    }

    std::vector<juce::String> logged;

    for (const auto& line : runner.log)
        if (line.startsWith ("Pink noise test: ") || line.startsWith (utf8 ("Sibilance test: "))
            || line.startsWith ("Performance: ") || line.startsWith ("Reconstruction: "))
            logged.push_back (line);

    ASSERT_EQ (logged.size(), 4u) << "four result lines are logged";
    // Each ? matches one character, so both reductions must be written with exactly two decimals.
    EXPECT_TRUE (logged[0].matchesWildcard ("Pink noise test: GR L=*.??dB, GR R=*.??dB", false)) << logged[0];

    // "Sibilance test: Réduction mesurée=-8.9xdB, Index=xx.xx"
    const auto sibilance = logged[1];
    // Text between the first "=" and "dB", e.g. "-8.93" from "Réduction mesurée=-8.93dB".
    const auto measured = sibilance.fromFirstOccurrenceOf ("=", false, false).upToFirstOccurrenceOf ("dB", false, false);
    const auto index = sibilance.fromLastOccurrenceOf ("Index=", false, false);
    EXPECT_NEAR (measured.getDoubleValue(), -8.9, 0.1) << sibilance;
    EXPECT_EQ (measured.fromFirstOccurrenceOf (".", false, false).length(), 2) << "two decimals: " << sibilance;
    EXPECT_NEAR (index.getDoubleValue(), 60.0, 3.0) << sibilance;

    EXPECT_TRUE (logged[2].matchesWildcard (utf8 ("Performance: *.?x temps réel (*.??ms)"), false)) << logged[2];
    EXPECT_EQ (logged[3], utf8 ("Reconstruction: différence moyenne = 0.000%")) << "amount 0 is bit-exact";
}

// Two seeds, each running the whole category once.
INSTANTIATE_TEST_SUITE_P (Seeds, DeEsserSelfCheck, ::testing::Values (juce::int64 { 0x1234 }, juce::int64 { 0x7654321 }));
} // namespace
