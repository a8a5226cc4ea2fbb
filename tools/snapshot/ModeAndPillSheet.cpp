// SPDX-License-Identifier: GPL-3.0-or-later
// The hanging mode sign and the pill controls at their editor sizes: the sign
// in each mode at rest and caught at points of its swing, the two pill
// buttons in every state, and the lookahead bar with each choice selected.
// Hover is set directly, as there is no mouse.

#include "Snapshot.h"

#include "editor/widgets/ModeSwitch.h"
#include "plugin/PluginProcessor.h"
#include "editor/VelinLookAndFeel.h"
#include "editor/widgets/VelinPills.h"

#include <array>
#include <memory>
#include <vector>

namespace
{
using snapshot::caption;
using snapshot::heading;

namespace palette = velin::palette;

// A parameter that needs no processor: the widgets only listen to it here.
std::unique_ptr<juce::RangedAudioParameter> makeChoice (const char* id, int index)
{
    // The setter takes a normalised value, so the choice index is converted through the
    // parameter's own range.
    auto p = velin::createParameter (velin::param::get (id));
    p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
    return p;
}

// Holds seven signs, each with its own parameter, so that every one can be stopped at a different
// moment. The swing is produced by changing the parameter after the sign exists and then stepping
// its timer by hand.
class ModeSwitchSheet : public juce::Component
{
public:
    ModeSwitchSheet()
    {
        setSize (680, 236);

        // At rest in each mode, then GATE -> EXP caught at ticks of its swing.
        struct Cell { const char* text; int from, to, ticks; };
        // Cells with equal from and to stay at rest. The captions count 30 ticks to the second, so
        // 5 ticks is 5 / 30 = 0.17 s.
        const Cell cells[] = {
            { "GATE", 0, 0, 0 },
            { "EXP", 1, 1, 0 },
            { "AUTO", 2, 2, 0 },
            { "tick 2 (0.07 s)", 0, 1, 2 },
            { "tick 5 (0.17 s)", 0, 1, 5 },
            { "tick 8 (0.27 s)", 0, 1, 8 },
            { "tick 17: at rest", 0, 1, 17 },
        };

        for (const auto& cell : cells)
        {
            auto parameter = makeChoice (velin::param::mode, cell.from);
            // Built while the parameter still holds the from mode, so that the change below
            // reaches the sign as a real mode switch.
            auto sign = std::make_unique<velin::ModeSwitch> (*parameter);

            if (cell.to != cell.from)
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) cell.to));

            // Ends early if the sign stops its own timer, so the tick count is an upper limit.
            for (int i = 0; i < cell.ticks && sign->isTimerRunning(); ++i)
                sign->timerCallback();

            // Freezes the sign in this pose; a live timer could move it on before the picture is
            // taken.
            sign->stopTimer();
            captions.add (cell.text);
            addAndMakeVisible (*sign);
            // Moving the unique_ptr leaves the sign and its parameter at the same addresses, so
            // the reference the sign was built with stays good as the vectors grow.
            signs.push_back (std::move (sign));
            parameters.push_back (std::move (parameter));
        }
    }

    ~ModeSwitchSheet() override
    {
        signs.clear(); // before the parameters they listen to
    }

    void resized() override
    {
        for (size_t i = 0; i < signs.size(); ++i)
            signs[i]->setBounds (cellOrigin ((int) i).x, cellOrigin ((int) i).y, 92, 64);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (palette::bg);
        heading (g, "MODE SIGN (92 x 64), AT REST", 16, 8);
        heading (g, "SWINGING AFTER GATE -> EXP", 16, 124);

        for (int i = 0; i < (int) signs.size(); ++i)
        {
            const auto origin = cellOrigin (i);
            g.setColour (palette::track);
            // One pixel outside the sign on each side, hence 94 x 66, so the outline does not
            // cover any of it.
            g.drawRect (origin.x - 1, origin.y - 1, 94, 66);
            // 132 wide against the sign's 92, starting 20 to the left, which keeps the text
            // centred under it.
            caption (g, captions[i], { origin.x - 20, origin.y + 68, 132, 14 });
        }
    }

private:
    static juce::Point<int> cellOrigin (int i)
    {
        // The three resting signs fill the top row and the swinging ones start again from the left
        // below: index 4 lands at x 40 + 150 * 1 = 190, y 146.
        return i < 3 ? juce::Point<int> { 40 + 150 * i, 30 } : juce::Point<int> { 40 + 150 * (i - 3), 146 };
    }

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    std::vector<std::unique_ptr<velin::ModeSwitch>> signs;
    juce::StringArray captions;
};

