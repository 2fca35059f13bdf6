; The Windows installer of QEL Wallet: a per-user install (no administrator rights) of
; qel-wallet.exe under %LOCALAPPDATA%\Programs\QEL Wallet, a Start menu shortcut, the qel: link
; handler and an entry in the user's installed programs, with an uninstaller that removes exactly
; these and never the data folder (%APPDATA%\QEL), where the wallets are.
;
; The build gives the values (cmake/windows_installer.cmake):
;   makensis -DVERSION=1.2 -DFILE_VERSION=1.2.0.0 -DPROGRAM=<qel-wallet.exe> -DICON=<qel-wallet.ico>
;            -DOUTFILE=<qel-wallet-1.2-setup.exe>
; /S installs or uninstalls silently.

!ifndef VERSION | FILE_VERSION | PROGRAM | ICON | OUTFILE
  !error "give -DVERSION=, -DFILE_VERSION=, -DPROGRAM=, -DICON= and -DOUTFILE="
!endif

Unicode true
; A 64-bit installer for a 64-bit program: no 32-bit registry or folder views in between.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "QEL Wallet"
!define PUBLISHER "QEL"
!define EXE "qel-wallet.exe"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define CLASS_KEY "Software\Classes\qel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qel-wallet"
; What the qel: handler runs: the program with the link as its one argument.
!define OPEN_COMMAND '"$INSTDIR\${EXE}" "%1"'

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; $LOCALAPPDATA and $SMPROGRAMS are the current user's (the default shell context).
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An update goes where the installed copy is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_DIRECTORYPAGE_TEXT_TOP "${PRODUCT} is installed for you only; no administrator rights are needed. Your wallets stay in %APPDATA%\QEL, wherever the program is installed."
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is installed. Start it from the Start menu; qel: payment links now open in it.$\r$\n$\r$\nAt a command prompt, $\"$INSTDIR\${EXE}$\" help lists the commands."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} will be removed from your computer. Your wallets and settings in %APPDATA%\QEL are kept."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "${PRODUCT}"
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The Start menu shortcut starts the program with no arguments: the graphical wallet.
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  ; qel: payment links, for this user.
  WriteRegStr HKCU "${CLASS_KEY}" "" "URL:QEL payment link"
  WriteRegStr HKCU "${CLASS_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${CLASS_KEY}\DefaultIcon" "" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${CLASS_KEY}\shell\open\command" "" '${OPEN_COMMAND}'

  ; The entry in the user's installed programs.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Explorer picks up the new link handler without a new sign-in (SHCNE_ASSOCCHANGED).
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: whatever the user put there stays.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"

  ; The qel: handler only while it is still this copy's: another install may have taken it over.
  ReadRegStr $0 HKCU "${CLASS_KEY}\shell\open\command" ""
  ${If} $0 == '${OPEN_COMMAND}'
    DeleteRegKey HKCU "${CLASS_KEY}"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  ; The data folder (%APPDATA%\QEL) holds the wallets: it is never touched here.
SectionEnd
