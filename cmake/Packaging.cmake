# Installing and packaging as Linux users install plug-ins:
#   <prefix>/lib/lv2/Velin Gate.lv2, <prefix>/lib/vst3/Velin Gate.vst3,
#   <prefix>/bin/velin-gate-render
# and `cpack -G DEB` makes a Debian package of that with its dependencies
# worked out by dpkg-shlibdeps.

# The framework keeps each bundle's path (a generator expression) on the format target.
foreach(format LV2 VST3)
    if(TARGET VelinGate_${format})
        string(TOLOWER "${format}" folder)
        install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:VelinGate_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
                DESTINATION "lib/${folder}"
                COMPONENT plugins
                USE_SOURCE_PERMISSIONS)
    endif()
endforeach()

set(CPACK_PACKAGE_NAME "velin-gate")
set(CPACK_PACKAGE_VENDOR "Velin Audio")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Noise gate and downward expander (LV2, VST3) and an offline renderer")
set(CPACK_PACKAGE_DESCRIPTION
    "Velin Gate is a noise gate and downward expander for dialogue, podcasts and music,\n"
    "with Gate, Expander and Auto modes, lookahead and a side-chain filter. This package\n"
    "holds the LV2 and VST3 plug-ins and velin-gate-render, which gates audio files offline.")
set(CPACK_PACKAGE_CONTACT "Velin Audio <support@velin.audio>")
set(CPACK_PACKAGE_FILE_NAME "velin-gate_${PROJECT_VERSION}_amd64")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velin.audio")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The framework opens the X11 libraries at run time when an editor is shown,
# so dpkg-shlibdeps cannot see them; the renderer needs none of them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# One package with everything installed; tests and benchmarks install nothing.
include(CPack)
