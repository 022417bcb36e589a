#include <gtest/gtest.h>

#include "presets/FactoryPresets.h"
#include "presets/PresetManager.h"

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The user preset folder under the test's own HOME, and what its scan accepts.
namespace
{
juce::File documentsTolvoFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Documents/Tolvo");
}

class UserPresetFolder : public ::testing::Test
{
protected:
    void SetUp() override { documentsTolvoFolder().deleteRecursively(); }
    void TearDown() override { documentsTolvoFolder().deleteRecursively(); }
};

const char* const smallPreset = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                "<BrelvaValueTree name=\"Mine\">\r\n"
                                "  <PARAM id=\"drive\" value=\"0.5\"/>\r\n"
                                "</BrelvaValueTree>\r\n";

juce::String deeplyNested (int levels)
{
    juce::String text;
    text.preallocateBytes ((size_t) levels * 8);

    for (int i = 0; i < levels; ++i)
        text << "<a>";
    for (int i = 0; i < levels; ++i)
        text << "</a>";

    return text;
}

// One element with n attributes, and a root holding n empty elements.
juce::String withAttributes (int n)
{
    juce::String text ("<r");
    for (int i = 0; i < n; ++i)
        text << " a" << i << "=\"\"";
    return text + "/>";
}

juce::String withElements (int n)
{
    return "<r>" + juce::String::repeatedString ("<p/>", n) + "</r>";
}

juce::String hugePreset()
{
    juce::MemoryOutputStream text;
    text << "<BrelvaValueTree name=\"Huge\">";

    while (text.getDataSize() <= (size_t) tolvo::maxPresetFileBytes)
        text << "<PARAM id=\"drive\" value=\"0.5\"/>\n";

    text << "</BrelvaValueTree>";
    return text.toString();
}
} // namespace

TEST_F (UserPresetFolder, IsCreatedUnderDocumentsWheneverMissing)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                              .getChildFile ("Documents").getChildFile ("Tolvo").getChildFile ("Brelva");

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const auto folder = tolvo::PresetManager::getPresetFolder();
        EXPECT_EQ (folder, expected) << "attempt " << attempt;
        EXPECT_TRUE (folder.isDirectory()) << "attempt " << attempt;
        EXPECT_TRUE (tolvo::PresetManager::loadUserPresets().presets.empty()) << "attempt " << attempt;
        documentsTolvoFolder().deleteRecursively();
    }
}

TEST_F (UserPresetFolder, AFileInTheWayGivesAnEmptyScan)
{
    ASSERT_TRUE (documentsTolvoFolder().createDirectory());
    ASSERT_TRUE (documentsTolvoFolder().getChildFile ("Brelva").replaceWithText (smallPreset));

    EXPECT_TRUE (tolvo::PresetManager::loadUserPresets().presets.empty());
    EXPECT_TRUE (tolvo::PresetManager::getPresetFolder().existsAsFile());
}

TEST_F (UserPresetFolder, ScanKeepsOnlyPresetFilesThatParseSafely)
{
    struct Case
    {
        const char* path;
        juce::String content;
        const char* listedType; // nullptr: not among the user presets
        bool parses;            // read on its own
    };

    const Case cases[] = {
        { "Mine.brelva_preset", smallPreset, "BrelvaValueTree", true },
        { "a.brelva_preset", "<foo/>", "foo", true },
        { "no xml.brelva_preset", "just some words", nullptr, false },
        { "empty.brelva_preset", "", nullptr, false },
        { "a.xml", smallPreset, nullptr, true },
        { "sub/in folder.brelva_preset", smallPreset, nullptr, true },
        { "entities.brelva_preset",
          "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r name=\"&c;\"/>",
          nullptr, false },
        { "external.brelva_preset", "<!DOCTYPE r [<!ENTITY x SYSTEM \"Mine.brelva_preset\">]><r name=\"&x;\"/>",
          nullptr, false },
        { "huge.brelva_preset", hugePreset(), nullptr, false },
        { "deep.brelva_preset", deeplyNested (100000), nullptr, false },
        { "attributes.brelva_preset", withAttributes (5000), nullptr, false },
        { "elements.brelva_preset", withElements (5000), nullptr, false },
        { "words first.brelva_preset", "some words <r name=\"x\"/>", nullptr, false },
    };

    const auto folder = tolvo::PresetManager::getPresetFolder();

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory()) << c.path;
        ASSERT_TRUE (file.replaceWithText (c.content, false, false, nullptr)) << c.path;
    }

    std::map<juce::String, juce::String> typesByName;

    for (const auto& preset : tolvo::PresetManager::loadUserPresets().presets)
        typesByName[preset["name"].toString()] = preset.getType().toString();

    EXPECT_EQ (typesByName, (std::map<juce::String, juce::String> { { "Mine", "BrelvaValueTree" }, { "", "foo" } }));

    for (const auto& c : cases)
        EXPECT_EQ (tolvo::PresetManager::loadPresetFile (folder.getChildFile (c.path)).isValid(), c.parses) << c.path;
}

