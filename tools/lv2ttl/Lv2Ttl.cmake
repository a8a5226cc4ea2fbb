# SPDX-License-Identifier: GPL-3.0-or-later
# velin-lv2-ttl writes the LV2 bundle's description (manifest.ttl, dsp.ttl,
# ui.ttl) from the port and parameter tables after every link of the bundle.
# Included from the top level whether or not the other tools are built: the
# bundle needs it. The bundle is relinked when the tool changes, so a changed
# tool runs again too.

add_executable(velin-lv2-ttl "${CMAKE_CURRENT_LIST_DIR}/Main.cpp")
target_include_directories(velin-lv2-ttl PRIVATE "${PROJECT_SOURCE_DIR}/source")
target_compile_features(velin-lv2-ttl PRIVATE cxx_std_17)
target_compile_definitions(velin-lv2-ttl PRIVATE
    JucePlugin_LV2URI="${velin_lv2_uri}"
    VELIN_CONTACT_ADDRESS="${velin_contact_address}"
    VELIN_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    VELIN_VERSION_PATCH=${PROJECT_VERSION_PATCH})

if(TARGET VelinGate_LV2)
    add_dependencies(VelinGate_LV2 velin-lv2-ttl)
    set_property(TARGET VelinGate_LV2 APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:velin-lv2-ttl>")
    add_custom_command(TARGET VelinGate_LV2 POST_BUILD
        COMMAND velin-lv2-ttl "$<TARGET_FILE_DIR:VelinGate_LV2>" "$<TARGET_FILE_NAME:VelinGate_LV2>"
        COMMENT "Writing the LV2 bundle's description"
        VERBATIM)
endif()
