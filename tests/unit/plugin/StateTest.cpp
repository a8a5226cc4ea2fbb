// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/PluginProcessor.h"
#include "input/StateReader.h"
#include "support/CraftedStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
    constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    // The saved-block layout: magic, length, text bytes, a zero byte.
    juce::MemoryBlock makeBlock (const std::string& text, std::optional<juce::uint32> lengthField = {})
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) lengthField.value_or ((juce::uint32) text.size()));
        out.write (text.data(), text.size());
        out.writeByte (0);
        out.flush();
        return block;
    }

    juce::MemoryBlock makeBlock (const juce::String& xml, std::optional<juce::uint32> lengthField = {})
    {
        return makeBlock (xml.toStdString(), lengthField);
    }

    juce::String stateXml (const juce::String& content, const juce::String& rootAttributes = {},
                           const juce::String& tag = "VelinGateState")
    {
        return kHeader + ("<" + tag + rootAttributes + ">") + content + "</" + tag + ">";
    }

    void restore (VelinGateAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    float valueOf (VelinGateAudioProcessor& p, const char* id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    void setParam (VelinGateAudioProcessor& p, const char* id, float plainValue)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    std::unique_ptr<juce::XmlElement> savedXml (VelinGateAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    // A distinctive setting that every refused block must leave alone.
    struct Marked
    {
        Marked()
        {
            setParam (p, "threshold", -20.0f);
            p.uiScale = 1.5f;
        }

        void expectUnchanged()
        {
            EXPECT_FLOAT_EQ (valueOf (p, "threshold"), -20.0f);
            EXPECT_EQ (p.uiScale, 1.5f);
        }

        VelinGateAudioProcessor p;
    };

    const juce::String kUsableContent = "<PARAM id=\"threshold\" value=\"-60.0\"/>";
} // namespace

TEST (State, SaveAfterConstruction)
{
    VelinGateAudioProcessor p;
    juce::MemoryBlock block;
    block.append ("stale", 5);
    p.getStateInformation (block);

    const auto* bytes = static_cast<const char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), juce::String ("VC2!"));
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith (juce::String (kHeader) + "<VelinGateState")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("uiScale", -1.0), 1.0);

    const std::pair<const char*, double> defaults[] {
        { "threshold", -40.0 }, { "attack", 1.0 }, { "hold", 50.0 }, { "release", 120.0 },
        { "range", 80.0 }, { "schpf", 20.0 }, { "mode", 0.0 }, { "bypass", 0.0 }, { "lookahead", 0.0 },
        { "sclisten", 0.0 }, { "delta", 0.0 }, { "autostrength", 50.0 },
    };

    EXPECT_EQ (xml->getNumChildElements(), (int) std::size (defaults));

    for (const auto& [id, value] : defaults)
    {
        auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_DOUBLE_EQ (child->getDoubleAttribute ("value"), value) << id;
    }
}

TEST (State, RoundTrip)
{
    VelinGateAudioProcessor a;
    setParam (a, "threshold", -33.3f);
    setParam (a, "mode", 2.0f);
    setParam (a, "lookahead", 2.0f);
    setParam (a, "schpf", 150.0f);
    a.uiScale = 1.75f;

    juce::MemoryBlock block;
    a.getStateInformation (block);

    VelinGateAudioProcessor b;
    restore (b, block);

    for (const char* id : { "threshold", "mode", "lookahead", "schpf", "attack" })
        EXPECT_NEAR (valueOf (b, id), valueOf (a, id), 1.0e-3f) << id;

    EXPECT_EQ (b.uiScale, 1.75f);
}

