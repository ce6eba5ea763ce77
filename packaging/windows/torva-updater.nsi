; The Windows installer of the TORVA-LX2 Updater: both programs (with the licence and README) into Program Files, a
; Start-menu entry for the dialog, and an entry in Apps & features that uninstalls them.
; HID devices are class-driven, so no driver comes with it.
; makensis gets VERSION, STAGE (the folder holding the two programs), OUTFILE and SIGN (the
; signing script, packaging/windows/sign-windows) with /D, and UNINSTALLER_COPY if the finished
; uninstaller is wanted outside the installer too (the release's checks read it there).
; A 64-bit installer for the 64-bit programs: it writes the 64-bit registry and Program Files
; as they are, and runs where 32-bit programs cannot (Wine without its 32-bit half).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"

!define PRODUCT "TORVA-LX2 Updater"
!define PUBLISHER "ZORVIK"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
; The version record carries no copyright line: there is none of ours to give.
!pragma warning disable 9100
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

; The uninstaller is made here, not at install time, so that it can be signed before it goes
; into the installer (sign-windows signs only when a certificate is given). Both commands run
; in this order, the copy taking the signed file.
!uninstfinalize '"${SIGN}" "%1"'
!ifdef UNINSTALLER_COPY
  !uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"'
!endif

!define MUI_ICON "${STAGE}\torva-updater.ico"
!define MUI_UNICON "${STAGE}\torva-updater.ico"
; The finish page offers no "Run" box: the installer runs elevated, and a program it starts
; would have the administrator's rights and, with another account's credentials, that
; account's folders. Starting it as the signed-in user needs the shell's own process (or a
; plugin that NSIS does not ship), so the dialog is started from the Start menu instead.
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The Start-menu entry is for every user of the machine, as the programs are.
Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "${PRODUCT}"
  SetOutPath "$INSTDIR"
  File "${STAGE}\torva-updater.exe"
  File "${STAGE}\torva-update.exe"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README.txt"
  ; The Wireshark dissector, for whoever reads a capture of the device here (copied into
  ; Wireshark's plugins folder to load).
  File "${STAGE}\torva.lua"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\torva-updater.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\torva-updater.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only what the installer put there, and the update log an administrator's run may have left
; beside the programs; nothing else in the folder is touched.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\torva-updater.exe"
  Delete "$INSTDIR\torva-update.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\torva.lua"
  Delete "$INSTDIR\update.log"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
