// SPDX-License-Identifier: GPL-3.0-or-later
// The two thermometers at their editor size (34 x 315): the IN meter at a few
// levels with its threshold marker, and the GR meter from no reduction to
// full scale. Levels are reached by stepping each meter's timer, so a falling
// column with its held peak looks exactly as it would on screen.

#include "Snapshot.h"

#include "editor/widgets/InkMeter.h"
#include "plugin/PluginProcessor.h"
#include "editor/Palette.h"
#include "editor/VelinLookAndFeel.h"

#include <array>
#include <atomic>
#include <memory>

namespace
{
namespace palette = velin::palette;

// Shows eight InkMeters side by side, each frozen in a state described by one row of kCells. The
// constructor does all the work: it stores a level, builds the meter on it, then calls
// timerCallback by hand to bring the column where the row wants it. After that, resized only
// places the meters and paint only adds the headings and notes around them. The levels and
// parameters belong to the sheet and have to outlive the meters that use them.
class MeterSheet : public juce::Component
{
public:
    static constexpr int kMeterWidth = 34;
    static constexpr int kMeterHeight = 315;
    static constexpr int kCellWidth = 76;
    static constexpr int kTop = 30;

    MeterSheet()
    {
        for (size_t i = 0; i < kCells.size(); ++i)
        {
            const auto& cell = kCells[i];
            levels[i].store (cell.firstLevel);

            juce::RangedAudioParameter* parameter = nullptr;

            // Only IN meters get a threshold parameter. For GR cells the slot in parameters stays
            // null and the meter is passed nullptr.
            if (cell.isInput)
            {
                parameters[i] = velin::createParameter (velin::param::get (velin::param::threshold));
                // The setter takes a normalised value, so the dB figure is converted first.
                parameters[i]->setValueNotifyingHost (parameters[i]->convertTo0to1 (cell.thresholdDb));
                parameter = parameters[i].get();
            }

            meters[i] = cell.isInput
                            ? std::make_unique<velin::InkMeter> (levels[i], -60.0f, 0.0f, "IN", palette::red, parameter)
                            : std::make_unique<velin::InkMeter> (levels[i], 0.0f, 40.0f, "GR", palette::indigo, nullptr);
            meters[i]->setSize (kMeterWidth, kMeterHeight);
            addAndMakeVisible (*meters[i]);

            // One tick at firstLevel comes before the level changes, so the meter has seen the
            // higher value and can hold it as a peak. In the falling cell that is one tick at -3
            // dB, then 21 ticks at -60 dB. Its note puts the column at -24 dB by then, a fall of 1
            // dB per tick.
            meters[i]->timerCallback();
            levels[i].store (cell.laterLevel);

            for (int t = 0; t < cell.laterTicks; ++t)
                meters[i]->timerCallback();
        }

        // Comes last because it triggers resized, which dereferences every meter. Eight cells give
        // 16 + 8 * 76 = 624 by 30 + 315 + 40 = 385.
        setSize (16 + (int) kCells.size() * kCellWidth, kTop + kMeterHeight + 40);
    }

    void resized() override
    {
        // Centres the meter in its cell with (76 - 34) / 2 = 21 pixels on either side, so the
        // first one starts at x 29.
        for (size_t i = 0; i < meters.size(); ++i)
            meters[i]->setTopLeftPosition (cellX (i) + (kCellWidth - kMeterWidth) / 2, kTop);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (palette::bg);

        g.setColour (palette::grayMid);
        g.setFont (velin::ui (13.0f));
        // The headings span five IN cells and then three GR cells, so they fit only while kCells
        // keeps that order and those counts.
        g.drawText ("IN  -60..0 dB, threshold marker", cellX (0), 8, 5 * kCellWidth, 16,
                    juce::Justification::centredLeft, false);
        g.drawText ("GR  0..40 dB", cellX (5), 8, 3 * kCellWidth, 16, juce::Justification::centredLeft, false);

        g.setFont (velin::ui (12.0f));

        for (size_t i = 0; i < kCells.size(); ++i)
        {
            const auto area = juce::Rectangle<int> (cellX (i), kTop + kMeterHeight + 4, kCellWidth, 32);
            g.drawFittedText (kCells[i].note, area, juce::Justification::centredTop, 2);
        }
    }

private:
    struct Cell
    {
        bool isInput;
        float firstLevel;
        float laterLevel;
        int laterTicks;
        // Read for IN cells only; GR rows carry 0.
        float thresholdDb;
        const char* note;
    };

    // The -75 dB row asks for a threshold below the IN scale's -60 dB floor, to show what the
    // marker does when it is off the scale.
    static constexpr std::array<Cell, 8> kCells { {
        { true, -120.0f, -120.0f, 0, -40.0f, "silent\nthr -40" },
        { true, -30.0f, -30.0f, 1, -40.0f, "-30 dB\nthr -40" },
        { true, -6.0f, -6.0f, 1, -20.0f, "-6 dB\nthr -20" },
        { true, -3.0f, -60.0f, 21, -50.0f, "falling -24\npeak -3" },
        { true, -45.0f, -45.0f, 1, -75.0f, "-45 dB\nthr -75" },
        { false, 0.0f, 0.0f, 1, 0.0f, "0 dB\nopen" },
        { false, 12.0f, 12.0f, 1, 0.0f, "12 dB" },
        { false, 40.0f, 40.0f, 1, 0.0f, "40 dB\nfull" },
    } };

    static int cellX (size_t i) { return 8 + (int) i * kCellWidth; }

    std::array<std::atomic<float>, kCells.size()> levels {};
    std::array<std::unique_ptr<juce::RangedAudioParameter>, kCells.size()> parameters;
    // After the parameters, so each meter lets go of its parameter first.
    std::array<std::unique_ptr<velin::InkMeter>, kCells.size()> meters;
};
} // namespace

namespace snapshot
{
void addMeterEntries (std::vector<Entry>& entries)
{
    entries.push_back ({ "meters",
                         "IN meter at several levels with its threshold marker, GR meter from 0 to 40 dB",
                         [] { return std::make_unique<MeterSheet>(); } });
}
} // namespace snapshot
