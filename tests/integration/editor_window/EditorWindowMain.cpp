// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <set>
#include <utility>

namespace
{
int xErrorCount = 0;
std::set<std::pair<int, int>> xErrorsSeen;

// A plug-in's X connection lives in its host's process, and the framework
// installs its own X error handlers only for a standalone app; the host's
// handler is what keeps an X error from ending the process. Xlib's default
// handler exits, and a bare X server such as Xvfb lacks atoms that a desktop
// session has (the framework then sends requests with atom 0). Like a host,
// log the error and carry on.
// Each kind of error is shown once.
int logXError (Display* display, XErrorEvent* event)
{
    ++xErrorCount;

    if (! xErrorsSeen.insert ({ (int) event->error_code, (int) event->request_code }).second)
        return 0;

    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error (ignored, as a host would): %s, request %d.%d, resource 0x%lx\n", text,
                  (int) event->request_code, (int) event->minor_code, (unsigned long) event->resourceid);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    XSetErrorHandler (logXError);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();
    std::fprintf (stderr, "%d X error(s) logged\n", xErrorCount);
    return result;
}
