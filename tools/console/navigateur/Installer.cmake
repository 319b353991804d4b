# Installs the browser driver from the lock file into DESTINATION, never into
# the source tree; npm keeps its download cache in the user's home.
#   cmake -DSOURCE=dir -DDESTINATION=dir -DNPM=npm -P Installer.cmake
file(MAKE_DIRECTORY ${DESTINATION})
foreach(fichier package.json package-lock.json)
    file(COPY_FILE ${SOURCE}/${fichier} ${DESTINATION}/${fichier} ONLY_IF_DIFFERENT)
endforeach()
if(EXISTS ${DESTINATION}/node_modules/.package-lock.json)
    file(READ ${SOURCE}/package-lock.json attendu)
    file(READ ${DESTINATION}/node_modules/.package-lock.json installe)
    string(JSON version_attendue GET "${attendu}" packages node_modules/playwright-core version)
    string(JSON version_installee ERROR_VARIABLE absente GET "${installe}" packages node_modules/playwright-core version)
    if(version_attendue STREQUAL version_installee)
        message(STATUS "playwright-core ${version_installee} already installed")
        return()
    endif()
endif()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --ignore-scripts
    WORKING_DIRECTORY ${DESTINATION}
    RESULT_VARIABLE resultat)
if(NOT resultat EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${resultat})")
endif()
