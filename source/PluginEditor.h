#pragma once

#include <juce_core/juce_core.h>

// Keeps the shared typeface alive while at least one editor is open. Each
// editor holds one ahead of its look and feel and content, so the typeface is
// dropped only after everything that draws with it has gone.
class ScopedTypefaceCache
{
public:
    ScopedTypefaceCache();
    ~ScopedTypefaceCache();

    JUCE_DECLARE_NON_COPYABLE (ScopedTypefaceCache)
};
