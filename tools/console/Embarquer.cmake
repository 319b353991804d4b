# Writes the page's files into one C++ source: each file as an array of bytes
# with the address it is served at (index.html at "/") and its media type.
#   cmake -DSORTIE=file.cpp -DFICHIERS="a;b;c" -P Embarquer.cmake
set(entrees "")
set(tableaux "")
set(numero 0)
foreach(fichier IN LISTS FICHIERS)
    get_filename_component(nom ${fichier} NAME)
    get_filename_component(extension ${fichier} LAST_EXT)
    if(extension STREQUAL ".html")
        set(type "text/html; charset=utf-8")
    elseif(extension STREQUAL ".css")
        set(type "text/css; charset=utf-8")
    elseif(extension STREQUAL ".js")
        set(type "text/javascript; charset=utf-8")
    elseif(extension STREQUAL ".svg")
        set(type "image/svg+xml")
    else()
        message(FATAL_ERROR "no media type for ${nom}")
    endif()
    if(nom STREQUAL "index.html")
        set(adresse "/")
    else()
        set(adresse "/${nom}")
    endif()

    file(READ ${fichier} hex HEX)
    string(LENGTH "${hex}" longueur)
    math(EXPR taille "${longueur} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," octets "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" octets "${octets}")
    string(APPEND tableaux "const unsigned char fichier${numero}[] = {\n${octets}};\n")
    string(APPEND entrees "    {\"${adresse}\", \"${type}\", fichier${numero}, ${taille}},\n")
    math(EXPR numero "${numero} + 1")
endforeach()

file(WRITE ${SORTIE}.tmp "// Generated from the console's page files; do not edit.
#include \"tools/console/Page.h\"

namespace corvide::console
{
namespace
{
${tableaux}} // namespace

const FichierPage fichiersPage[] = {
${entrees}};
const size_t nombreFichiersPage = sizeof(fichiersPage) / sizeof(fichiersPage[0]);
} // namespace corvide::console
")
file(COPY_FILE ${SORTIE}.tmp ${SORTIE} ONLY_IF_DIFFERENT)
file(REMOVE ${SORTIE}.tmp)
