#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>

// Every test process gets a HOME of its own: a processor creates its user preset folder under
// Documents, and tests must neither see nor touch the real user's presets.
namespace
{
struct TemporaryHome
{
    TemporaryHome()
    {
        char pattern[] = "/tmp/brelva-test-home-XXXXXX";
        if (const char* made = ::mkdtemp (pattern))
        {
            path = made;
            ::setenv ("HOME", made, 1);
            ::unsetenv ("XDG_DOCUMENTS_DIR");
            ::unsetenv ("XDG_CONFIG_HOME");
        }
    }

    ~TemporaryHome()
    {
        if (! path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }
    }

    std::string path;
};
} // namespace

int main (int argc, char** argv)
{
    // Static, so that a death test's child, which runs this main again and leaves through
    // std::exit, removes its folder too.
    static TemporaryHome home;
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
