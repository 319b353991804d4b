# How the project's own libraries are declared.

# The settings of all our code: sources include each other by their path from
# the tree's root ("engine/Moteur.h"), warnings are on, and nothing is
# exported from the plug-in module but its entry points. PLAIN: code without
# JUCE, which keeps the engine's warnings (-Wall -Wextra).
function(ombrelle_code cible)
    cmake_parse_arguments(ARG "PLAIN" "" "" ${ARGN})
    target_include_directories(${cible} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_features(${cible} PUBLIC cxx_std_17)
    set_target_properties(${cible} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(ARG_PLAIN)
        if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
            target_compile_options(${cible} PRIVATE -Wall -Wextra)
        endif()
    else()
        ombrelle_avertissements(${cible})
    endif()
    # No unique symbols from inline statics: the plug-in module exports
    # nothing but its entry points and can be unloaded.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
        target_compile_options(${cible} PRIVATE -fno-gnu-unique)
    endif()
endfunction()

# Warnings on for a JUCE-based target of ours: JUCE's recommended set.
function(ombrelle_avertissements cible)
    target_link_libraries(${cible} PRIVATE juce::juce_recommended_warning_flags)
endfunction()

# The ThreadSanitizer copies of the given libraries, where they have one (see
# ombrelle_bibliotheque); the others (the signal engine, system libraries) as
# they are.
function(ombrelle_copies_tsan sortie)
    set(liens)
    foreach(lien IN LISTS ARGN)
        if(TARGET ${lien})
            get_target_property(copie ${lien} OMBRELLE_TSAN)
            if(copie)
                set(lien ${copie})
            endif()
        endif()
        list(APPEND liens ${lien})
    endforeach()
    set(${sortie} ${liens} PARENT_SCOPE)
endfunction()

# ombrelle_bibliotheque(<target> [OBJECT] SOURCES <sources...> LINK <libraries...>)
# A library of ours over the libraries it uses. In a build with the tsan.*
# tests it has a copy, <target>_tsan, compiled from the same sources over the
# instrumented copies of those libraries (ombrelle_juce_modules_tsan ...): the
# signal engine is linked as built, since an instance's engine is worked by
# the audio thread alone and TSan only reports accesses it sees on both sides.
# OBJECT makes a set of objects that joins the target that links it.
function(ombrelle_bibliotheque cible)
    cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;LINK" ${ARGN})
    set(genre STATIC)
    if(ARG_OBJECT)
        set(genre OBJECT)
    endif()
    add_library(${cible} ${genre} ${ARG_SOURCES})
    ombrelle_code(${cible})
    target_link_libraries(${cible} PUBLIC ${ARG_LINK})
    if(OMBRELLE_TSAN)
        ombrelle_copies_tsan(liens ${ARG_LINK})
        add_library(${cible}_tsan ${genre} ${ARG_SOURCES})
        ombrelle_code(${cible}_tsan)
        target_link_libraries(${cible}_tsan PUBLIC ${liens})
        set_target_properties(${cible} PROPERTIES OMBRELLE_TSAN ${cible}_tsan)
    endif()
endfunction()
