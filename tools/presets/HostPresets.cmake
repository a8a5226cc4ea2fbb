# SPDX-License-Identifier: GPL-3.0-or-later
# velin-host-presets writes the factory presets where hosts' preset menus
# look (see Main.cpp): into the LV2 bundle, after velin-lv2-ttl on every
# link of it, and as .vstpreset files into
# ${PROJECT_BINARY_DIR}/presets/vst3, installed under
# share/vst3/presets/<vendor>/<plug-in>. Included from the top level after
# Lv2Ttl.cmake, whether or not the other tools are built: the bundles need it.

add_executable(velin-host-presets
    "${CMAKE_CURRENT_LIST_DIR}/Main.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetStates.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Lv2Presets.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Vst3PresetFile.cpp")
velin_use_shared_code(velin-host-presets)

if(TARGET VelinGate_LV2)
    # Post-build steps run in the order they were added: this one follows
    # velin-lv2-ttl, which writes manifest.ttl afresh.
    add_dependencies(VelinGate_LV2 velin-host-presets)
    set_property(TARGET VelinGate_LV2 APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:velin-host-presets>")
    add_custom_command(TARGET VelinGate_LV2 POST_BUILD
        COMMAND velin-host-presets lv2 "$<TARGET_FILE_DIR:VelinGate_LV2>"
        COMMENT "Writing the factory presets into the LV2 bundle"
        VERBATIM)
endif()

set(VELIN_VST3_PRESET_DIR "${PROJECT_BINARY_DIR}/presets/vst3")
# Steinberg's shared factory location on Linux: <prefix>/share/vst3/presets/$COMPANY/$PLUGIN-NAME
# (/usr/share for the package, /usr/local/share for a default install).
set(VELIN_VST3_PRESET_INSTALL_DIR "share/vst3/presets/Velin Audio/Velin Gate")

# With VELIN_COPY_PLUGIN they go where the copied VST3 bundle's user looks too.
set(velin_copy_presets)
if(VELIN_COPY_PLUGIN)
    set(velin_copy_presets COMMAND "${CMAKE_COMMAND}" -E copy_directory "${VELIN_VST3_PRESET_DIR}"
                                   "$ENV{HOME}/.vst3/presets/Velin Audio/Velin Gate")
endif()

add_custom_command(OUTPUT "${VELIN_VST3_PRESET_DIR}.written"
    COMMAND velin-host-presets vst3 "${VELIN_VST3_PRESET_DIR}"
    ${velin_copy_presets}
    COMMAND "${CMAKE_COMMAND}" -E touch "${VELIN_VST3_PRESET_DIR}.written"
    DEPENDS velin-host-presets
    COMMENT "Writing the factory presets as .vstpreset files"
    VERBATIM)
add_custom_target(velin-vst3-presets ALL DEPENDS "${VELIN_VST3_PRESET_DIR}.written")

if(TARGET VelinGate_VST3)
    add_dependencies(VelinGate_VST3 velin-vst3-presets)
    install(DIRECTORY "${VELIN_VST3_PRESET_DIR}/"
            DESTINATION "${VELIN_VST3_PRESET_INSTALL_DIR}"
            COMPONENT plugins
            FILES_MATCHING PATTERN "*.vstpreset")
endif()
