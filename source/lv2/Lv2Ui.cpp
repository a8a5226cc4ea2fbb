// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 UI: the plug-in's own editor inside the host's window (X11), on
// the instance it belongs to (instance access). The host's UI thread drives
// the framework's message loop through the idle interface.

#include "lv2/Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace velin::lv2
{
namespace
{
    // Finds the first usable scale factor among the host's options. Without options or a URID map
    // there is nothing to look up; an entry of another type or size is passed over and the search
    // goes on.
    std::optional<float> scaleFactorOption (const LV2_Options_Option* options, const LV2_URID_Map* map) noexcept
    {
        if (options == nullptr || map == nullptr)
            return {};

        const auto key = map->map (map->handle, LV2_UI__scaleFactor);
        const auto floatType = map->map (map->handle, LV2_ATOM__Float);

        for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        {
            if (o->key == key && o->type == floatType && o->size == sizeof (float) && o->value != nullptr)
            {
                const auto scale = *static_cast<const float*> (o->value);

                // NaN, infinity, zero and negatives count as no scale: a new UI then opens at 1,
                // and an open one keeps the scale it has.
                if (std::isfinite (scale) && scale > 0.0f)
                    return scale;
            }
        }

        return {};
    }
} // namespace

// What the host offers the UI. The struct is copied, but the features it points to stay the
// host's, and one the host lacks is null, so each is tested before use.
struct HostUi
{
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2_URID_Map* map = nullptr;
};

// The window placed inside the host's, with the editor as its child. Sizes travel both ways: the
// host's size goes down through resized(), the editor's own goes up through requestResize(), and
// resizingForHost keeps the first from setting off the second.
class Lv2Ui final : private juce::Component,
                    private juce::ComponentListener
{
public:
    Lv2Ui (Lv2Plugin& pluginIn, const HostUi& hostIn, void* parent, std::optional<float> scale)
        : plugin (pluginIn), host (hostIn), scaleFactor (scale)
    {
        // One editor per instance: a second UI of the same instance gets none.
        if (plugin.getProcessor().getActiveEditor() == nullptr)
            editor.reset (plugin.getProcessor().createEditorIfNeeded());

        if (editor == nullptr)
            return;

        editor->setScaleFactor (scaleFactor.value_or (1.0f));
        setSize (editor->getWidth(), editor->getHeight());
        addAndMakeVisible (*editor);
        setOpaque (true);
        // Creates the native window under the host's parent; widget() has no handle to give before
        // this.
        addToDesktop (0, parent);
        editor->addComponentListener (this);
        setVisible (true);
        requestResize();
    }

    ~Lv2Ui() override
    {
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            // The processor has to forget its active editor before the object goes, since the
            // constructor's check for a second UI asks for it.
            plugin.getProcessor().editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    bool hasEditor() const noexcept { return editor != nullptr; }
    LV2UI_Widget widget() { return (LV2UI_Widget) getWindowHandle(); }

    // Events are dispatched first, so a change they make to a parameter can leave for the host in
    // the same call.
    void idle()
    {
        eventLoop->processPendingEvents();
        sendChangesToHost();
    }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        // Format 0 is a plain float; other formats are ignored. The bridge drops ports that are
        // not parameters, such as the meters.
        if (format == 0 && size == sizeof (float) && buffer != nullptr)
            plugin.getBridge().applyFromHost (port, *static_cast<const float*> (buffer));
    }

    int hostResized (int width, int height)
    {
        // Restores the earlier value on leaving, so the nested setter in resized() does not clear
        // the flag too soon.
        const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
        setSize (width, height);
        return 0;
    }

    // The host's options: only the scale factor is taken.
    void setOptions (const LV2_Options_Option* options)
    {
        if (const auto scale = scaleFactorOption (options, host.map))
            setScaleFactor (*scale);
    }

    void setScaleFactor (float scale)
    {
        scaleFactor = scale;

        if (editor != nullptr)
            editor->setScaleFactor (scale);

        requestResize();
    }

private:
    // The editor's own changes, written to the host's ports with the host's
    // gesture (touch) around them when it offers one.
    void sendChangesToHost()
    {
        plugin.getBridge().takeChangesForHost (
            [this] (uint32_t port, bool grabbed)
            {
                if (host.touch != nullptr && host.touch->touch != nullptr)
                    host.touch->touch (host.touch->handle, port, grabbed);
            },
            [this] (uint32_t port, float value)
            {
                if (host.write != nullptr)
                    host.write (host.controller, port, sizeof value, 0, &value);
            });
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);

        if (editor != nullptr)
        {
            // The scale is a transform on the editor, so the window's size is converted into its
            // coordinates: at a scale of 2, an 800 by 600 window leaves the editor 400 by 300,
            // before its own size limits apply.
            const auto area = editor->getLocalArea (this, getLocalBounds());
            editor->setBoundsConstrained ({ area.getWidth(), area.getHeight() });
        }
    }

    // The window is set opaque, so it has to fill what the editor leaves uncovered.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! resizingForHost)
            requestResize();
    }

    void requestResize()
    {
        if (editor == nullptr)
            return;

        // The reverse of resized(): an editor of 400 by 300 at a scale of 2 asks for 800 by 600.
        const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());

        if (host.resize != nullptr && host.resize->ui_resize != nullptr)
            host.resize->ui_resize (host.resize->handle, bounds.getWidth(), bounds.getHeight());

        // Done whether or not the host resized its side. A new size ends in resized(), where the
        // flag stops the editor's reaction from asking again.
        setSize (bounds.getWidth(), bounds.getHeight());
        repaint();
    }

    // The host's thread is the message thread while any UI exists.
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    Lv2Plugin& plugin;
    HostUi host;
    std::optional<float> scaleFactor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingForHost = false;
};

} // namespace velin::lv2