// Shows the two toggle buttons as a grid of states and below it a column of lookahead bars.
// Buttons, bars and captions are matched purely by index, so the order in which the constructor
// adds them decides what each caption describes.
class PillSheet : public juce::Component
{
public:
    PillSheet()
    {
        setSize (680, 330);

        struct Pill { const char* text; juce::Colour on, onText; };
        const Pill pills[] = { { "LISTEN", palette::mint, palette::ink }, { "DELTA", palette::indigo, palette::bg } };

        // Fills the buttons pill by pill: indices 0 to 3 are LISTEN, 4 to 7 are DELTA. The row and
        // column sums in resized rely on this.
        for (const auto& pill : pills)
        {
            for (const auto& state : kButtonStates)
            {
                auto button = std::make_unique<velin::PillToggleButton> (pill.text, pill.on, pill.onText);
                button->setToggleState (state.on, juce::dontSendNotification);
                addAndMakeVisible (*button);
                // Set after addAndMakeVisible, because a JUCE button works out its state again
                // from the real mouse when it becomes visible.
                button->setState (state.hovered ? juce::Button::buttonOver : juce::Button::buttonNormal);
                buttons.push_back (std::move (button));
            }
        }

        for (int choice = 0; choice < 4; ++choice)
            addBar (choice, -1);

        addBar (1, 3); // selected 1, hovering 5
        addBar (2, 2); // hovering the selected pill
    }

    // The bars go before the parameters they were built on.
    ~PillSheet() override
    {
        bars.clear();
    }

    void resized() override
    {
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            // Index 6 gives row 1, column 2, which is DELTA in the plain "on" state at x 320, y
            // 80.
            const auto row = (int) i / (int) kButtonStates.size();
            const auto column = (int) i % (int) kButtonStates.size();
            buttons[i]->setBounds (40 + 140 * column, 32 + 48 * row, 74, 24);
        }

        for (size_t i = 0; i < bars.size(); ++i)
            bars[i]->setBounds (barBounds ((int) i));
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (palette::bg);
        heading (g, "PILL BUTTONS (74 x 24)", 16, 8);

        for (size_t i = 0; i < kButtonStates.size(); ++i)
            for (int row = 0; row < 2; ++row)
                caption (g, kButtonStates[i].caption, { 40 + 140 * (int) i - 20, 58 + 48 * row, 114, 14 });

        heading (g, "LOOKAHEAD BAR (natural width x 24, right-aligned at 650 in the editor)", 16, 130);

        // One caption per addBar call, in the same order as in the constructor.
        const juce::StringArray barCaptions { "selected OFF", "selected 1", "selected 2.5", "selected 5",
                                              "selected 1, hovering 5", "selected 2.5 and hovered" };

        for (int i = 0; i < (int) bars.size(); ++i)
        {
            g.setColour (palette::grayMid);
            g.setFont (velin::ui (12.0f));
            // The bar's own row, moved 16 pixels past its right edge, so the text follows whatever
            // width the bar has.
            g.drawText (barCaptions[i], barBounds (i).withX (barBounds (i).getRight() + 16).withWidth (200),
                        juce::Justification::centredLeft, false);
        }
    }

private:
    struct ButtonState { const char* caption; bool on, hovered; };
    // Its size sets the number of columns, and paint takes the captions from the same rows, so a
    // new state also needs room in the fixed 680 width.
    static constexpr std::array<ButtonState, 4> kButtonStates { {
        { "off", false, false },
        { "off, hovered", false, true },
        { "on", true, false },
        { "on, hovered", true, true },
    } };

    // A hoverPill of -1 means no mouse; otherwise it is the index of the pill to hover, counted
    // from 0 at OFF, so 3 is the pill marked 5.
    void addBar (int choice, int hoverPill)
    {
        auto parameter = makeChoice (velin::param::lookahead, choice);
        auto bar = std::make_unique<velin::LookaheadPillBar> (*parameter);
        // The width is settled here, and barBounds later reads it back instead of choosing one.
        bar->setSize (juce::roundToInt (bar->getNaturalWidth()), 24);

        if (hoverPill >= 0)
        {
            const auto at = bar->getPillArea (hoverPill).getCentre();
            const auto now = juce::Time::getCurrentTime();
            // A hand-made move event with no modifiers, no clicks and no drag, placed at the
            // centre of the wanted pill and naming the bar as both target and origin.
            bar->mouseMove ({ juce::Desktop::getInstance().getMainMouseSource(), at, {},
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                              juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                              juce::MouseInputSource::defaultTiltY, bar.get(), bar.get(), now, at, now, 0, false });
        }

        addAndMakeVisible (*bar);
        bars.push_back (std::move (bar));
        parameters.push_back (std::move (parameter));
    }

    juce::Rectangle<int> barBounds (int i) const
    {
        const auto width = bars[(size_t) i]->getWidth();
        // Rows are 28 apart for 24 high bars. The sixth, index 5, runs from y 294 to 318, inside
        // the sheet's 330.
        return { 40, 154 + 28 * i, width, 24 };
    }

    std::vector<std::unique_ptr<velin::PillToggleButton>> buttons;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    // Declared after the parameters, so the default reverse order of destruction also removes the
    // bars first.
    std::vector<std::unique_ptr<velin::LookaheadPillBar>> bars;
};
} // namespace

namespace snapshot
{
// The lambdas build a sheet only when called, so registering the entries creates no widgets.
void addModeAndPillEntries (std::vector<Entry>& entries)
{
    entries.push_back ({ "modeswitch", "the hanging mode sign in each mode and swinging",
                         [] { return std::make_unique<ModeSwitchSheet>(); } });
    entries.push_back ({ "pills", "the LISTEN and DELTA pills in each state, the lookahead bar per choice",
                         [] { return std::make_unique<PillSheet>(); } });
}
} // namespace snapshot
