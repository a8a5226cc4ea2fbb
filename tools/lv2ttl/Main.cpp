// SPDX-License-Identifier: GPL-3.0-or-later
// velin-lv2-ttl: writes the LV2 bundle's description (manifest.ttl, dsp.ttl,
// ui.ttl) from the port table (source/lv2/Lv2Ports.h) and the parameter
// table, so the description and the wrapper cannot disagree.
//
//   velin-lv2-ttl BUNDLE_DIR BINARY_NAME
//
// A file that already holds what would be written is left untouched. The
// factory presets are added afterwards by velin-host-presets. Exit 2 on any
// failure.

#include "lv2/Lv2Ports.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;
using namespace velin;
using velin::lv2::PortRole;

// All three generated files open with this block, so a prefix used anywhere in the text below has
// to be declared here or the Turtle will not parse. Declaring one that a file does not use does no
// harm.
constexpr const char* kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n";

// The same two URIs tie the files together: the manifest and dsp.ttl both describe the plug-in
// URI, and dsp.ttl's ui:ui names the subject that ui.ttl describes.
constexpr const char* kPluginUri = JucePlugin_LV2URI;
constexpr const char* kUiUri = VELIN_LV2_UI_URI;

// Shortest text that reads back as the same float.
std::string number (float value)
{
    char text[32];

    // Nine significant digits are enough to bring back any single-precision float, so the text is
    // right even when no shorter one matched. 0.1f stops at one digit with "0.1"; 12 fails as
    // "1e+01" and stops at two digits with "12".
    for (int digits = 1; digits <= 9; ++digits)
    {
        std::snprintf (text, sizeof text, "%.*g", digits, (double) value);

        if (std::strtof (text, nullptr) == value)
            break;
    }

    std::string s (text);

    // A bare whole number would be an integer literal in Turtle, so "12" becomes "12.0". Text with
    // an exponent, such as "4e+01" for 40, is already a double and stays as it is.
    if (s.find_first_of (".e") == std::string::npos)
        s += ".0";

    return s;
}

// Makes a Turtle string literal. Only quotes and backslashes are escaped; a line break would pass
// through unchanged, so the tables' texts have to stay on one line.
std::string quoted (const std::string& text)
{
    std::string out = "\"";

    for (auto c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }

    return out + "\"";
}

// Null means no LV2 unit matches, and the caller then leaves the units:unit statement out.
const char* unitOf (const param::Spec& spec)
{
    const std::string unit = spec.unit;

    if (unit == "dB") return "units:db";
    if (unit == "ms") return "units:ms";
    if (unit == "Hz") return "units:hz";
    if (unit == "%") return "units:pc";
    return nullptr;
}

// Hosts draw a logarithmic control for a range skewed towards its bottom,
// which LV2 allows only where the range stays above zero.
bool isLogarithmic (const param::Spec& spec)
{
    // A range of 20 to 20000 with a skew of 0.3 qualifies; one from -80 to 0 does not, whatever
    // its skew.
    return spec.kind == param::Kind::number && spec.skew < 1.0f && spec.min > 0.0f;
}

