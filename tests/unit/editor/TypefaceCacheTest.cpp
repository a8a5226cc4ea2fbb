// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PluginEditor.h"
#include "editor/VelinLookAndFeel.h"

#include "BinaryData.h"
#include "editor/FontCompat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Every test starts as if no editor had ever been opened: earlier tests may
// have drawn text and left the typeface behind.
class TypefaceCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (velin::uiTypefaceUserCount(), 0);
        velin::uiTypefaceStorage() = nullptr;
    }

    void TearDown() override { velin::uiTypefaceStorage() = nullptr; }
};

juce::Image renderText (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 120, 30, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    return image;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

int inkedPixels (const juce::Image& image)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                ++count;

    return count;
}
} // namespace

TEST_F (TypefaceCache, FirstUiCallCreatesTheEmbeddedTypeface)
{
    const auto font = velin::ui (15.0f);

    ASSERT_NE (velin::uiTypefaceStorage(), nullptr);
    EXPECT_EQ (font.getTypefacePtr(), velin::uiTypefaceStorage());
    EXPECT_EQ (velin::uiTypefaceStorage()->getName(), juce::String ("Sniglet"));
    EXPECT_EQ (velin::uiTypefaceStorage()->getStyle(), juce::String ("ExtraBold"));
}

TEST_F (TypefaceCache, EveryHeightSharesOneTypeface)
{
    const auto first = velin::ui (12.0f);

    for (float height : { 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 26.0f })
    {
        const auto font = velin::ui (height);
        EXPECT_FLOAT_EQ (font.getHeight(), height);
        EXPECT_EQ (font.getTypefacePtr(), first.getTypefacePtr()) << height;
    }
}

TEST_F (TypefaceCache, SharedByTwoEditorsAndReleasedWithTheLast)
{
    auto first = std::make_unique<ScopedTypefaceCache>();
    const auto firstFont = velin::ui (15.0f);

    auto second = std::make_unique<ScopedTypefaceCache>();
    const auto secondFont = velin::ui (15.0f);

    EXPECT_EQ (velin::uiTypefaceUserCount(), 2);
    EXPECT_EQ (firstFont.getTypefacePtr(), secondFont.getTypefacePtr());

    const auto before = renderText (secondFont, "Velin 42");
    first.reset();

    EXPECT_EQ (velin::uiTypefaceUserCount(), 1);
    EXPECT_EQ (velin::uiTypefaceStorage(), secondFont.getTypefacePtr());
    EXPECT_TRUE (sameImage (before, renderText (velin::ui (15.0f), "Velin 42")));

    second.reset();

    EXPECT_EQ (velin::uiTypefaceUserCount(), 0);
    EXPECT_EQ (velin::uiTypefaceStorage(), nullptr);

    // Fonts handed out earlier still hold the old typeface and keep drawing.
    EXPECT_TRUE (sameImage (before, renderText (secondFont, "Velin 42")));
}

TEST_F (TypefaceCache, NextEditorRecreatesTheTypeface)
{
    auto oldFont = velin::compat::defaultSansSerif (15.0f);

    {
        ScopedTypefaceCache editor;
        oldFont = velin::ui (15.0f);
    }

    ASSERT_EQ (velin::uiTypefaceStorage(), nullptr);

    ScopedTypefaceCache nextEditor;
    const auto newFont = velin::ui (15.0f);

    ASSERT_NE (velin::uiTypefaceStorage(), nullptr);
    EXPECT_NE (newFont.getTypefacePtr(), oldFont.getTypefacePtr());
    EXPECT_EQ (newFont.getTypefacePtr()->getName(), juce::String ("Sniglet"));
}

TEST_F (TypefaceCache, DamagedFontFallsBackToDefaultSansSerifAtTheSameHeights)
{
    const auto* real = BinaryData::ui_font_ttf;
    const std::string notAFont = "this is not a font file at all";

    struct Bytes { const char* name; const void* data; size_t size; };
    const Bytes damaged[] = {
        { "no bytes",            nullptr,         0 },
        { "text",                notAFont.data(), notAFont.size() },
        { "truncated directory", real,            64 },
    };

    const auto defaultName = velin::compat::defaultSansSerif (15.0f).getTypefaceName();

    for (const auto& bytes : damaged)
    {
        SCOPED_TRACE (bytes.name);

        for (float height : { 12.0f, 15.0f, 26.0f })
        {
            const auto font = velin::detail::uiFromFontData (bytes.data, bytes.size, height);

            EXPECT_EQ (velin::uiTypefaceStorage(), nullptr);
            EXPECT_EQ (font.getTypefaceName(), defaultName);
            EXPECT_FLOAT_EQ (font.getHeight(), height);
            EXPECT_GT (inkedPixels (renderText (font, "GATE")), 0);
        }
    }
}

TEST_F (TypefaceCache, FailedCreationIsRetriedOnTheNextCall)
{
    const char garbage[] = { 0, 1, 0, 0, 0, 5, 0, 0 };
    velin::detail::uiFromFontData (garbage, sizeof (garbage), 15.0f);
    ASSERT_EQ (velin::uiTypefaceStorage(), nullptr);

    velin::ui (15.0f);
    EXPECT_NE (velin::uiTypefaceStorage(), nullptr);
}
