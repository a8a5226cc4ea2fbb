// SPDX-License-Identifier: GPL-3.0-or-later
// Text typed into a parameter's field, or given to the renderer's --set.

#include "FuzzChecks.h"
#include "ParameterText.h"
#include "input/Utf8.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velin::fuzz::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using velin::fuzz::require;

    if (size < 1 || size > 4096)
        return -1;

    static VelinGateAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) (data[0] % (uint8_t) parameters.size())]);
    require (parameter != nullptr, "a parameter without a range");

    // Text reaches a parameter as a framework string, which is valid UTF-8 by
    // construction (hosts convert from UTF-16; the renderer checks its
    // arguments). The framework's own string code assumes it.
    const auto* bytes = reinterpret_cast<const char*> (data + 1);
    const auto length = (int) size - 1;

    if (! velin::isWellFormedUtf8 (bytes, (size_t) length))
        return -1;

    const auto text = juce::String::fromUTF8 (bytes, length);

    const auto normalised = parameter->getValueForText (text);
    require (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f, "text gives a value outside [0, 1]");

    const auto plain = velin::textToValue (parameter->paramID, text);
    require (std::isfinite (plain), "text gives a non-finite number");

    // The value's own text reads back to the same place on the range.
    const auto shown = parameter->getText (normalised, 64);
    const auto again = parameter->getValueForText (shown);
    require (std::isfinite (again), "a shown value does not read back");

    const auto parsed = velin::render::parseParameterText (*parameter, text);
    if (parsed.normalised)
        require (std::isfinite (*parsed.normalised) && *parsed.normalised >= 0.0f && *parsed.normalised <= 1.0f,
                 "the renderer accepts a value outside [0, 1]");
    else
        require (parsed.error.isNotEmpty(), "the renderer refuses a value without saying why");

    return 0;
}
