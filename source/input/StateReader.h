#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velin
{

// Saved states come from project files that anyone may have written, so their
// text never reaches the framework's XML parser. This reader accepts only
// plain, well-formed XML: elements, attributes, the five predefined entities,
// character references, comments and an XML declaration at the start. A
// DOCTYPE, entity declarations, processing instructions, duplicate
// attributes, malformed UTF-8 and nesting deeper than kMaxStateDepth make the
// whole text unusable. Text content is dropped (a parameter tree has no
// place for it).
//
// The whole text is read and checked, but only what the state format holds
// is built: the root with the attributes named in a StateShape, and those of
// its children that carry one of the named child attributes, with only
// those. Nothing deeper is built. So a state carries no more into the
// plug-in than its format holds, whatever else a crafted one brings, and a
// parse takes time linear in the text (the framework's XmlElement appends a
// child or an attribute by walking its list to the end).
//
// The parser may hold a bounded amount of memory: 1 MiB and 4 bytes per byte
// of text. Only a text of tens of thousands of distinct attribute names,
// which the parser interns one by one, needs more; it is refused as soon as
// it does, so its cost stays that of a few milliseconds of reading.

inline constexpr int kMaxStateDepth = 64;
inline constexpr int kMaxStateBlockBytes = 1 << 20;

struct StateShape
{
    std::vector<std::string> rootAttributes;
    std::vector<std::string> childAttributes;

    // When not empty, children are records keyed by their first child
    // attribute: only those whose key is listed are built, the last of each.
    std::vector<std::string> recordKeys {};
};

// Parses XML text; nullptr if it is not a usable document.
std::unique_ptr<juce::XmlElement> parseStrictXml (const char* text, std::size_t length, const StateShape& shape);

// Unwraps the binary block the processor saves (magic "VC2!", a little-endian
// length, the text, a zero byte) and parses its text. nullptr for a block
// that is null, too small or too large, foreign, or whose text is unusable.
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes, const StateShape& shape);

} // namespace velin
