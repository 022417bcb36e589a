#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brelvahost
{
// A file descriptor, closed when this goes.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor (int descriptor) noexcept : fd (descriptor) {}
    Descriptor (Descriptor&& other) noexcept : fd (std::exchange (other.fd, -1)) {}
    Descriptor& operator= (Descriptor&& other) noexcept;
    ~Descriptor();

    int get() const noexcept { return fd; }
    bool isOpen() const noexcept { return fd >= 0; }

private:
    int fd = -1;
};

// A file the host writes (the render, the state, the editor's picture), held by the folder it goes
// into. That folder is found once, when the run starts, by following the path's links as the
// system follows them, and held open: every check of the file and its write are made in that
// folder, so a folder swapped for a link to another during a long render changes nothing.
class OutputFile
{
public:
    OutputFile (const juce::File& file, const juce::String& option, Descriptor folder, const juce::Array<juce::File>& inputs);

    const juce::File& getFile() const noexcept { return file; }

    // Writes through a temporary file in the held folder, renamed over the file's name there once
    // `write` has filled the stream it is given (it may hand the stream to a writer that owns it)
    // and said all went well, and once the checks still hold: a failed write leaves the old file as
    // it was and no temporary file behind. Failures go through fail().
    void replace (const std::function<bool (std::unique_ptr<juce::OutputStream>)>& write) const;

    // Whether this and `other` write one file: one name in one folder, or two names of one
    // existing file.
    bool writesSameFileAs (const OutputFile& other) const;

    // The name must be absent or a regular file (a rename over a directory would delete it when
    // empty; over a device or a FIFO, run as root, "--output /dev/null" would replace /dev/null),
    // and no input may be reached by it, through links or linked folders either. Checked when the
    // run starts and again right before the rename, as the name may have changed in between.
    void check() const;

private:
    juce::File file;
    juce::String option;
    Descriptor folder;
    std::string name;
    const juce::Array<juce::File>& inputs;
};

// The files a run writes, each checked as it is added, against the files the run reads and the
// outputs added before it: never two outputs to one file, never an output over an input. The
// folders an output's path lacks are made when it is added, so that a link to such a folder leads
// where the write will go; those still empty when the run ends (it failed) are removed again.
class Outputs
{
public:
    explicit Outputs (juce::Array<juce::File> filesRead);
    ~Outputs();

    Outputs (const Outputs&) = delete;
    Outputs& operator= (const Outputs&) = delete;

    const OutputFile& add (const juce::File& file, const juce::String& option);

    struct MadeFolder
    {
        Descriptor parent;
        std::string name;
        juce::uint64 device = 0, inode = 0;
    };

private:
    std::vector<MadeFolder> madeFolders;
    juce::Array<juce::File> inputs;
    std::deque<OutputFile> files;
};
} // namespace brelvahost