TEST (State, RestoredValuesAreRepaired)
{
    struct Row { const char* id; const char* stored; float restored; };

    const Row rows[] {
        { "threshold",    "-95",      -80.0f },
        { "threshold",    "12.34",      0.0f },
        { "threshold",    "-12.34",   -12.3f },
        { "mode",         "1.6",        2.0f },
        { "mode",         "2.5",        2.0f },
        { "mode",         "7",          2.0f },
        { "mode",         "-3",         0.0f },
        { "bypass",       "0.4",        0.0f },
        { "bypass",       "0.5",        1.0f },
        { "lookahead",    "3.2",        3.0f },
        { "attack",       "fast",       0.01f },
        { "attack",       "nan",        1.0f },
        { "attack",       "NaN",        1.0f },
        { "attack",       "inf",        1.0f },
        { "attack",       "-INF",       1.0f },
        { "hold",         "1e300",     50.0f },  // beyond single precision
        { "release",      "200ms",    200.0f },
        { "autostrength", "49.6",      50.0f },
        { "range",        "",           0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " = '" + row.stored + "'");
        VelinGateAudioProcessor p;
        restore (p, makeBlock (stateXml ("<PARAM id=\"" + juce::String (row.id) + "\" value=\"" + row.stored + "\"/>")));

        EXPECT_NEAR (valueOf (p, row.id), row.restored, 1.0e-4f);

        // The repaired number is what the tree holds and saves.
        auto xml = savedXml (p);
        ASSERT_NE (xml, nullptr);
        EXPECT_NEAR (xml->getChildByAttribute ("id", row.id)->getDoubleAttribute ("value"), row.restored, 1.0e-4);
    }
}

TEST (State, SizeLimit)
{
    constexpr int limit = 1 << 20;

    for (int size : { limit, limit + 1 })
    {
        const auto fixedPart = makeBlock (stateXml (kUsableContent)).getSize();
        const auto padding = juce::String::repeatedString (" ", size - (int) fixedPart);
        const auto block = makeBlock (stateXml (kUsableContent + padding));
        ASSERT_EQ ((int) block.getSize(), size);

        VelinGateAudioProcessor p;
        restore (p, block);
        EXPECT_FLOAT_EQ (valueOf (p, "threshold"), size <= limit ? -60.0f : -40.0f) << size;
    }
}

TEST (State, LengthField)
{
    const auto xml = stateXml (kUsableContent);
    const auto exact = (juce::uint32) xml.getNumBytesAsUTF8();
    struct Row { juce::uint32 length; bool accepted; };

    const Row rows[] {
        { exact, true },
        { exact + 1, true },       // takes the zero byte as the end
        { 0x7fffffffu, true },     // reads only up to the end of the data
        { exact - 22, false },     // text cut inside an element does not parse
        { 0, false },
        { 0x80000000u, false },    // negative as a signed number
        { 0xffffffffu, false },
    };

    for (const auto& row : rows)
    {
        Marked m;
        restore (m.p, makeBlock (xml, row.length));

        if (row.accepted)
            EXPECT_FLOAT_EQ (valueOf (m.p, "threshold"), -60.0f) << row.length;
        else
            m.expectUnchanged();
    }

    // Without the trailing zero byte the text still ends with the data.
    Marked m;
    auto block = makeBlock (xml, 0x7fffffffu);
    block.setSize (block.getSize() - 1);
    restore (m.p, block);
    EXPECT_FLOAT_EQ (valueOf (m.p, "threshold"), -60.0f);
}

