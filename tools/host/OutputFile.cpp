#include "host/OutputFile.h"

#include "host/Failure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelvahost
{
Descriptor& Descriptor::operator= (Descriptor&& other) noexcept
{
    std::swap (fd, other.fd);
    return *this;
}

Descriptor::~Descriptor()
{
    if (fd >= 0)
        ::close (fd);
}

namespace
{
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

juce::String systemError (int error)
{
    return juce::String (std::strerror (error));
}

// The folder that holds `path`'s last name, reached from the root one name at a time as the
// system reaches it when the file is written: a link is followed from the folder it is in (from
// the root for an absolute target), ".." leads to the parent of the folder reached so far (not of
// the name that led to it), and after 40 links the system gives up (ELOOP), so the walk does too.
// With `made`, a folder that does not exist yet is made and recorded there, so that a link to it
// leads where the write will; without, a missing folder gives no descriptor. `why` says what
// stopped the walk.
Descriptor openFolderOf (const std::filesystem::path& path, std::vector<Outputs::MadeFolder>* made, juce::String& why)
{
    const auto root = [] { return Descriptor (::open ("/", folderFlags)); };
    auto folder = root();
    const auto parent = path.parent_path();
    std::deque<std::filesystem::path> rest (parent.begin(), parent.end());
    int linksLeft = 40;

    // A folder made here may be removed or replaced by another process before it is opened; the
    // walk tries again a few times, not for ever.
    int makesLeft = 40;

    while (folder.isOpen() && ! rest.empty())
    {
        const auto part = rest.front().string();
        rest.pop_front();

        if (part.empty() || part == ".")
            continue;

        if (part == "/")
        {
            folder = root();
            continue;
        }

        // Opened without following a link, so that a link is seen as one and followed here, by
        // the same count the system keeps.
        Descriptor next (::openat (folder.get(), part.c_str(), folderFlags));
        if (next.isOpen())
        {
            folder = std::move (next);
            continue;
        }

        const auto error = errno;

        if (error == ENOENT && made != nullptr && makesLeft-- > 0)
        {
            if (::mkdirat (folder.get(), part.c_str(), 0777) == 0)
            {
                struct stat info {};
                if (::fstatat (folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                    made->push_back ({ Descriptor (::fcntl (folder.get(), F_DUPFD_CLOEXEC, 0)), part, (juce::uint64) info.st_dev, (juce::uint64) info.st_ino });
            }
            else if (errno != EEXIST)
            {
                why = "cannot make the folder " + juce::String (part) + ": " + systemError (errno);
                return {};
            }

            rest.push_front (part);
            continue;
        }

        if (error == ENOTDIR || error == ELOOP)
        {
            char target[4096];
            const auto length = ::readlinkat (folder.get(), part.c_str(), target, sizeof (target));

            if (length < 0 || (size_t) length >= sizeof (target))
            {
                why = juce::String (part) + " is not a folder";
                return {};
            }

            if (linksLeft-- == 0)
            {
                why = systemError (ELOOP);
                return {};
            }

            const std::filesystem::path linked (std::string (target, (size_t) length));
            rest.insert (rest.begin(), linked.begin(), linked.end());
            continue;
        }

        why = juce::String (part) + ": " + systemError (error);
        return {};
    }

    if (! folder.isOpen())
        why = systemError (errno);

    return folder;
}

// What a rename of `name` in `folder` would replace: that entry, and the file it holds.
struct Entry
{
    juce::uint64 folderDevice = 0, folderInode = 0;
    std::string name;
    bool exists = false;
    juce::uint64 device = 0, inode = 0;
};

std::optional<Entry> entryIn (int folder, const std::string& name)
{
    struct stat info {};
    if (::fstat (folder, &info) != 0)
        return {};

    Entry entry { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino, name };

    if (::fstatat (folder, name.c_str(), &info, 0) == 0)
    {
        entry.exists = true;
        entry.device = (juce::uint64) info.st_dev;
        entry.inode = (juce::uint64) info.st_ino;
    }

    return entry;
}

// Links to one file, and hard links, count as one file.
bool oneFile (const std::optional<Entry>& a, const std::optional<Entry>& b)
{
    return a && b
           && ((a->folderDevice == b->folderDevice && a->folderInode == b->folderInode && a->name == b->name)
               || (a->exists && b->exists && a->device == b->device && a->inode == b->inode));
}

std::optional<Entry> entryOf (const juce::File& file)
{
    const std::filesystem::path path (file.getFullPathName().toStdString());
    juce::String why;
    const auto folder = openFolderOf (path, nullptr, why);
    return folder.isOpen() ? entryIn (folder.get(), path.filename().string()) : std::nullopt;
}

// Writes at its own position through a descriptor it does not own, unbuffered, so that every
// write the framework's writers make is known to have landed; a failed one is kept in `failed`,
// as a writer that owns its stream ignores what its last writes return.
class DescriptorStream final : public juce::OutputStream
{
public:
    DescriptorStream (int descriptor, bool& failedFlag) : fd (descriptor), failed (failedFlag) {}

    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t bytes) override
    {
        size_t done = 0;

        while (done < bytes)
        {
            const auto wrote = ::pwrite (fd, static_cast<const char*> (data) + done, bytes - done, (off_t) (position + (juce::int64) done));

            if (wrote < 0 && errno == EINTR)
                continue;

            if (wrote <= 0)
            {
                failed = true;
                return false;
            }

            done += (size_t) wrote;
        }

        position += (juce::int64) bytes;
        return true;
    }

private:
    int fd;
    bool& failed;
    juce::int64 position = 0;
};

// A new file beside the target in the target's held folder, named as the framework names its
// temporary files; deleted when it goes unless it was renamed over the target.
class TemporaryOutput
{
public:
    TemporaryOutput (int folderDescriptor, const juce::File& target) : folder (folderDescriptor)
    {
        for (int attempt = 0; attempt < 100 && ! file.isOpen(); ++attempt)
        {
            name = (target.getFileNameWithoutExtension() + "_temp" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                    + target.getFileExtension())
                       .toStdString();
            file = Descriptor (::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));

            if (! file.isOpen() && errno != EEXIST)
                break;
        }
    }

    ~TemporaryOutput()
    {
        if (file.isOpen() && ! renamed)
            ::unlinkat (folder, name.c_str(), 0);
    }

    bool isOpen() const noexcept { return file.isOpen(); }
    bool writeFailed() const noexcept { return failed; }

    std::unique_ptr<juce::OutputStream> createStream() { return std::make_unique<DescriptorStream> (file.get(), failed); }

    bool renameOver (const std::string& target)
    {
        renamed = ::renameat (folder, name.c_str(), folder, target.c_str()) == 0;
        return renamed;
    }

private:
    int folder;
    std::string name;
    Descriptor file;
    bool failed = false, renamed = false;
};
} // namespace

OutputFile::OutputFile (const juce::File& fileToWrite, const juce::String& optionName, Descriptor folderOfFile, const juce::Array<juce::File>& filesRead)
    : file (fileToWrite), option (optionName), folder (std::move (folderOfFile)),
      name (std::filesystem::path (fileToWrite.getFullPathName().toStdString()).filename().string()), inputs (filesRead)
{
}

void OutputFile::check() const
{
    if (name.empty() || name == "." || name == "..")
        fail (option + " names a directory: " + file.getFullPathName());

    struct stat info {};
    if (::fstatat (folder.get(), name.c_str(), &info, 0) == 0)
    {
        if (S_ISDIR (info.st_mode))
            fail (option + " names a directory: " + file.getFullPathName());

        if (! S_ISREG (info.st_mode))
            fail (option + " names something that is not a regular file: " + file.getFullPathName());
    }

    const auto entry = entryIn (folder.get(), name);
    for (const auto& input : inputs)
        if (oneFile (entry, entryOf (input)))
            fail (option + " would overwrite an input: " + file.getFullPathName());
}

bool OutputFile::writesSameFileAs (const OutputFile& other) const
{
    return oneFile (entryIn (folder.get(), name), entryIn (other.folder.get(), other.name));
}

void OutputFile::replace (const std::function<bool (std::unique_ptr<juce::OutputStream>)>& write) const
{
    const auto cannotWrite = [this] { fail ("cannot write " + file.getFullPathName()); };

    TemporaryOutput temporary (folder.get(), file);
    if (! temporary.isOpen())
        cannotWrite();

    if (! write (temporary.createStream()) || temporary.writeFailed())
        cannotWrite();

    check();

    if (! temporary.renameOver (name))
        cannotWrite();
}

Outputs::Outputs (juce::Array<juce::File> filesRead) : inputs (std::move (filesRead))
{
}

Outputs::~Outputs()
{
    // Deepest first; only a folder still empty, and still the one made (a folder put in its place
    // by another process is left alone).
    for (auto made = madeFolders.rbegin(); made != madeFolders.rend(); ++made)
    {
        struct stat info {};
        if (made->parent.isOpen() && ::fstatat (made->parent.get(), made->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR (info.st_mode) && (juce::uint64) info.st_dev == made->device && (juce::uint64) info.st_ino == made->inode)
            ::unlinkat (made->parent.get(), made->name.c_str(), AT_REMOVEDIR);
    }
}

const OutputFile& Outputs::add (const juce::File& file, const juce::String& option)
{
    juce::String why;
    auto folder = openFolderOf (std::filesystem::path (file.getFullPathName().toStdString()), &madeFolders, why);
    if (! folder.isOpen())
        fail ("cannot write " + file.getFullPathName() + " (" + why + ")");

    const auto& output = files.emplace_back (file, option, std::move (folder), inputs);
    output.check();

    for (const auto& other : files)
        if (&other != &output && output.writesSameFileAs (other))
            fail (option + " names a file another option writes: " + file.getFullPathName());

    return output;
}
} // namespace brelvahost
