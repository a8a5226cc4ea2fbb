#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// Saved states crafted to be as costly to restore as the reader's size limit
// allows: dense shapes of well-formed XML that the reader accepts. Each holds
// one known setting (threshold -60 dB, editor scale 1.5) among the padding.
// Free of the framework, so the benchmarks and the tests build the same bytes.

#include <cstdint>
#include <string>

namespace velin::testing
{

enum class CraftedShape
{
    emptyChildren,     // <a/> after <a/>
    childrenWithIds,   // <a id="x"/> after <a id="x"/>: each carries a kept attribute
    rootAttributes,    // distinct attributes on the root
    childAttributes,   // distinct attributes on the known record
    longUnknownValue,  // one unknown attribute as long as the block allows
    longKnownValue,    // the known record's value, as long as the block allows
    knownRecords,      // records of real parameters after one another: only the last of each counts
    namesOverRecords,  // distinct attributes spread over many small children
};

inline constexpr CraftedShape kCraftedShapes[] {
    CraftedShape::emptyChildren, CraftedShape::childrenWithIds, CraftedShape::rootAttributes,
    CraftedShape::childAttributes, CraftedShape::longUnknownValue, CraftedShape::longKnownValue,
    CraftedShape::knownRecords, CraftedShape::namesOverRecords,
};

// Shapes whose invented attribute names need more memory to parse than a
// restore allows: the reader refuses them, quickly, as a whole.
inline bool refusedByTheReader (CraftedShape shape)
{
    return shape == CraftedShape::rootAttributes || shape == CraftedShape::childAttributes
        || shape == CraftedShape::namesOverRecords;
}

inline const char* nameOf (CraftedShape shape)
{
    switch (shape)
    {
        case CraftedShape::emptyChildren:    return "many empty children";
        case CraftedShape::childrenWithIds:  return "many children with ids";
        case CraftedShape::rootAttributes:   return "many root attributes";
        case CraftedShape::childAttributes:  return "many attributes on a record";
        case CraftedShape::longUnknownValue: return "a long unknown value";
        case CraftedShape::longKnownValue:   return "a long known value";
        case CraftedShape::knownRecords:     return "many records of real parameters";
        case CraftedShape::namesOverRecords: return "many attributes over many children";
    }

    return "";
}

// The processor's block around a text: magic "VC2!", the length, the text
// and a zero byte.
inline std::string stateBlock (const std::string& text)
{
    const auto length = (std::uint32_t) text.size();
    std::string block ("VC2!");

    for (int i = 0; i < 4; ++i)
        block += (char) ((length >> (8 * i)) & 0xffu);

    block += text;
    block += '\0';
    return block;
}

inline constexpr std::size_t kStateBlockOverhead = 9;

namespace craftdetail
{
    // Distinct short attribute names: a letter, then letters and digits.
    // None begins with i, u or v, so none is an attribute the state holds.
    inline std::string nameFor (std::size_t n)
    {
        static const std::string first = "abcdefghjklmnopqrstwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        static const std::string rest = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string name (1, first[n % first.size()]);

        for (n /= first.size(); n > 0; n /= rest.size())
            name += rest[n % rest.size()];

        return name;
    }

    // Appends pieces while the whole text stays within budget.
    template <typename Piece>
    void fill (std::string& text, std::size_t budget, std::size_t tailBytes, Piece&& piece)
    {
        for (std::size_t n = 0;; ++n)
        {
            const auto next = piece (n);

            if (text.size() + next.size() + tailBytes > budget)
                return;

            text += next;
        }
    }
} // namespace craftdetail

// A text of at most textBytes in the given shape.
inline std::string craftedStateText (CraftedShape shape, std::size_t textBytes)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VelinGateState uiScale=\"1.5\"";
    const std::string record = "<PARAM id=\"threshold\" value=\"-60\"/>";
    const std::string close = "</VelinGateState>";
    std::string text = head;

    switch (shape)
    {
        case CraftedShape::emptyChildren:
        case CraftedShape::childrenWithIds:
        {
            const std::string child = shape == CraftedShape::emptyChildren ? "<a/>" : "<a id=\"x\"/>";
            text += ">" + record;
            craftdetail::fill (text, textBytes, close.size(), [&] (std::size_t) { return child; });
            return text + close;
        }

        case CraftedShape::rootAttributes:
            craftdetail::fill (text, textBytes, 1 + record.size() + close.size(),
                               [] (std::size_t n) { return " " + craftdetail::nameFor (n) + "=\"\""; });
            return text + ">" + record + close;

        case CraftedShape::childAttributes:
        {
            text += "><PARAM id=\"threshold\" value=\"-60\"";
            craftdetail::fill (text, textBytes, 2 + close.size(),
                               [] (std::size_t n) { return " " + craftdetail::nameFor (n) + "=\"\""; });
            return text + "/>" + close;
        }

        case CraftedShape::knownRecords:
        {
            // Attack, then the threshold record, over and over: the last
            // threshold record holds -60, the earlier ones -30.
            text += ">";
            const std::string early = "<PARAM id=\"attack\" value=\"7\"/><PARAM id=\"threshold\" value=\"-30\"/>";
            craftdetail::fill (text, textBytes, record.size() + close.size(), [&] (std::size_t) { return early; });
            return text + record + close;
        }

        case CraftedShape::namesOverRecords:
        {
            text += ">" + record;
            craftdetail::fill (text, textBytes, close.size(), [] (std::size_t n)
            {
                std::string child = "<a";
                for (std::size_t i = 0; i < 8; ++i)
                    child += " " + craftdetail::nameFor (n * 8 + i) + "=\"\"";
                return child + "/>";
            });
            return text + close;
        }

        case CraftedShape::longUnknownValue:
        case CraftedShape::longKnownValue:
        {
            const bool known = shape == CraftedShape::longKnownValue;
            text += known ? "><PARAM id=\"threshold\" value=\"-60." : " note=\"";
            const std::string tail = known ? "\"/>" + close : "\">" + record + close;
            const auto room = textBytes > text.size() + tail.size() ? textBytes - text.size() - tail.size() : 0;
            text.append (room, known ? '0' : 'x');
            return text + tail;
        }
    }

    return text;
}

// The largest block of that shape the reader accepts (1 MiB).
inline std::string craftedStateBlock (CraftedShape shape, std::size_t blockBytes = 1u << 20)
{
    return stateBlock (craftedStateText (shape, blockBytes - kStateBlockOverhead));
}

} // namespace velin::testing