//==============================================================================
namespace
{
using velin::lv2::Lv2Ui;

Lv2Ui* asUi (LV2UI_Handle handle) noexcept { return static_cast<Lv2Ui*> (handle); }

LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    using namespace velin::lv2;

    // Instance access hands over the handle that instantiate returned, an Lv2Plugin, so the UI
    // works on the same processor and bridge.
    auto* plugin = static_cast<Lv2Plugin*> (const_cast<void*> (findFeature (features, LV2_INSTANCE_ACCESS_URI)));
    auto* parent = const_cast<void*> (findFeature (features, LV2_UI__parent));

    if (plugin == nullptr || parent == nullptr || widget == nullptr)
        return nullptr;

    HostUi host;
    host.write = write;
    host.controller = controller;
    host.resize = static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize));
    host.touch = static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch));
    host.map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
    const auto scale = scaleFactorOption (static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options)),
                                          host.map);

    const std::lock_guard<std::mutex> lock (frameworkLock());
    // Makes this thread the message thread before the UI's component base is built, which happens
    // ahead of its own eventLoop member. Declared after the lock, it is also let go while the lock
    // is held.
    const juce::SharedResourcePointer<juce::HostDrivenEventLoop> hostThread;
    auto ui = std::make_unique<Lv2Ui> (*plugin, host, parent, scale);

    if (! ui->hasEditor())
        return nullptr;

    *widget = ui->widget();
    // The host owns the UI from here and gives it back to cleanupUi.
    return ui.release();
}

// The window goes with the UI's base class, after its members: the host's
// thread stays the message thread until then.
void cleanupUi (LV2UI_Handle handle)
{
    const std::lock_guard<std::mutex> lock (velin::lv2::frameworkLock());
    const juce::SharedResourcePointer<juce::HostDrivenEventLoop> hostThread;
    delete asUi (handle);
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle h) { asUi (h)->idle(); return 0; } };
    // This is the UI's side of the resize interface: the host passes the UI handle as the first
    // argument, so the handle field stays null.
    static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle h, int w, int height) { return asUi (h)->hostResized (w, height); } };
    static const LV2_Options_Interface options {
        [] (LV2_Handle, LV2_Options_Option*) -> uint32_t { return LV2_OPTIONS_SUCCESS; },
        [] (LV2_Handle h, const LV2_Options_Option* given) -> uint32_t
        {
            asUi (h)->setOptions (given);
            return LV2_OPTIONS_SUCCESS;
        }
    };

    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;

    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;

    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &options;

    return nullptr;
}
} // namespace

// Null for an index above 0 ends the host's search; the descriptor is static because the pointer
// has to outlive the call.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Descriptor descriptor {
        VELIN_LV2_UI_URI,
        instantiateUi,
        cleanupUi,
        [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        { asUi (h)->portEvent (port, size, format, buffer); },
        uiExtensionData
    };

    return index == 0 ? &descriptor : nullptr;
}
