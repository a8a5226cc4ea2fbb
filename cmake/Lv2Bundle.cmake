# SPDX-License-Identifier: GPL-3.0-or-later
# The LV2 bundle: the project's own wrapper (source/lv2) around the shared
# code, with every parameter a control port. The framework's LV2 wrapper
# reaches parameters only as patch properties through an atom port, which
# most LV2 hosts do not show or refuse; see docs/ARCHITECTURE.md.
#
# The target keeps the name and the bundle path the framework's wrapper had,
# so installing, packaging and the tests find it where they did.

set(velin_lv2_bundle_dir "${CMAKE_BINARY_DIR}/VelinGate_artefacts/$<CONFIG>/LV2/Velin Gate.lv2")

add_library(VelinGate_LV2 MODULE
    source/lv2/Lv2Plugin.cpp
    source/lv2/Lv2Ui.cpp)
velin_use_shared_code(VelinGate_LV2)
set_target_properties(VelinGate_LV2 PROPERTIES
    OUTPUT_NAME "Velin Gate"
    LIBRARY_OUTPUT_DIRECTORY "${velin_lv2_bundle_dir}"
    JUCE_PLUGIN_ARTEFACT_FILE "${velin_lv2_bundle_dir}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# Only the two entry points are exported: a host loads many plug-ins built on
# the same framework, and none may bind to another's copy of it.
set(velin_lv2_exports "${CMAKE_CURRENT_BINARY_DIR}/lv2-exports.map")
file(WRITE "${velin_lv2_exports}" "{ global: lv2_descriptor; lv2ui_descriptor; local: *; };\n")
target_link_options(VelinGate_LV2 PRIVATE "-Wl,--version-script=${velin_lv2_exports}")
set_property(TARGET VelinGate_LV2 APPEND PROPERTY LINK_DEPENDS "${velin_lv2_exports}")

# Every symbol resolved at link time, except in sanitizer trees, whose
# runtimes the host process brings.
if(NOT VELIN_SANITIZE AND NOT VELIN_SANITIZE_THREADS AND NOT VELIN_FUZZ)
    target_link_options(VelinGate_LV2 PRIVATE "-Wl,--no-undefined")
endif()

if(VELIN_COPY_PLUGIN)
    add_custom_command(TARGET VelinGate_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E copy_directory "${velin_lv2_bundle_dir}" "$ENV{HOME}/.lv2/Velin Gate.lv2"
        COMMENT "Copying the LV2 bundle to ~/.lv2"
        VERBATIM)
endif()
