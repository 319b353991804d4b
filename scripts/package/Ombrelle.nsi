; The Windows installer. Made on Linux with makensis by scripts/package.sh,
; which defines:
;   VERSION   the version (1.0.0)
;   BUNDLE    the built Ombrelle.vst3 bundle (a folder)
;   PRESETS   the folder of the factory presets
;   LICENCE   LICENSE; NOTICES the third-party notices
;   CONSOLE   ombrelle-console.exe, from the Windows build
;   PRESETS_NSH  the generated lines that install and remove each preset
;   SORTIE    the installer's file
; A 64-bit installer: 32-bit Windows refuses to start it at all, with its own
; message "This app can't run on your PC", before any of it runs; on 64-bit
; Windows its folders and registry are the 64-bit ones, never their 32-bit
; views.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"
!include "FileFunc.nsh"

!define PRODUIT "Ombrelle"
!define EDITEUR "Corvide"
!define CLE_DESINSTALLATION "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUIT}"
!define PRESETS_CIBLE "$COMMONFILES64\VST3 Presets\${EDITEUR}\${PRODUIT}"

Name "${PRODUIT} ${VERSION}"
OutFile "${SORTIE}"
; The plug-in's own files go where every VST3 host looks; the console, the
; texts and the uninstaller in the program folder.
InstallDir "$PROGRAMFILES64\${EDITEUR}\${PRODUIT}"
BrandingText "${EDITEUR} ${PRODUIT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUIT}"
VIAddVersionKey "CompanyName" "${EDITEUR}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUIT} installer"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

; Administrator rights, asked for by the manifest, checked here; the
; shortcuts for every user.
!macro Verifier64BitsEtAdmin
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUIT} is a 64-bit VST3 plug-in: it needs 64-bit Windows." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_OK|MB_ICONSTOP "Installing ${PRODUIT} needs administrator rights." /SD IDOK
        SetErrorLevel 740
        Quit
    ${EndIf}
!macroend

Function .onInit
    !insertmacro Verifier64BitsEtAdmin
    ; A copy already installed: a newer one is kept, the same or an older one
    ; is removed by its own uninstaller first, so that nothing of it stays.
    ; The folders the first install created stay its to remove: the copy
    ; installed over keeps the notes (below) of the one it replaces.
    ReadRegDWORD $R1 HKLM "${CLE_DESINSTALLATION}" "CreeVst3"
    ReadRegDWORD $R2 HKLM "${CLE_DESINSTALLATION}" "CreeVst3Presets"
    ReadRegDWORD $R3 HKLM "${CLE_DESINSTALLATION}" "CreeEditeurPresets"
    ReadRegDWORD $R4 HKLM "${CLE_DESINSTALLATION}" "CreeEditeur"
    ReadRegStr $1 HKLM "${CLE_DESINSTALLATION}" "DisplayVersion"
    ReadRegStr $2 HKLM "${CLE_DESINSTALLATION}" "InstallLocation"
    ${If} $1 != ""
        ${VersionCompare} "$1" "${VERSION}" $3
        ${If} $3 == 1
            MessageBox MB_OK|MB_ICONSTOP "${PRODUIT} $1 is installed, newer than ${VERSION}. Uninstall it first." /SD IDOK
            SetErrorLevel 3
            Quit
        ${EndIf}
        ${If} ${FileExists} "$2\uninstall.exe"
            ExecWait '"$2\uninstall.exe" /S _?=$2' $3
            Delete "$2\uninstall.exe"
            RMDir "$2"
            RMDir "$PROGRAMFILES64\${EDITEUR}"
        ${EndIf}
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro Verifier64BitsEtAdmin
FunctionEnd

; Notes, in the uninstall key, of a folder this installer (or the copy it
; replaced, `avant`) created, so that the uninstaller removes it when empty
; and never one that was there before.
!macro NoterCreation dossier valeur avant
    ${IfNot} ${FileExists} "${dossier}\*.*"
    ${OrIf} ${avant} == 1
        WriteRegDWORD HKLM "${CLE_DESINSTALLATION}" "${valeur}" 1
    ${EndIf}
