// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeFile.h"

#include <atomic>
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
    // The signal handler may only touch plain memory, so the names of the
    // pending files live in fixed slots, one per file being written at once
    // (a batch writes one per worker). A slot is 0 free, 1 being filled, 2 set.
    constexpr int kSlots = 80;
    constexpr size_t kPathBytes = 4096;
    char pendingPaths[kSlots][kPathBytes] = {};
    std::atomic<int> slotStates[kSlots] = {};
    static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");

    extern "C" void removePendingAndExit (int signalNumber)
    {
        for (int i = 0; i < kSlots; ++i)
            if (slotStates[i].load() == 2)
                ::unlink (pendingPaths[i]);

        ::signal (signalNumber, SIG_DFL);
        ::raise (signalNumber);
    }

    // Returns the slot, or -1 when the name is too long or every slot is taken
    // (the file is then only removed by the destructor).
    int registerPending (const juce::File& file)
    {
        static const bool installed = []
        {
            for (int s : { SIGINT, SIGTERM, SIGHUP })
                ::signal (s, removePendingAndExit);

            // Past a file-size limit the write fails with EFBIG ("File too
            // large") instead of the process dying: that file gets its error
            // and its partial output removed, and the others go on.
            ::signal (SIGXFSZ, SIG_IGN);
            return true;
        }();
        juce::ignoreUnused (installed);

        const auto path = file.getFullPathName().toStdString();

        if (path.size() >= kPathBytes)
            return -1;

        for (int i = 0; i < kSlots; ++i)
        {
            int expected = 0;

            if (slotStates[i].compare_exchange_strong (expected, 1))
            {
                std::memcpy (pendingPaths[i], path.c_str(), path.size() + 1);
                slotStates[i].store (2);
                return i;
            }
        }

        return -1;
    }

    void unregisterPending (int slot)
    {
        if (slot >= 0)
            slotStates[slot].store (0);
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
    signalSlot = registerPending (temporary);
}

PendingFile::~PendingFile()
{
    if (! committed && temporary != juce::File())
    {
        temporary.deleteFile();
        unregisterPending (signalSlot);
    }
}

bool PendingFile::commit (bool overwrite)
{
    if (temporary == juce::File())
        return false;

    // Only a file that takes the place of an existing one is made durable
    // first: after a crash the old file must still be there or the new one
    // complete. A new name risks nothing, and waiting for the disk on every
    // output would make a batch as slow as the disk.
    const bool replacing = overwrite && target.exists();

    if (replacing && ! syncToDisk (temporary))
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
    unregisterPending (signalSlot);
    return true;
}

} // namespace velin::render