TEST (State, UnusableBlocksChangeNothing)
{
    const auto good = makeBlock (stateXml (kUsableContent, " uiScale=\"2\""));

    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    juce::MemoryBlock tooShort (good.getData(), 8);

    auto brokenText = stateXml ("<PARAM id=\"threshold\" value=\"-60\" note=\"@@\"/>", " uiScale=\"2\"").toStdString();
    brokenText.replace (brokenText.find ("@@"), 2, "\xff\xfe");
    const auto invalidUtf8 = makeBlock (brokenText);

    const juce::MemoryBlock blocks[] {
        wrongMagic,
        tooShort,
        makeBlock (std::string()),
        makeBlock (std::string ("not xml at all")),
        makeBlock (stateXml (kUsableContent, " uiScale=\"2\"", "OtherPluginState")),
        makeBlock (stateXml (kUsableContent, " uiScale=\"2\"", "VelinGateStateX")),
        makeBlock (juce::String (kHeader) + "<VelinGateState uiScale=\"2\">" + kUsableContent),
        invalidUtf8,
    };

    for (size_t i = 0; i < std::size (blocks); ++i)
    {
        SCOPED_TRACE (i);
        Marked m;
        restore (m.p, blocks[i]);
        m.expectUnchanged();
    }

    Marked m;
    m.p.setStateInformation (nullptr, 100);
    m.p.setStateInformation (good.getData(), -1);
    m.expectUnchanged();
}

TEST (State, RootTagIgnoresCaseAndIsSavedInItsUsualSpelling)
{
    VelinGateAudioProcessor p;
    restore (p, makeBlock (stateXml (kUsableContent, {}, "velingatestate")));
    EXPECT_FLOAT_EQ (valueOf (p, "threshold"), -60.0f);

    auto xml = savedXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("VelinGateState"));
}

TEST (State, MissingAndUnknownChildren)
{
    VelinGateAudioProcessor p;
    setParam (p, "release", 300.0f);

    restore (p, makeBlock (stateXml (kUsableContent
                                     + "<PARAM id=\"nosuchparam\" value=\"1e9\"/>"
                                     + "<EXTRA note=\"dropped\"><INNER depth=\"2\"/></EXTRA>",
                                     " uiScale=\"1.25\" version=\"9\"")));

    EXPECT_FLOAT_EQ (valueOf (p, "threshold"), -60.0f);
    EXPECT_NEAR (valueOf (p, "release"), 300.0f, 1.0e-3f);
    EXPECT_EQ (p.uiScale, 1.25f);

    auto xml = savedXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_NEAR (xml->getChildByAttribute ("id", "release")->getDoubleAttribute ("value"), 300.0, 1.0e-3);

    // Every parameter is saved again, and nothing the plug-in does not know.
    EXPECT_EQ (xml->getChildByAttribute ("id", "nosuchparam"), nullptr);
    EXPECT_EQ (xml->getChildByName ("EXTRA"), nullptr);
    EXPECT_FALSE (xml->hasAttribute ("version"));

    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        params += p.apvts.getParameter (child->getStringAttribute ("id")) != nullptr ? 1 : 0;
    EXPECT_EQ (params, 12);
    EXPECT_EQ (xml->getNumChildElements(), 12);
}

TEST (State, UiScaleOnRestore)
{
    struct Row { const char* attribute; float scale; };

    const Row rows[] {
        { "",                     1.0f },
        { " uiScale=\"1.25\"",    1.25f },
        { " uiScale=\"0.5\"",     1.0f },
        { " uiScale=\"3\"",       2.0f },
        { " uiScale=\"big\"",     1.0f },
        { " uiScale=\"nan\"",     1.0f },
        { " uiScale=\"inf\"",     1.0f },
        { " uiScale=\"-inf\"",    1.0f },
    };

    for (const auto& row : rows)
    {
        VelinGateAudioProcessor p;
        p.uiScale = 1.5f;
        restore (p, makeBlock (stateXml (kUsableContent, row.attribute)));
        EXPECT_EQ (p.uiScale, row.scale) << row.attribute;
    }
}

TEST (State, UiScaleOnSave)
{
    struct Row { float held; double saved; };

    const Row rows[] {
        { 1.0f, 1.0 }, { 1.5f, 1.5 }, { 0.5f, 1.0 }, { 5.0f, 2.0 },
        { std::numeric_limits<float>::quiet_NaN(), 1.0 },
        { std::numeric_limits<float>::infinity(), 1.0 },
        { -std::numeric_limits<float>::infinity(), 1.0 },
    };

    for (const auto& row : rows)
    {
        VelinGateAudioProcessor p;
        p.uiScale = row.held;
        auto xml = savedXml (p);
        ASSERT_NE (xml, nullptr);
        EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("uiScale"), row.saved) << row.held;
    }
}

