# Settings shared by every target that compiles JUCE modules.
#
# Debian's JUCE links the system FLAC and Ogg Vorbis libraries without naming
# them; the plug-in reads no audio files, so both codecs are off unless a tool
# that reads files asks for them (ombrelle_juce_codecs). It also ships no web
# browser or curl that the product would want.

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

function(ombrelle_juce_options cible portee)
    target_compile_definitions(${cible} ${portee} ${OMBRELLE_JUCE_DEFINITIONS})
    target_link_libraries(${cible} ${portee}
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
    set_target_properties(${cible} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    # GCC marks inline statics as unique symbols, which hidden visibility does
    # not hide and which keep the module from ever being unloaded: the module
    # keeps its own copies instead.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
        target_compile_options(${cible} ${portee} -fno-gnu-unique)
    endif()
endfunction()

# A test or tool that links the plug-in's shared code sees the JUCE headers it
# was built with, without compiling the modules a second time.
function(ombrelle_lier_code_partage cible)
    target_link_libraries(${cible} PRIVATE Ombrelle)
    target_include_directories(${cible} PRIVATE $<TARGET_PROPERTY:Ombrelle,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${cible} PRIVATE $<TARGET_PROPERTY:Ombrelle,COMPILE_DEFINITIONS>)
endfunction()