// Writes only the inside of the port's bracketed node; dspTtl writes the brackets. Every statement
// ends in a semicolon, which Turtle also accepts before the closing bracket, so the optional lines
// can be left out freely. port.parameter must be a valid index into the parameter table.
void writeParameterPort (std::ostream& os, const lv2::Port& port, uint32_t index)
{
    const auto& spec = param::table[port.parameter];
    const bool enabled = port.role == PortRole::enabled;

    os << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
       << "\t\tlv2:index " << index << " ;\n"
       << "\t\tlv2:symbol " << quoted (port.symbol) << " ;\n"
       << "\t\tlv2:name " << quoted (port.name) << " ;\n";

    if (enabled)
        os << "\t\tlv2:designation lv2:enabled ;\n";

    // The default is converted to the port's convention, while the limits come straight from the
    // spec, so the converted value has to lie within the spec's own range.
    const auto defaultValue = lv2::portValueFromParameter (spec, spec.defaultValue);
    os << "\t\tlv2:default " << number (defaultValue) << " ;\n"
       << "\t\tlv2:minimum " << number (spec.min) << " ;\n"
       << "\t\tlv2:maximum " << number (spec.max) << " ;\n";

    if (const auto* unit = unitOf (spec))
        os << "\t\tunits:unit " << unit << " ;\n";

    if (spec.kind == param::Kind::toggle)
        os << "\t\tlv2:portProperty lv2:toggled ;\n";
    else if (spec.kind == param::Kind::choice)
    {
        os << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n"
           << "\t\tlv2:scalePoint ";

        // A choice's port value is its position in the list: three choices get 0.0, 1.0 and 2.0.
        // Reordering the texts therefore changes what a saved value means.
        for (int i = 0; i < spec.choices.size; ++i)
            os << (i > 0 ? " , " : "") << "[ rdfs:label " << quoted (spec.choices.texts[i])
               << " ; rdf:value " << number ((float) i) << " ]";

        os << " ;\n";
    }
    else if (isLogarithmic (spec))
        os << "\t\tlv2:portProperty pprop:logarithmic ;\n";
}

void writeOutputPort (std::ostream& os, const lv2::Port& port, uint32_t index)
{
    os << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
       << "\t\tlv2:index " << index << " ;\n"
       << "\t\tlv2:symbol " << quoted (port.symbol) << " ;\n"
       << "\t\tlv2:name " << quoted (port.name) << " ;\n";

    switch (port.role)
    {
        case PortRole::latency:
            // No maximum is given for the latency, which is counted in sample frames.
            os << "\t\tlv2:designation lv2:latency ;\n"
               << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI ;\n"
               << "\t\tlv2:minimum 0.0 ;\n"
               << "\t\tunits:unit units:frame ;\n";
            break;
        case PortRole::gainReduction:
            os << "\t\tlv2:minimum 0.0 ;\n"
               << "\t\tlv2:maximum " << number (lv2::kGainReductionMaxDb) << " ;\n"
               << "\t\tunits:unit units:db ;\n";
            break;
        // Any other output is described as running from 0 to 1; a role with a different range
        // needs a case of its own.
        default:
            os << "\t\tlv2:minimum 0.0 ;\n"
               << "\t\tlv2:maximum 1.0 ;\n";
            break;
    }
}

std::string dspTtl()
{
    std::ostringstream os;
    os << kPrefixes << "\n"
       << "<" << kPluginUri << ">\n"
       << "\ta lv2:Plugin , lv2:GatePlugin , doap:Project ;\n"
       << "\tdoap:name \"Velin Gate\" ;\n"
       << "\trdfs:comment \"Noise gate and downward expander\" ;\n"
       << "\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;\n"
       << "\tdoap:maintainer [ foaf:name \"Velin Audio\" ; foaf:homepage <https://velin.audio> ; "
          "foaf:mbox <mailto:" VELIN_CONTACT_ADDRESS "> ] ;\n"
       << "\tlv2:minorVersion " << VELIN_VERSION_MINOR << " ;\n"
       << "\tlv2:microVersion " << VELIN_VERSION_PATCH << " ;\n"
       << "\tlv2:optionalFeature lv2:hardRTCapable , bufsz:boundedBlockLength , opts:options , urid:map ;\n"
       << "\topts:supportedOption bufsz:maxBlockLength ;\n"
       << "\tlv2:extensionData state:interface ;\n"
       << "\tui:ui <" << kUiUri << "> ;\n";

    // The position in kPorts becomes lv2:index, the number a host connects the port by, so moving
    // a table entry renumbers the ports.
    for (uint32_t index = 0; index < lv2::kNumPorts; ++index)
    {
        const auto& port = lv2::kPorts[index];
        // Each port after the first closes the bracket of the one before it, and the line after
        // the loop closes the last. This needs at least one port in the table.
        os << (index == 0 ? "\tlv2:port [\n" : "\t] , [\n");

        switch (port.role)
        {
            case PortRole::audioIn:
            case PortRole::audioOut:
                os << "\t\ta " << (port.role == PortRole::audioIn ? "lv2:InputPort" : "lv2:OutputPort") << " , lv2:AudioPort ;\n"
                   << "\t\tlv2:index " << index << " ;\n"
                   << "\t\tlv2:symbol " << quoted (port.symbol) << " ;\n"
                   << "\t\tlv2:name " << quoted (port.name) << " ;\n";
                break;
            case PortRole::parameter:
            case PortRole::enabled:
                writeParameterPort (os, port, index);
                break;
            // Every remaining role is written as a control output, so a new kind of input port
            // must get a case above.
            default:
                writeOutputPort (os, port, index);
                break;
        }
    }

    os << "\t] .\n";
    return os.str();
}