TEST (State, DeeplyNestedElementsAreRefusedWithoutOverflowingTheStack)
{
    for (int depth : { 8, 100000 })
    {
        const auto open = juce::String::repeatedString ("<X>", depth);
        const auto close = juce::String::repeatedString ("</X>", depth);

        Marked m;
        restore (m.p, makeBlock (stateXml (kUsableContent + open + close)));

        if (depth < 100)
        {
            EXPECT_FLOAT_EQ (valueOf (m.p, "threshold"), -60.0f);
            auto xml = savedXml (m.p);
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getChildByName ("X"), nullptr); // read and checked, but not kept
        }
        else
        {
            m.expectUnchanged();
        }
    }
}

// Whatever value a state holds, what the plug-in saves after restoring it
// reads back unchanged: nothing creeps over repeated saves and loads.
TEST (State, SaveAndLoadIsStableForAnyValue)
{
    juce::Random random (20261216);

    for (const char* id : { "threshold", "attack", "hold", "release", "range", "schpf", "autostrength", "mode" })
    {
        for (int i = 0; i < 200; ++i)
        {
            VelinGateAudioProcessor p;
            const auto& range = p.apvts.getParameter (id)->getNormalisableRange();
            const auto value = i == 0 ? 25.1f : range.start + random.nextFloat() * (range.end - range.start);
            restore (p, makeBlock (stateXml ("<PARAM id=\"" + juce::String (id) + "\" value=\"" + juce::String (value, 6) + "\"/>")));

            juce::MemoryBlock first;
            p.getStateInformation (first);
            VelinGateAudioProcessor q;
            restore (q, first);
            juce::MemoryBlock second;
            q.getStateInformation (second);

            ASSERT_EQ (first, second) << id << " = " << value;
        }
    }
}

// The costliest blocks the reader accepts, 1 MiB of many children, many
// attributes or one long value: the settings among the padding restore, and
// the tree keeps one record per parameter, its id and value, and nothing else.
TEST (State, DenseCraftedBlocksRestoreTheirSettingsAndKeepNothingElse)
{
    for (const auto shape : velin::testing::kCraftedShapes)
    {
        SCOPED_TRACE (velin::testing::nameOf (shape));
        const auto block = velin::testing::craftedStateBlock (shape);
        ASSERT_LE (block.size(), (size_t) velin::kMaxStateBlockBytes);
        ASSERT_GT (block.size(), (size_t) velin::kMaxStateBlockBytes - 64);

        VelinGateAudioProcessor p;
        setParam (p, "threshold", -20.0f);

        // Tens of thousands of invented names: refused whole, nothing changed.
        if (velin::testing::refusedByTheReader (shape))
        {
            EXPECT_FALSE (p.restoreState (block.data(), (int) block.size()));
            EXPECT_FLOAT_EQ (valueOf (p, "threshold"), -20.0f);
            EXPECT_EQ (p.uiScale, 1.0f);
            continue;
        }

        ASSERT_TRUE (p.restoreState (block.data(), (int) block.size()));
        EXPECT_FLOAT_EQ (valueOf (p, "threshold"), -60.0f);
        EXPECT_EQ (p.uiScale, 1.5f);

        if (shape == velin::testing::CraftedShape::knownRecords)
        {
            EXPECT_FLOAT_EQ (valueOf (p, "attack"), 7.0f);
        }

        const auto& tree = p.apvts.state;
        EXPECT_EQ (tree.getNumProperties(), 0);
        EXPECT_EQ (tree.getNumChildren(), 12);

        for (const auto& record : tree)
        {
            EXPECT_TRUE (record.hasType ("PARAM"));
            EXPECT_EQ (record.getNumProperties(), 2);
            EXPECT_EQ (record.getNumChildren(), 0);
        }

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        EXPECT_LT (saved.getSize(), 2048u);
    }
}

