# Corrections to JUCE 7.0.5's own sources that the plug-in compiles, made at
# configure time on a copy in the build folder; Debian's files stay as they are.
#
# The VST3 wrapper maps the host's buffers to the processor's on every block
# (juce_VST3Common.h, ClientBufferMapperData::setUpInputChannels), and there
# copies each bus's channel mapping by value, vector included: one heap
# allocation per bus on the audio thread, every block. Taken by reference it
# is the same mapping and allocates nothing. The corrected header goes ahead
# of the modules' folder on the include path of the VST3 wrapper's target
# only (the wrapper includes it by its module path); the host-side code of the
# tests and tools keeps Debian's.
#
# A JUCE whose header no longer holds the line stops the configuration: the
# correction must then be looked at again, not silently dropped.

function(ombrelle_corriger_wrapper_vst3 cible)
    set(source "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
    set(dossier "${CMAKE_BINARY_DIR}/juce-corrige")
    set(copie "${dossier}/juce_audio_processors/format_types/juce_VST3Common.h")
    file(READ "${source}" texte)
    set(avant "            const auto mapping = map[busIndex];\n")
    set(apres "            const auto& mapping = map[busIndex];\n")
    string(FIND "${texte}" "${avant}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "${source} no longer copies the bus mapping as JUCE 7.0.5 does: "
                            "look at cmake/OmbrelleCorrectifsJuce.cmake again")
    endif()
    string(REPLACE "${avant}" "${apres}" texte "${texte}")
    # Written only when it changes, so that a new configuration does not
    # recompile the wrapper.
    file(WRITE "${copie}.nouveau" "${texte}")
    file(COPY_FILE "${copie}.nouveau" "${copie}" ONLY_IF_DIFFERENT)
    file(REMOVE "${copie}.nouveau")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    target_include_directories(${cible} BEFORE PRIVATE "${dossier}")
endfunction()
