#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cstddef>

namespace velin
{

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates,
// nothing past U+10FFFF, no truncated sequence. The framework's strings assume
// this of their bytes, and its own check lets overlong forms through, so text
// from outside is checked here before it becomes a juce::String.
bool isWellFormedUtf8 (const char* text, std::size_t length) noexcept;

} // namespace velin
