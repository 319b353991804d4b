# The JUCE modules, compiled once into a library that everything links.
#
# Debian's JUCE declares each module as an interface library that adds the
# module's sources to every target linking it: linked directly, each program
# would compile its own copy of the modules. Instead the modules are compiled
# into static libraries made here (ombrelle_modules_juce), which hand their
# consumers the modules' headers, as system headers, and their definitions.
#
# Debian's JUCE links the system FLAC and Ogg Vorbis libraries without naming
# them; the plug-in reads no audio files, so both codecs are off (the tools
# read and write files through tools/audiofile). It also ships no web browser
# or curl that the product would want.

# JUCE is used under the GPL version 3, as Ombrelle itself is distributed
# (LICENSE): its GPL mode, which is the splash screen turned off, is the
# definition JUCE_DISPLAY_SPLASH_SCREEN=0 below.
set(OMBRELLE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    # Tests and tools drive the message loop by hand.
    JUCE_MODAL_LOOPS_PERMITTED=1)

# ombrelle_modules_juce(<target> MODULES <juce modules...> [DEFINITIONS <definitions...>]
#                       [COMPILE_OPTIONS <flags...>] [LINK_OPTIONS <flags...>])
# A static library of the given modules and those they depend on. The
# definitions and options (a sanitizer's, for instance) apply to the modules
# and to everything that links the library. JUCE's own sources are
# compiled with their warnings off: they are not ours to fix.
function(ombrelle_modules_juce cible)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS;COMPILE_OPTIONS;LINK_OPTIONS" ${ARGN})
    add_library(${cible} STATIC)
    foreach(module IN LISTS ARG_MODULES)
        target_link_libraries(${cible} PRIVATE juce::${module})
    endforeach()
    target_link_libraries(${cible} PUBLIC juce::juce_recommended_config_flags Threads::Threads)
    # Debian's JUCE takes libpng and libjpeg from the system.
    if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries(${cible} PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()

    target_compile_definitions(${cible}
        PUBLIC ${OMBRELLE_JUCE_DEFINITIONS} ${ARG_DEFINITIONS}
        INTERFACE $<TARGET_PROPERTY:${cible},COMPILE_DEFINITIONS>)
    target_include_directories(${cible} SYSTEM
        INTERFACE $<TARGET_PROPERTY:${cible},INCLUDE_DIRECTORIES>)
    target_compile_options(${cible} PUBLIC ${ARG_COMPILE_OPTIONS})
    target_link_options(${cible} PUBLIC ${ARG_LINK_OPTIONS})
    if(MSVC)
        target_compile_options(${cible} PRIVATE /w)
    else()
        target_compile_options(${cible} PRIVATE -w)
    endif()

    set_target_properties(${cible} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    # GCC marks inline statics as unique symbols, which hidden visibility does
    # not hide and which keep the module from ever being unloaded: the module
    # keeps its own copies instead.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
        target_compile_options(${cible} PUBLIC -fno-gnu-unique)
    endif()
endfunction()

# What the plug-in uses, and with it every library, tool and test of ours.
ombrelle_modules_juce(ombrelle_juce_modules
    MODULES juce_audio_utils juce_audio_processors)

# The same modules instrumented with ThreadSanitizer, under the JUCE-based
# libraries' *_tsan copies (ombrelle_bibliotheque).
if(OMBRELLE_TSAN)
    ombrelle_modules_juce(ombrelle_juce_modules_tsan
        MODULES juce_audio_utils juce_audio_processors
        COMPILE_OPTIONS -fsanitize=thread -g -O1
        LINK_OPTIONS -fsanitize=thread)
    set_target_properties(ombrelle_juce_modules PROPERTIES OMBRELLE_TSAN ombrelle_juce_modules_tsan)
endif()
