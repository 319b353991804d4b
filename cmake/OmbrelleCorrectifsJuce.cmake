# Corrections to JUCE 7.0.5's own sources that the plug-in compiles, made at
# configure time on copies in the build folder; Debian's files stay as they
# are. The corrected headers go ahead of the modules' folder on the include
# path of the VST3 wrapper's target only (the wrapper includes them by their
# module paths); the host-side code of the tests and tools keeps Debian's.
#
# A JUCE whose header no longer holds the line stops the configuration: the
# correction must then be looked at again, not silently dropped.
#
# 1. The VST3 wrapper maps the host's buffers to the processor's on every
#    block (juce_VST3Common.h, ClientBufferMapperData::setUpInputChannels),
#    and there copies each bus's channel mapping by value, vector included:
#    one heap allocation per bus on the audio thread, every block. Taken by
#    reference it is the same mapping and allocates nothing.
#
# 2. After every block the wrapper looks for parameters that changed, to send
#    them to the host (juce_FlagCache.h, FlagCache::ifSet): it takes each word
#    of flags at once (one atomic exchange) and then tests each of the word's
#    32 places, even when the word it took is 0, as it is for nearly every
#    block. Skipping the places of a word that holds no flag calls the same
#    callbacks, none: the exchange, the only access shared with the threads
#    that set the flags, is unchanged. It was about 190 instructions a block.
#
# 3. Before it maps the buffers (juce_VST3Common.h,
#    ClientBufferMapperData::getMappedBuffer), the wrapper counts the
#    channels the processor's active buses use, on every block, for one use
#    only: the silent buffer it hands over when the host's input buffers do
#    not match the layout. The count reads the wrapper's own bus mappings,
#    which nothing in between changes; taken where that buffer is made, it
#    is the same number, and a block that matches costs about 30
#    instructions less.

# Copies `source` (a path under the modules' folder) into `dossier` with
# lines replaced: the arguments after `source` name variables in pairs, the
# line JUCE has and what replaces it (names, so that lines may hold
# semicolons and a replacement may be empty); stops the configuration if a
# line is not there.
function(ombrelle_corriger_entete dossier source)
    set(original "${JUCE_MODULES_DIR}/${source}")
    set(copie "${dossier}/${source}")
    file(READ "${original}" texte)
    set(noms ${ARGN})
    while(noms)
        list(POP_FRONT noms ligne remplacement)
        string(FIND "${texte}" "${${ligne}}" position)
        if(position EQUAL -1)
            message(FATAL_ERROR "${original} no longer holds the line that JUCE 7.0.5 has: "
                                "look at cmake/OmbrelleCorrectifsJuce.cmake again")
        endif()
        string(REPLACE "${${ligne}}" "${${remplacement}}" texte "${texte}")
    endwhile()
    # Written only when it changes, so that a new configuration does not
    # recompile the wrapper.
    file(WRITE "${copie}.nouveau" "${texte}")
    file(COPY_FILE "${copie}.nouveau" "${copie}" ONLY_IF_DIFFERENT)
    file(REMOVE "${copie}.nouveau")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
endfunction()

function(ombrelle_corriger_wrapper_vst3 cible)
    set(dossier "${CMAKE_BINARY_DIR}/juce-corrige")
    # 1. The bus mapping, by reference.
    set(avant1 "            const auto mapping = map[busIndex];\n")
    set(apres1 "            const auto& mapping = map[busIndex];\n")
    # 3. The channels in use counted only for the silent buffer.
    set(avant3 "        const auto usedChannels = countUsedClientChannels (inputMap, outputMap);\n")
    set(apres3 "")
    set(avant3b "            return getBlankBuffer (usedChannels, (int) data.numSamples);\n")
    set(apres3b "            return getBlankBuffer (countUsedClientChannels (inputMap, outputMap), (int) data.numSamples);\n")
    ombrelle_corriger_entete("${dossier}" "juce_audio_processors/format_types/juce_VST3Common.h"
                             avant1 apres1 avant3 apres3 avant3b apres3b)
    # 2. No place tested in a word of flags that holds none.
    set(avant2 "            for (size_t group = 0; group < groupsPerWord; ++group)\n")
    set(apres2 "            for (size_t group = 0; prevFlags != 0 && group < groupsPerWord; ++group)\n")
    ombrelle_corriger_entete("${dossier}" "juce_audio_processors/utilities/juce_FlagCache.h" avant2 apres2)
    target_include_directories(${cible} BEFORE PRIVATE "${dossier}")
    # A build that already compiled the wrapper against Debian's header does
    # not see a new copy shadow it: the corrections' fingerprint on the
    # wrapper's command line recompiles it whenever they change.
    string(MD5 empreinte "${avant1}${apres1}${avant2}${apres2}${avant3}${apres3}${avant3b}${apres3b}")
    string(SUBSTRING "${empreinte}" 0 12 empreinte)
    target_compile_definitions(${cible} PRIVATE OMBRELLE_CORRECTIFS_JUCE=${empreinte})
endfunction()