// A host may load the editor only if it offers every required feature; instance-access among them
// means the editor runs in the same process as the plug-in.
std::string uiTtl()
{
    std::ostringstream os;
    os << kPrefixes << "\n"
       << "<" << kUiUri << ">\n"
       << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
       << "\tlv2:optionalFeature ui:resize , ui:touch , opts:options , urid:map ;\n"
       << "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n"
       << "\topts:supportedOption ui:scaleFactor .\n";
    return os.str();
}

// Hosts read the manifest first and follow seeAlso for the details. The plug-in and its editor
// share one binary, whose name goes between angle brackets as it is, so it must already be
// escaped.
std::string manifestTtl (const std::string& binary)
{
    std::ostringstream os;
    os << kPrefixes << "\n"
       << "<" << kPluginUri << ">\n"
       << "\ta lv2:Plugin , lv2:GatePlugin ;\n"
       << "\tlv2:binary <" << binary << "> ;\n"
       << "\trdfs:seeAlso <dsp.ttl> .\n\n"
       << "<" << kUiUri << ">\n"
       << "\ta ui:X11UI ;\n"
       << "\tui:binary <" << binary << "> ;\n"
       << "\trdfs:seeAlso <ui.ttl> .\n";
    return os.str();
}

// The binary's file name as a relative IRI: reserved characters escaped.
std::string iriOf (const std::string& fileName)
{
    std::string out;

    // Unsigned, because std::isalnum is undefined for negative values and a byte above 127 must
    // print as two hex digits. "Velin Gate.so" becomes "Velin%20Gate.so"; a slash is escaped too,
    // so this takes a name, not a path.
    for (unsigned char c : fileName)
    {
        if (std::isalnum (c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += (char) c;
        else
        {
            char escaped[4];
            std::snprintf (escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }

    return out;
}

void writeIfChanged (const fs::path& file, const std::string& text)
{
    {
        // A missing file leaves the stream failed and counts as changed. The inner scope closes
        // the file before it is replaced.
        std::ifstream in (file, std::ios::binary);
        std::ostringstream existing;
        existing << in.rdbuf();

        if (in && existing.str() == text)
            return;
    }

    // The partial file sits in the same folder, so the rename stays on one file system and the old
    // file remains whole until the new one is complete.
    const auto temporary = fs::path (file).concat (".partial");
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << text;

        // Flushing brings out a write error, such as a full disk, before the rename can replace
        // the target.
        if (! out.flush())
            throw std::runtime_error ("cannot write " + temporary.string());
    }
    fs::rename (temporary, file);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: velin-lv2-ttl BUNDLE_DIR BINARY_NAME\n";
        return 2;
    }

    try
    {
        const fs::path bundle (argv[1]);
        fs::create_directories (bundle);
        // The manifest is compared without any presets, so running this over a bundle that already
        // lists them writes the plain manifest back, and velin-host-presets has to run again.
        writeIfChanged (bundle / "manifest.ttl", manifestTtl (iriOf (argv[2])));
        writeIfChanged (bundle / "dsp.ttl", dspTtl());
        writeIfChanged (bundle / "ui.ttl", uiTtl());
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "velin-lv2-ttl: " << e.what() << '\n';
        return 2;
    }
}