// A foreign state with a few thousand attributes of its own is still read:
// the parse's memory limit is far above anything but a flood of names.
TEST (State, AStateWithThousandsOfForeignAttributesStillRestores)
{
    std::string text = "<VelinGateState uiScale=\"1.5\"";

    for (int i = 0; i < 3000; ++i)
        text += " foreign" + std::to_string (i) + "=\"some value\"";

    text += "><PARAM id=\"threshold\" value=\"-60\"/></VelinGateState>";

    VelinGateAudioProcessor p;
    const auto block = velin::testing::stateBlock (text);
    ASSERT_TRUE (p.restoreState (block.data(), (int) block.size()));
    EXPECT_FLOAT_EQ (valueOf (p, "threshold"), -60.0f);
    EXPECT_EQ (p.uiScale, 1.5f);
}

// Whatever block a restore accepted, the state saved after it restores
// again and saves the same: the plug-in never refuses its own state.
TEST (State, WhatARestoreSavesRestoresAgain)
{
    std::vector<std::pair<std::string, std::string>> blocks;

    for (const auto shape : velin::testing::kCraftedShapes)
        if (! velin::testing::refusedByTheReader (shape))
            blocks.emplace_back (velin::testing::nameOf (shape), velin::testing::craftedStateBlock (shape));

    // Unknown content filling the block to the limit beside a usable state.
    const auto usable = stateXml (kUsableContent + "<EXTRA note=\"@\"/>").toStdString();
    auto padded = usable;
    padded.replace (padded.find ('@'), 1, std::string ((size_t) velin::kMaxStateBlockBytes - usable.size() - 9 + 1, 'x'));
    blocks.emplace_back ("padded with an unknown element", velin::testing::stateBlock (padded));
    ASSERT_EQ (blocks.back().second.size(), (size_t) velin::kMaxStateBlockBytes);

    for (const auto& [name, block] : blocks)
    {
        SCOPED_TRACE (name);
        VelinGateAudioProcessor p;
        ASSERT_TRUE (p.restoreState (block.data(), (int) block.size()));

        juce::MemoryBlock first;
        p.getStateInformation (first);
        VelinGateAudioProcessor q;
        ASSERT_TRUE (q.restoreState (first.getData(), (int) first.getSize()));
        EXPECT_FLOAT_EQ (valueOf (q, "threshold"), -60.0f);

        juce::MemoryBlock second;
        q.getStateInformation (second);
        EXPECT_EQ (first, second);
    }
}

// Records are read as the parameter tree has always read them: the last
// for each parameter counts, whatever its tag, and one without a value
// resets its parameter. Only those are saved again.
TEST (State, LastRecordOfEachParameterCounts)
{
    VelinGateAudioProcessor p;
    setParam (p, "release", 300.0f);
    setParam (p, "hold", 10.0f);

    restore (p, makeBlock (stateXml ("<PARAM id=\"threshold\" value=\"-60\"/><PARAM id=\"threshold\" value=\"-10\"/>"
                                     "<PARAM id=\"range\" value=\"20\"/><PARAM id=\"range\"/>"
                                     "<OTHER id=\"attack\" value=\"5\" extra=\"1\"/><PARAM id=\"release\"/>")));

    EXPECT_FLOAT_EQ (valueOf (p, "threshold"), -10.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "range"), 80.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "attack"), 5.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "release"), 120.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "hold"), 10.0f);

    auto xml = savedXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 12);

    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));

        for (int i = 0; i < child->getNumAttributes(); ++i)
            EXPECT_TRUE (child->getAttributeName (i) == "id" || child->getAttributeName (i) == "value")
                << child->getAttributeName (i);
    }
}