!macroend
!macro RetirerSiCree dossier valeur
    ReadRegDWORD $0 HKLM "${CLE_DESINSTALLATION}" "${valeur}"
    ${If} $0 == 1
        RMDir "${dossier}"
    ${EndIf}
!macroend

Section "Ombrelle"
    SectionIn RO
    ; The folders' creation first noted, then the key itself is written.
    WriteRegStr HKLM "${CLE_DESINSTALLATION}" "DisplayName" "${PRODUIT}"
    !insertmacro NoterCreation "$COMMONFILES64\VST3" "CreeVst3" $R1
    !insertmacro NoterCreation "$COMMONFILES64\VST3 Presets" "CreeVst3Presets" $R2
    !insertmacro NoterCreation "$COMMONFILES64\VST3 Presets\${EDITEUR}" "CreeEditeurPresets" $R3
    !insertmacro NoterCreation "$PROGRAMFILES64\${EDITEUR}" "CreeEditeur" $R4

    ; The VST3 bundle, with the layout the format defines.
    SetOutPath "$COMMONFILES64\VST3\${PRODUIT}.vst3"
    File /r "${BUNDLE}\*.*"

    SetOutPath "${PRESETS_CIBLE}"
    !define INSTALLER_PRESETS
    !include "${PRESETS_NSH}"
    !undef INSTALLER_PRESETS

    SetOutPath "$INSTDIR"
    File "/oname=LICENSE.txt" "${LICENCE}"
    File "/oname=NOTICES.txt" "${NOTICES}"
    ; The Start-menu entry starts the console and opens its page in the
    ; default browser.
    File "/oname=ombrelle-console.exe" "${CONSOLE}"
    CreateShortcut "$SMPROGRAMS\Ombrelle Console.lnk" "$INSTDIR\ombrelle-console.exe" "--open" "$INSTDIR\ombrelle-console.exe" 0
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ${GetSize} "$COMMONFILES64\VST3\${PRODUIT}.vst3" "/S=0K" $0 $1 $2
    ${GetSize} "$INSTDIR" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    ${GetSize} "${PRESETS_CIBLE}" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegStr HKLM "${CLE_DESINSTALLATION}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${CLE_DESINSTALLATION}" "Publisher" "${EDITEUR}"
    WriteRegStr HKLM "${CLE_DESINSTALLATION}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${CLE_DESINSTALLATION}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${CLE_DESINSTALLATION}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegStr HKLM "${CLE_DESINSTALLATION}" "URLInfoAbout" "https://corvide.example"
    WriteRegDWORD HKLM "${CLE_DESINSTALLATION}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${CLE_DESINSTALLATION}" "NoModify" 1
    WriteRegDWORD HKLM "${CLE_DESINSTALLATION}" "NoRepair" 1
SectionEnd

; Exactly what was installed: the bundle, each factory preset by its name
; (a preset the user saved beside them stays, and so does its folder), the
; program folder's files, the shortcut; then the folders it created, when
; empty, and the key.
Section "Uninstall"
    RMDir /r "$COMMONFILES64\VST3\${PRODUIT}.vst3"
    !define DESINSTALLER_PRESETS
    !include "${PRESETS_NSH}"
    !undef DESINSTALLER_PRESETS
    RMDir "${PRESETS_CIBLE}"
    Delete "$SMPROGRAMS\Ombrelle Console.lnk"
    Delete "$INSTDIR\ombrelle-console.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\NOTICES.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    !insertmacro RetirerSiCree "$PROGRAMFILES64\${EDITEUR}" "CreeEditeur"
    !insertmacro RetirerSiCree "$COMMONFILES64\VST3 Presets\${EDITEUR}" "CreeEditeurPresets"
    !insertmacro RetirerSiCree "$COMMONFILES64\VST3 Presets" "CreeVst3Presets"
    !insertmacro RetirerSiCree "$COMMONFILES64\VST3" "CreeVst3"
    DeleteRegKey HKLM "${CLE_DESINSTALLATION}"
SectionEnd
