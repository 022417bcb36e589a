#include "presets/CheckedFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvo
{
namespace
{
// Bytes read at `offset` into `destination`, up to `count`; fewer only at the file's end or on an
// error. pread leaves the descriptor's own position alone, so streams on duplicates of one
// descriptor do not move each other.
juce::int64 readAt (int descriptor, juce::int64 offset, void* destination, juce::int64 count)
{
    juce::int64 done = 0;

    while (done < count)
    {
        const auto got = ::pread (descriptor, static_cast<char*> (destination) + done, (size_t) (count - done), (off_t) (offset + done));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        done += got;
    }

    return done;
}

// Reads as juce::FileInputStream does (a position that may be set past the end, where reads give
// nothing), so the framework's readers walk it exactly as they walk a file, but never past the
// size the file was checked at.
class CheckedFileStream final : public juce::InputStream
{
public:
    CheckedFileStream (int ownDescriptor, juce::int64 checkedSize) : descriptor (ownDescriptor), length (checkedSize) {}
    ~CheckedFileStream() override { ::close (descriptor); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    // A position before the start is none in the file: the stream is left at its end, where a
    // reader walking chunks stops, rather than at its start, where it would walk them again.
    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition < 0 ? length : newPosition;
        return position == newPosition;
    }

    int read (void* destination, int maxBytes) override
    {
        if (maxBytes <= 0 || position >= length)
            return 0;

        const auto got = readAt (descriptor, position, destination, juce::jmin<juce::int64> (maxBytes, length - position));
        position += got;
        return (int) got;
    }

private:
    int descriptor;
    juce::int64 length, position = 0;
};
} // namespace

CheckedFile::CheckedFile (const juce::File& file, juce::int64 maxBytes)
{
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (descriptor < 0)
    {
        status = errno == ENOENT || errno == ENOTDIR ? Status::missing : Status::cannotOpen;
        return;
    }

    struct stat info {};

    if (::fstat (descriptor, &info) != 0)
        status = Status::cannotOpen;
    else if (! S_ISREG (info.st_mode))
        status = Status::notRegularFile;
    else if ((juce::int64) info.st_size > maxBytes)
        status = Status::tooLarge;
    else
    {
        size = (juce::int64) info.st_size;
        status = Status::opened;
        return;
    }

    ::close (descriptor);
    descriptor = -1;
}

CheckedFile::~CheckedFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool CheckedFile::readAll (juce::MemoryBlock& bytes) const
{
    if (! isOpen())
        return false;

    bytes.setSize ((size_t) size);
    return readAt (descriptor, 0, bytes.getData(), size) == size;
}

std::unique_ptr<juce::InputStream> CheckedFile::createInputStream() const
{
    if (! isOpen())
        return {};

    const auto duplicate = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);

    if (duplicate < 0)
        return {};

    return std::make_unique<CheckedFileStream> (duplicate, size);
}
} // namespace tolvo
