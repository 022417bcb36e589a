#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetManager.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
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

std::string repeated (const std::string& text, int n)
{
    std::string result;
    result.reserve (text.size() * (size_t) n);

    for (int i = 0; i < n; ++i)
        result += text;

    return result;
}

// The text with each of `characters` written in `length` bytes (2 to 4): overlong UTF-8, which
// the framework's text conversion keeps and its XML reader reads as the character itself.
std::string spelledOverlong (const std::string& text, const std::string& characters, int length)
{
    static const unsigned char leadMarks[] = { 0, 0, 0xc0, 0xe0, 0xf0 };
    std::string bytes;

    for (const auto c : text)
    {
        if (characters.find (c) == std::string::npos)
        {
            bytes += c;
            continue;
        }

        // Six bits of the character per byte, the highest first: all but the last are zero.
        const auto code = static_cast<unsigned> (static_cast<unsigned char> (c));
        bytes += static_cast<char> (leadMarks[length] | (code >> (6 * (length - 1))));

        for (int i = length - 2; i >= 0; --i)
            bytes += static_cast<char> (0x80 | ((code >> (6 * i)) & 0x3f));
    }

    return bytes;
}

// What reading one document may cost: a thread stack of the size some hosts give the threads
// they make instances on, memory on top of what the process already holds, and CPU seconds.
struct Cost
{
    size_t stackBytes = 0; // 0: on the calling thread
    size_t memoryBytes = 0;
    int cpuSeconds = 0;
};

// Runs the check within its cost and ends the process: with 0 when the check held, 1 when not.
// A check past its stack dies of SIGSEGV, past its memory of an allocation failure, past its CPU
// time of SIGXCPU, so in a death test child a reader that recurses, grows or spins without end
// fails its row at once, never hanging the suite or taking the machine's memory.
[[noreturn]] void exitWithin (const Cost& cost, const std::function<bool()>& check)
{
    // One heap for every thread: another thread's arena would reserve 64 MB of address space.
    mallopt (M_ARENA_MAX, 1);

    long pagesHeld = 0;
    std::ifstream ("/proc/self/statm") >> pagesHeld;
    const auto memory = static_cast<rlim_t> (pagesHeld) * static_cast<rlim_t> (sysconf (_SC_PAGESIZE)) + cost.memoryBytes;
    const rlimit memoryLimit { memory, memory };

    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = static_cast<rlim_t> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1 + cost.cpuSeconds);
    const rlimit cpuLimit { seconds, seconds + 1 };

    if (setrlimit (RLIMIT_AS, &memoryLimit) != 0 || setrlimit (RLIMIT_CPU, &cpuLimit) != 0)
        std::exit (2);

    if (cost.stackBytes == 0)
        std::exit (check() ? 0 : 1);

    struct Run
    {
        const std::function<bool()>& check;
        bool held = false;
    } run { check };

    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, cost.stackBytes);
    pthread_t thread;

    if (pthread_create (&thread, &attributes, [] (void* r) -> void*
                        {
                            auto& running = *static_cast<Run*> (r);
                            running.held = running.check();
                            return nullptr;
                        }, &run) != 0)
        std::exit (2);

    pthread_join (thread, nullptr);
    std::exit (run.held ? 0 : 1);
}

juce::MemoryBlock blockOf (const std::string& bytes)
{
    return { bytes.data(), bytes.size() };
}

// The entity bomb of sixteen "&amp;": the framework's reader expands it without end.
const std::string entityBomb = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE BrelvaValueTree [\n<!ENTITY bomb \""
                               + repeated ("&amp;", 16) + "\">\n]>\n<BrelvaValueTree name=\"&bomb;\">\n"
                                 "  <PARAM id=\"drive\" value=\"0.5\"/>\n</BrelvaValueTree>\n";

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

    // Markup the reader reads otherwise than as written, each hiding 100 levels from a count
    // that followed the writing.
    const auto levels = deeplyNested (100).toStdString();
    const auto nested = [] (const std::string& open) { return "<r>" + repeated (open, 100) + repeated ("</a>", 100) + "</r>"; };
    // Taken as UTF-8 unchecked, as a host state's text is: a sequence cut short.
    const auto unchecked = [] (const std::string& bytes)
    { return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size())); };

    for (const auto& [text, what] : {
             std::pair { juce::String (nested ("<a <!-- /> --> >")), "a comment inside a tag, holding \"/>\"" },
             { juce::String (nested ("<a x=\"&\"/>;\">")), "a '&' in a value, whose entity name runs past the quote" },
             { juce::String ("<r>&<!--;" + levels + "--></r>"), "a '&' in text, whose entity name opens a comment" },
             { juce::String ("<r>&" + levels + ";</r>"), "a '&' in text, whose entity name the reader parses as elements" },
             { juce::String ("<r><a></a \"" + repeated ("<a>", 100) + "\">" + repeated ("</a>", 100) + "</r>"),
               "a quote in a closing tag, which ends at the first '>'" },
             { unchecked ("<r>x\xe3</r>" + levels + "</r>"), "a sequence cut short, whose steps pass over a closing tag" },
         })
        EXPECT_FALSE (tolvo::parsePresetText (text).isValid()) << what << " must not hide levels";

    juce::String fakeClosings;

    for (int i = 0; i < 1000; ++i)
        fakeClosings << "</a>";

    for (const auto& [open, close] : { std::pair { "<!--", "-->" }, { "<![CDATA[", "]]>" }, { "<?pi ", "?>" } })
        EXPECT_FALSE (tolvo::parsePresetText ("<r>" + juce::String (open) + fakeClosings + close + deeplyNested (100) + "</r>")
                          .isValid())
            << open << ": closing tags inside must not hide levels";
}

