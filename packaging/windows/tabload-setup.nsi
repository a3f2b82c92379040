; tabload-setup.exe: installs the Windows programs into Program Files\tabload for all
; users and registers the uninstaller in Add/Remove Programs. The build defines
; TABLOAD_VERSION, TABLOAD_FILE_VERSION, TABLOAD_PUBLISHER, TABLOAD_CONTACT,
; TABLOAD_OUTFILE and TABLOAD_PROGRAMS (an include naming the programs, written by CMake).
Unicode true
; The programs are 64-bit only, and so is their installer: it runs where they run,
; sees the 64-bit Program Files and registry, and needs no 32-bit Wine for its tests.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "nsDialogs.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "${TABLOAD_PROGRAMS}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tabload"
!define START_MENU_FOLDER "$SMPROGRAMS\tabload"

Name "tabload ${TABLOAD_VERSION}"
OutFile "${TABLOAD_OUTFILE}"
InstallDir "$PROGRAMFILES64\tabload"
BrandingText "tabload ${TABLOAD_VERSION}"

VIProductVersion "${TABLOAD_FILE_VERSION}"
VIFileVersion "${TABLOAD_FILE_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "tabload"
VIAddVersionKey /LANG=0 "ProductVersion" "${TABLOAD_VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${TABLOAD_VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "tabload setup"
VIAddVersionKey /LANG=0 "CompanyName" "${TABLOAD_PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${TABLOAD_PUBLISHER}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
Page custom ClientLibraryPage
!insertmacro MUI_PAGE_INSTFILES
!ifdef TABLOAD_WIZARD
  !define MUI_FINISHPAGE_RUN "$INSTDIR\${TABLOAD_WIZARD}"
!endif
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The wizard's own language first; the system's UI language picks between them.
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

LangString ClientLibraryTitle ${LANG_JAPANESE} "Firebird クライアントライブラリ"
LangString ClientLibraryTitle ${LANG_ENGLISH} "Firebird client library"
LangString ClientLibrarySubtitle ${LANG_JAPANESE} "クライアントライブラリは含まれていません。"
LangString ClientLibrarySubtitle ${LANG_ENGLISH} "The client library is not included."
LangString ClientLibraryText ${LANG_JAPANESE} "tabload-cli.exe などのインポートプログラムには Firebird のクライアントライブラリが必要ですが、このインストーラーには含まれていません。お使いのサーバーに合った 64 ビット版をご自身でご用意ください。$\r$\n$\r$\nプログラムは gds32.dll を、それがなければ fbclient.dll を読み込みます。探す場所は、まずプログラムのフォルダー ($INSTDIR)、次にシステムのフォルダーと PATH です。カレントフォルダーは探しません。$\r$\n$\r$\nFirebird のインストーラーでクライアントをインストールするか、fbclient.dll とその動作に必要なファイルをプログラムのフォルダーにコピーしてください。patchrunner.exe はクライアントライブラリを使いません。"
LangString ClientLibraryText ${LANG_ENGLISH} "The import programs (tabload-cli.exe and the others) need the Firebird client library, which this installer does not include: it is yours to provide, 64-bit and of a version that suits your server.$\r$\n$\r$\nThe programs load gds32.dll, and when there is none, fbclient.dll. They look in their own folder ($INSTDIR) first, then in the system's folders and PATH, never in the current folder.$\r$\n$\r$\nInstall the client with Firebird's installer, or copy fbclient.dll with the files it needs into the programs' folder. patchrunner.exe does not use the client library."
LangString UninstallShortcut ${LANG_JAPANESE} "tabload のアンインストール"
LangString UninstallShortcut ${LANG_ENGLISH} "Uninstall tabload"
LangString WizardShortcut ${LANG_JAPANESE} "CSVインポートツール"
LangString WizardShortcut ${LANG_ENGLISH} "CSV Import Tool"
LangString NotAdministrator ${LANG_JAPANESE} "tabload のインストールには管理者の権限が必要です。"
LangString NotAdministrator ${LANG_ENGLISH} "Installing tabload needs an administrator's rights."

Function ClientLibraryPage
  !insertmacro MUI_HEADER_TEXT "$(ClientLibraryTitle)" "$(ClientLibrarySubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 100% "$(ClientLibraryText)"
  Pop $0
  nsDialogs::Show
FunctionEnd

; Program Files, HKLM and the all-users Start menu: only an administrator may write them.
!macro RequireAdministrator
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_ICONSTOP "$(NotAdministrator)" /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
  SetShellVarContext all
!macroend

Function .onInit
  !insertmacro RequireAdministrator
FunctionEnd

Function un.onInit
  !insertmacro RequireAdministrator
FunctionEnd

Section "tabload"
  SetOutPath "$INSTDIR"
  !insertmacro TABLOAD_INSTALL_PROGRAMS
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${START_MENU_FOLDER}"
  !ifdef TABLOAD_WIZARD
    CreateShortCut "${START_MENU_FOLDER}\$(WizardShortcut).lnk" "$INSTDIR\${TABLOAD_WIZARD}"
  !endif
  CreateShortCut "${START_MENU_FOLDER}\$(UninstallShortcut).lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "tabload"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${TABLOAD_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${TABLOAD_PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Contact" "${TABLOAD_CONTACT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  !insertmacro TABLOAD_REMOVE_PROGRAMS
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: what the user put there (the client library, for one) stays, and so
  ; does the folder then.
  RMDir "$INSTDIR"

  ; The shortcuts' names follow the language the installer ran in.
  Delete "${START_MENU_FOLDER}\*.lnk"
  RMDir "${START_MENU_FOLDER}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
