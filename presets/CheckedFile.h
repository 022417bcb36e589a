#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tolvo
{
// A file opened for reading and checked as it was opened. The path is opened without blocking (a
// plain open of a FIFO with no writer, or of some devices, waits for ever), and the descriptor
// that gave is the one checked (a regular file within a size bound) and the one read: a path
// checked by name and opened again could be swapped for a FIFO in between.
class CheckedFile
{
public:
    enum class Status
    {
        opened,
        missing,
        notRegularFile,
        tooLarge,
        cannotOpen
    };

    // Opens `file` when it is a regular file of at most maxBytes bytes.
    CheckedFile (const juce::File& file, juce::int64 maxBytes);
    ~CheckedFile();

    CheckedFile (const CheckedFile&) = delete;
    CheckedFile& operator= (const CheckedFile&) = delete;

    Status getStatus() const noexcept { return status; }
    bool isOpen() const noexcept { return status == Status::opened; }

    // The size the file had when it was checked. Nothing past it is read, whatever the file
    // grows to later.
    juce::int64 getSize() const noexcept { return size; }

    // The file's bytes up to its checked size; false when the file is not open or fewer bytes
    // could be read.
    bool readAll (juce::MemoryBlock& bytes) const;

    // A stream over the opened file up to its checked size, with a descriptor of its own, so it
    // may outlive this object; null when the file is not open.
    std::unique_ptr<juce::InputStream> createInputStream() const;

private:
    int descriptor = -1;
    Status status = Status::cannotOpen;
    juce::int64 size = 0;
};
} // namespace tolvo