// A document whose markup is spelled in overlong UTF-8 is the document the reader reads: each is
// read or refused as its plain twin is, and both within the cost below. The twin spells the
// row's characters of the middle part overlong, in 2, 3 or 4 bytes.
TEST (PresetTextDeathTest, BoundsHoldOnTheMarkupTheReaderReads)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // A 1 MB stack, which a host's worker thread may well have, 16 MB and 5 CPU seconds: reading
    // or refusing a preset file takes a fraction of a megabyte and of a millisecond.
    const Cost readingCost { 1 << 20, 16 << 20, 5 };
    const std::string root = "<BrelvaValueTree name=\"Mine\">";
    const std::string parameter = "<PARAM id=\"drive\" value=\"0.5\"/>";
    const std::string closing = "</BrelvaValueTree>";
    const auto attributes = [] (int n)
    {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += " a" + std::to_string (i) + "=\"\"";
        return text;
    };

    struct Row
    {
        const char* name;
        std::string head, middle, tail;
        const char* overlong;
        int length;
        bool reads;
    };

    const Row rows[] = {
        { "an entity of sixteen &amp; in the name", "", entityBomb, "", "<>", 2, false },
        { "200 attributes on the root", "<BrelvaValueTree name=\"Wide\"", attributes (200), ">" + parameter + closing, "=\"", 3, false },
        { "3,000 elements", root, repeated ("<p/>", 3000), closing, "</", 4, false },
        { "5,900 levels", root, repeated ("<a>", 5900) + repeated ("</a>", 5900), closing, "<", 2, false },
        { "a document type's entity renaming the preset", "",
          "<!DOCTYPE BrelvaValueTree [<!ENTITY n \"Renamed\">]><BrelvaValueTree name=\"&n;\">", parameter + closing, "!", 4, false },
        { "4,000 levels never closed", root, repeated ("<a>", 4000), "", "<>", 4, false },
        { "a preset within every bound", "", smallPreset, "", "<>=\"/?", 2, true },
    };

    for (const auto& row : rows)
    {
        const auto plain = blockOf (row.head + row.middle + row.tail);
        const auto twin = blockOf (row.head + spelledOverlong (row.middle, row.overlong, row.length) + row.tail);
        ASSERT_NE (plain, twin) << row.name;

        EXPECT_EXIT (exitWithin (readingCost,
                                 [&]
                                 {
                                     const auto plainTree = tolvo::parsePresetBytes (plain);
                                     const auto twinTree = tolvo::parsePresetBytes (twin);
                                     std::cerr << "read: plain " << plainTree.isValid() << ", twin " << twinTree.isValid();
                                     return plainTree.isValid() == row.reads && twinTree.isValid() == row.reads
                                            && (! row.reads || twinTree.isEquivalentTo (plainTree));
                                 }),
                     ::testing::ExitedWithCode (0), "")
            << row.name;
    }
}

using UserPresetFolderDeathTest = UserPresetFolder;

// The file is written in the death test's child, which has a home of its own.
TEST_F (UserPresetFolderDeathTest, AnInstanceStartsBesideAFileOfOverlongMarkup)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // An instance, before it is prepared, starts within a few megabytes and a fraction of a
    // second; the entity the reader expanded took gigabytes and ran for minutes.
    const Cost startingCost { 0, 64 << 20, 10 };

    EXPECT_EXIT (
        {
            const auto folder = tolvo::PresetManager::getPresetFolder();
            const auto bomb = spelledOverlong (entityBomb, "<>", 2);

            if (! folder.getChildFile ("Mine.brelva_preset").replaceWithText (smallPreset)
                || ! folder.getChildFile ("Bomb.brelva_preset").replaceWithData (bomb.data(), bomb.size()))
                std::exit (3);

            exitWithin (startingCost,
                        []
                        {
                            tolvo::PluginProcessor processor;
                            const auto& manager = processor.presetManager;
                            std::cerr << "listed " << manager.userPresets.size() << ", unreadable " << manager.numUnreadableUserFiles;
                            return manager.numUnreadableUserFiles == 1 && manager.userPresets.size() == 1
                                   && manager.userPresets.front()["name"].toString() == "Mine";
                        });
        },
        ::testing::ExitedWithCode (0), "");
}
