#include "SafeFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velin::render
{
namespace
{
    // The signal handler may only touch plain memory, so the name of the one
    // pending file lives in a fixed buffer.
    char pendingPath[4096] = {};
    volatile std::sig_atomic_t havePending = 0;

    extern "C" void removePendingAndExit (int signalNumber)
    {
        if (havePending != 0)
            ::unlink (pendingPath);

        ::signal (signalNumber, SIG_DFL);
        ::raise (signalNumber);
    }

    void registerPending (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();

        if (path.size() >= sizeof (pendingPath))
            return;

        havePending = 0;
        std::memcpy (pendingPath, path.c_str(), path.size() + 1);
        havePending = 1;

        static const bool installed = []
        {
            for (int s : { SIGINT, SIGTERM, SIGHUP })
                ::signal (s, removePendingAndExit);
            return true;
        }();
        juce::ignoreUnused (installed);
    }

    void unregisterPending()
    {
        havePending = 0;
    }

    juce::String systemError()
    {
        return juce::String (std::strerror (errno));
    }

    bool syncToDisk (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        const bool ok = ::fsync (fd) == 0;
        ::close (fd);
        return ok;
    }
} // namespace

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};

    if (::stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;

    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

juce::String checkWritableTarget (const juce::File& target, bool force, const juce::String& what)
{
    const auto quoted = "'" + target.getFullPathName() + "'";

    if (target.isDirectory())
        return what + " " + quoted + " is a folder";

    if (! target.getParentDirectory().isDirectory())
        return "the folder of " + what + " " + quoted + " does not exist";

    if (target.existsAsFile() && ! force)
        return what + " " + quoted + " exists; use --force to overwrite it";

    return {};
}

PendingFile::PendingFile (const juce::File& targetFile)
    : target (targetFile)
{
    // mkstemp creates the name exclusively, so nothing else can be writing it.
    auto pattern = target.getParentDirectory()
                       .getChildFile ("." + target.getFileName() + ".partial-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    const int fd = ::mkstemp (pattern.data());

    if (fd < 0)
    {
        error = "cannot create a file in '" + target.getParentDirectory().getFullPathName() + "': " + systemError();
        return;
    }

    // mkstemp makes the file private; give the result the usual permissions.
    const auto mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);
    ::close (fd);

    temporary = juce::File (juce::String (pattern));
    registerPending (temporary);
}

PendingFile::~PendingFile()
{
    if (! committed && temporary != juce::File())
    {
        temporary.deleteFile();
        unregisterPending();
    }
}

bool PendingFile::commit (bool overwrite)
{
    if (temporary == juce::File())
        return false;

    if (! syncToDisk (temporary))
    {
        error = "cannot write '" + temporary.getFullPathName() + "': " + systemError();
        return false;
    }

    const auto from = temporary.getFullPathName().toRawUTF8();
    const auto to = target.getFullPathName().toRawUTF8();

    if (overwrite)
    {
        if (::rename (from, to) != 0)
        {
            error = "cannot rename to '" + target.getFullPathName() + "': " + systemError();
            return false;
        }
    }
    else
    {
        // link() refuses an existing name atomically, unlike a check followed by rename().
        if (::link (from, to) != 0)
        {
            if (errno == EEXIST)
            {
                error = "'" + target.getFullPathName() + "' exists; use --force to overwrite it";
                return false;
            }

            // Some file systems have no hard links; fall back to a checked rename.
            if (target.exists())
            {
                error = "'" + target.getFullPathName() + "' exists; use --force to overwrite it";
                return false;
            }

            if (::rename (from, to) != 0)
            {
                error = "cannot create '" + target.getFullPathName() + "': " + systemError();
                return false;
            }
        }
        else
        {
            ::unlink (from);
        }
    }

    committed = true;
    unregisterPending();
    return true;
}

} // namespace velin::render
