// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/StateReader.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace velin
{
namespace
{
    constexpr juce::uint32 kStateMagic = 0x21324356; // "VC2!"

    // What one parse may hold allocated at once: a fixed allowance and a few
    // bytes per byte of text. Expat interns every distinct attribute name it
    // meets, at some 60 bytes and a few cache misses each, so a block of a
    // hundred thousand invented names would cost far more than its size
    // suggests. Such a block is refused as soon as it needs more; the
    // plug-in's own states use a few kilobytes.
    constexpr std::size_t kParseAllowanceBytes = std::size_t (1) << 20;
    constexpr std::size_t kParseBytesPerTextByte = 4;

    struct ParseBudget
    {
        std::size_t limit = 0, held = 0;
    };

    // Expat's allocation hooks take no context, so they find the budget of
    // the parse running on this thread here.
    thread_local ParseBudget* activeBudget = nullptr;

    class BudgetScope
    {
    public:
        explicit BudgetScope (ParseBudget& budget) noexcept : previous (std::exchange (activeBudget, &budget)) {}
        ~BudgetScope() { activeBudget = previous; }

    private:
        ParseBudget* previous;
        JUCE_DECLARE_NON_COPYABLE (BudgetScope)
    };

    struct alignas (std::max_align_t) BlockHeader
    {
        std::size_t bytes;
    };

    bool take (ParseBudget* budget, std::size_t oldBytes, std::size_t newBytes) noexcept
    {
        if (budget == nullptr)
            return false;

        if (newBytes > oldBytes && newBytes - oldBytes > budget->limit - budget->held)
            return false;

        budget->held = budget->held - oldBytes + newBytes;
        return true;
    }

    void* XMLCALL budgetedRealloc (void* p, std::size_t bytes)
    {
        auto* header = p != nullptr ? static_cast<BlockHeader*> (p) - 1 : nullptr;
        const auto oldBytes = header != nullptr ? header->bytes : 0;

        if (! take (activeBudget, oldBytes, bytes))
            return nullptr;

        auto* moved = static_cast<BlockHeader*> (std::realloc (header, sizeof (BlockHeader) + bytes));

        if (moved == nullptr)
        {
            take (activeBudget, bytes, oldBytes);
            return nullptr;
        }

        moved->bytes = bytes;
        return moved + 1;
    }

    void* XMLCALL budgetedMalloc (std::size_t bytes) { return budgetedRealloc (nullptr, bytes); }

    void XMLCALL budgetedFree (void* p)
    {
        if (p == nullptr)
            return;

        auto* header = static_cast<BlockHeader*> (p) - 1;
        take (activeBudget, header->bytes, 0);
        std::free (header);
    }

    const XML_Memory_Handling_Suite budgetedMemory { budgetedMalloc, budgetedRealloc, budgetedFree };

    class StrictXmlBuilder
    {
    public:
        explicit StrictXmlBuilder (const StateShape& shapeToKeep)
            // Forcing UTF-8 means a document cannot switch the parser to
            // another encoding with its declaration.
            : parser (XML_ParserCreate_MM ("UTF-8", &budgetedMemory, nullptr)), shape (shapeToKeep),
              rootKeys (identifiersOf (shapeToKeep.rootAttributes)),
              childKeys (identifiersOf (shapeToKeep.childAttributes))
        {
            if (parser == nullptr)
                return;

            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetStartDoctypeDeclHandler (parser, refuseDoctype);
            XML_SetEntityDeclHandler (parser, refuseEntityDecl);
            XML_SetProcessingInstructionHandler (parser, refuseProcessingInstruction);
            XML_SetSkippedEntityHandler (parser, refuseSkippedEntity);
            XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
        }

        ~StrictXmlBuilder()
        {
            if (parser != nullptr)
                XML_ParserFree (parser);
        }

        std::unique_ptr<juce::XmlElement> parse (const char* text, std::size_t length)
        {
            if (parser == nullptr || length > (std::size_t) kMaxStateBlockBytes)
                return nullptr;

            const auto status = XML_Parse (parser, text, (int) length, XML_TRUE);

            if (status != XML_STATUS_OK || refused || root == nullptr || depth != 0)
                return nullptr;

            // Prepending from the last keeps the order without walking the list.
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                root->prependChildElement (child->release());

            return std::move (root);
        }

    private:
        static StrictXmlBuilder& self (void* userData) noexcept { return *static_cast<StrictXmlBuilder*> (userData); }

        void refuse() noexcept
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        // Made once: an Identifier made per attribute goes through the framework's string pool.
        static std::vector<juce::Identifier> identifiersOf (const std::vector<std::string>& names)
        {
            std::vector<juce::Identifier> ids;

            for (const auto& name : names)
                ids.emplace_back (juce::String::fromUTF8 (name.c_str()));

            return ids;
        }

        // Where the attribute is among the names, or -1.
        static int indexOf (const std::vector<std::string>& names, const XML_Char* name) noexcept
        {
            for (size_t i = 0; i < names.size(); ++i)
                if (std::strcmp (names[i].c_str(), name) == 0)
                    return (int) i;

            return -1;
        }

        static bool holdsAny (const std::vector<std::string>& names, const XML_Char** attributes) noexcept
        {
            for (auto** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
                if (indexOf (names, a[0]) >= 0)
                    return true;

            return false;
        }

        // The element with only the attributes the shape names.
        static std::unique_ptr<juce::XmlElement> build (const XML_Char* name, const XML_Char** attributes,
                                                        const std::vector<std::string>& names,
                                                        const std::vector<juce::Identifier>& keys)
        {
            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

            for (auto** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
                if (const auto i = indexOf (names, a[0]); i >= 0)
                    element->setAttribute (keys[(size_t) i], juce::String::fromUTF8 (a[1]));

            return element;
        }

        static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            auto& b = self (userData);

            if (b.refused)
                return;

            // Depth is counted here, by the parser's own events, so no markup
            // trick can hide levels from it.
            if (b.depth >= kMaxStateDepth)
            {
                b.refuse();
                return;
            }

            if (b.depth == 0)
                b.root = build (name, attributes, b.shape.rootAttributes, b.rootKeys);
            else if (b.depth == 1)
                b.keepChild (name, attributes);

            ++b.depth;
        }

        // A child is built when it holds a named attribute and, where the
        // shape lists record keys, its key is one of them; of children with the
        // same key only the last is kept. So a block of many records keeps at
        // most one per key.
        void keepChild (const XML_Char* name, const XML_Char** attributes)
        {
            if (! holdsAny (shape.childAttributes, attributes))
                return;

            if (shape.recordKeys.empty())
            {
                children.push_back (build (name, attributes, shape.childAttributes, childKeys));
                return;
            }

            const auto key = keyOf (attributes);

            if (key < 0)
                return;

            auto& slot = records[(size_t) key];

            if (slot < 0)
            {
                slot = (int) children.size();
                children.emplace_back();
            }

            children[(size_t) slot] = build (name, attributes, shape.childAttributes, childKeys);
        }

        // Which record key the child carries as its first named attribute, or -1.
        int keyOf (const XML_Char** attributes) const noexcept
        {
            for (auto** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
                if (std::strcmp (a[0], shape.childAttributes.front().c_str()) == 0)
                    return indexOf (shape.recordKeys, a[1]);

            return -1;
        }

        static void XMLCALL endElement (void* userData, const XML_Char*)
        {
            auto& b = self (userData);

            if (! b.refused && b.depth > 0)
                --b.depth;
        }

        static void XMLCALL refuseDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            self (userData).refuse();
        }

        static void XMLCALL refuseEntityDecl (void* userData, const XML_Char*, int, const XML_Char*, int,
                                              const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            self (userData).refuse();
        }

        // The XML declaration is not a processing instruction to expat; every
        // instruction that reaches here is one the state never holds.
        static void XMLCALL refuseProcessingInstruction (void* userData, const XML_Char*, const XML_Char*)
        {
            self (userData).refuse();
        }

        static void XMLCALL refuseSkippedEntity (void* userData, const XML_Char*, int)
        {
            self (userData).refuse();
        }

        XML_Parser parser;
        const StateShape& shape;
        const std::vector<juce::Identifier> rootKeys, childKeys;
        std::unique_ptr<juce::XmlElement> root;
        std::vector<std::unique_ptr<juce::XmlElement>> children; // the root's, kept until the end
        std::vector<int> records = std::vector<int> (shape.recordKeys.size(), -1); // each key's place in children
        int depth = 0;
        bool refused = false;

        JUCE_DECLARE_NON_COPYABLE (StrictXmlBuilder)
    };
} // namespace

std::unique_ptr<juce::XmlElement> parseStrictXml (const char* text, std::size_t length, const StateShape& shape)
{
    if (text == nullptr)
        return nullptr;

    ParseBudget budget { kParseAllowanceBytes + kParseBytesPerTextByte * std::min (length, (std::size_t) kMaxStateBlockBytes) };
    BudgetScope scope (budget);
    StrictXmlBuilder builder (shape);
    return builder.parse (text, length);
}

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes, const StateShape& shape)
{
    if (data == nullptr || sizeInBytes < 9 || sizeInBytes > kMaxStateBlockBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != kStateMagic)
        return nullptr;

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return nullptr;

    // The text ends at the length field, the end of the block or the first
    // zero byte, whichever comes first.
    const auto* text = bytes + 8;
    const auto available = juce::jmin ((int) length, sizeInBytes - 8);
    int textLength = 0;

    while (textLength < available && text[textLength] != 0)
        ++textLength;

    return parseStrictXml (text, (std::size_t) textLength, shape);
}

} // namespace velin
