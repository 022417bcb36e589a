/*
 * Checks that tolvo::CheckedFile, built from a file and a byte bound, opens only a regular file
 * within the bound and gives no stream otherwise. Once opened, readAll and its stream both stop at
 * the size seen at the check, even after the file grows on disk.
 */
#include <gtest/gtest.h>

#include "presets/CheckedFile.h"

namespace
{
using Status = tolvo::CheckedFile::Status;

class CheckedFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File fileWith (const char* name, const juce::String& text) const
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text)) << name;
        return file;
    }

    // A fresh temp path that is only a name until SetUp makes it a directory. TearDown removes it
    // along with every file the test wrote.
    const juce::File folder = juce::File::createTempFile ("checked");
};
} // namespace

TEST_F (CheckedFileTest, OpensOnlyARegularFileWithinItsBound)
{
    // The bound is 8 bytes: "8 bytes." is exactly 8 and opens, while "9 bytes.." is 9 and is too
    // large. The folder is no regular file, and an unwritten child is missing.
    const struct { const char* name; juce::File file; Status status; } cases[] = {
        { "eight bytes, the bound", fileWith ("eight", "8 bytes."), Status::opened },
        { "nine bytes", fileWith ("nine", "9 bytes.."), Status::tooLarge },
        { "a folder", folder, Status::notRegularFile },
        { "no file", folder.getChildFile ("missing"), Status::missing },
    };

    for (const auto& c : cases)
    {
        const tolvo::CheckedFile opened (c.file, 8);
        EXPECT_EQ (opened.getStatus(), c.status) << c.name;
        // A stream exists exactly when the status is opened.
        EXPECT_EQ (opened.createInputStream() != nullptr, c.status == Status::opened) << c.name;
    }
}

// A file that grows after it was checked, as one being written by another program does: only
// the bytes it had when checked are read, by readAll and by the stream alike.
TEST_F (CheckedFileTest, ReadsNothingPastTheSizeItChecked)
{
    const auto file = fileWith ("growing", "checked");
    const tolvo::CheckedFile opened (file, 64);
    ASSERT_TRUE (opened.isOpen());
    ASSERT_TRUE (file.appendText (" and grown since"));
    // The 7 checked bytes plus the 16 appended make 23 on disk, against the 7 seen when the file
    // was opened.
    ASSERT_EQ (file.getSize(), 23);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (opened.readAll (bytes));
    EXPECT_EQ (bytes.toString(), "checked") << "readAll";

    const auto stream = opened.createInputStream();
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), 7) << "stream";

    char buffer[32] = {};
    EXPECT_EQ (stream->read (buffer, (int) sizeof (buffer)), 7) << "a read asking for more than is left";
    EXPECT_EQ (juce::String (buffer, 7), "checked") << "stream";
    EXPECT_TRUE (stream->isExhausted()) << "stream";
    EXPECT_EQ (stream->read (buffer, (int) sizeof (buffer)), 0) << "a read at the checked end";

    // Position 9 lies past the 7 checked bytes. Moving there succeeds, but reading from there
    // still yields nothing.
    EXPECT_TRUE (stream->setPosition (9)) << "a position past the end, as a file stream allows";
    EXPECT_EQ (stream->read (buffer, (int) sizeof (buffer)), 0) << "a read past the checked end";
}