TEST_F (UserPresetFolder, AFifoUnderAPresetNameIsRefusedWithoutBlocking)
{
    // A FIFO with no writer blocks a plain open for ever; the scan and the preset reader must
    // refuse it as they open it. Each runs on its own thread, so that a reader that blocks shows
    // as a failure: after a bound its FIFO's other end is opened and closed, which lets it go.
    const auto folder = tolvo::PresetManager::getPresetFolder();
    ASSERT_TRUE (folder.getChildFile ("Mine.brelva_preset").replaceWithText (smallPreset));
    const auto fifo = folder.getChildFile ("pipe.brelva_preset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto returnsWithoutAWriter = [&fifo] (const char* what, std::function<void()> read)
    {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        std::thread ([done, read] { read(); done->set_value(); }).detach();

        if (finished.wait_for (std::chrono::seconds (30)) == std::future_status::ready)
            return;

        ADD_FAILURE() << what << " blocked on a FIFO";
        while (finished.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready)
        {
            const auto writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close (writer);
        }
    };

    auto scan = std::make_shared<tolvo::UserPresetScan>();
    returnsWithoutAWriter ("the scan", [scan] { *scan = tolvo::PresetManager::loadUserPresets(); });
    ASSERT_EQ (scan->presets.size(), 1u);
    EXPECT_EQ (scan->presets.front()["name"].toString(), "Mine");
    EXPECT_EQ (scan->numUnreadable, 1);

    auto preset = std::make_shared<juce::ValueTree>();
    returnsWithoutAWriter ("the preset reader", [preset, fifo] { *preset = tolvo::PresetManager::loadPresetFile (fifo); });
    EXPECT_FALSE (preset->isValid());
}

TEST (PresetText, RefusesDocumentTypesButReadsThePlainDocument)
{
    const juce::String plain = "<r name=\"x\"/>";
    EXPECT_TRUE (tolvo::parsePresetText (plain).isValid());
    EXPECT_FALSE (tolvo::parsePresetText ("<!DOCTYPE r>" + plain).isValid());
    EXPECT_FALSE (tolvo::parsePresetText ("<?xml version=\"1.0\"?>\n<!doctype r>" + plain).isValid());
    EXPECT_TRUE (tolvo::parsePresetText (deeplyNested (10)).isValid());
    // What any preset could need parses; one more attribute on an element, or one more element, does not.
    EXPECT_TRUE (tolvo::parsePresetText (withAttributes (64)).isValid());
    EXPECT_FALSE (tolvo::parsePresetText (withAttributes (65)).isValid());
    EXPECT_TRUE (tolvo::parsePresetText (withElements (1023)).isValid());
    EXPECT_FALSE (tolvo::parsePresetText (withElements (1024)).isValid());
    EXPECT_TRUE (tolvo::parsePresetText (" \r\n<r/>").isValid()) << "blanks before the root";
    EXPECT_FALSE (tolvo::parsePresetText ("<a x=\"/>\">" + deeplyNested (100) + "</a>").isValid())
        << "a quoted \"/>\" must not hide a level";

    juce::String fakeClosings;

    for (int i = 0; i < 1000; ++i)
        fakeClosings << "</a>";

    for (const auto& [open, close] : { std::pair { "<!--", "-->" }, { "<![CDATA[", "]]>" }, { "<?pi ", "?>" } })
        EXPECT_FALSE (tolvo::parsePresetText ("<r>" + juce::String (open) + fakeClosings + close + deeplyNested (100) + "</r>")
                          .isValid())
            << open << ": closing tags inside must not hide levels";
}
