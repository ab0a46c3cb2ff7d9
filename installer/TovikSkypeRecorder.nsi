; The per-user installer and uninstaller. No administrator rights: the program goes to
; the user's local programs folder, the shortcut to the user's Start menu, the uninstall
; entry under HKCU. makensis is given:
;   /DVERSION=<the project version>  /DFILES=<folder with the program and its DLLs>
;   /DICON=<the program's .ico>  /DOUTFILE=<setup .exe to write>
; The uninstaller takes /REMOVESETTINGS: the box "Remove my settings too" starts ticked, so
; "uninstall.exe /S /REMOVESETTINGS" deletes HKCU\Software\Velmora\config too (the publisher's
; key goes only when nothing else is left in it: other programs of the publisher keep theirs).
; /REMOVEDATA does the same for the box "Remove the history, logs and crash reports too": the
; program's own files in %APPDATA%\Tovik go, by name. Recordings are never removed.

Unicode true
; The program is x86-64 only, so the setup is too (and it needs no 32-bit Windows layer).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!macro REQUIRE name
  !ifndef ${name}
    !error "makensis needs /D${name}=..."
  !endif
!macroend
!insertmacro REQUIRE VERSION
!insertmacro REQUIRE FILES
!insertmacro REQUIRE ICON
!insertmacro REQUIRE OUTFILE

!define PRODUCT "Tovik Skype Recorder"
!define PUBLISHER "Velmora"
!define EXE "TovikSkypeRecorder.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TovikSkypeRecorder"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Velmora"
!define PUBLISHER_KEY "Software\Velmora"
!define SETTINGS_KEY "${PUBLISHER_KEY}\config"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The program's own names: its single-instance mutex, the mapping that publishes its main
; window's handle, and the tray menu's Exit command.
!define INSTANCE_MUTEX "VM_CALLRECORDER"
!define WINDOW_MAPPING "CNMessage"
!define ID_TRAY_EXIT 32772
; The program finishes a running recording before it leaves (at most 15 s); allow for that.
!define EXIT_WAIT_MS 30000

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"
!include "WinMessages.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
Caption "${PRODUCT} Setup"
UninstallCaption "${PRODUCT} Uninstall"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.SettingsPage un.SettingsPageLeave
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Var RemoveSettings
Var RemoveSettingsBox
Var RemoveData
Var RemoveDataBox

; ---- closing a running copy --------------------------------------------------------------
; The program is single-instance. It is asked to leave through its own Exit command, so a
; recording in progress is finished and the settings are saved, and the files are replaced
; only after its process has ended. Sets $0 to 1 when no copy runs any more, else 0.
!macro CLOSE_PROGRAM un
Function ${un}CloseProgram
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $0 1  ; the result
  StrCpy $2 0  ; the main window, once found
  StrCpy $4 0  ; looks for it, 250 ms apart
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r1'
    ${If} $1 P= 0
      Goto done  ; not running (any more)
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
    ; The main window's handle, as the program publishes it (4 bytes).
    System::Call 'kernel32::OpenFileMappingW(i 4, i 0, w "${WINDOW_MAPPING}") p .r1'
    ${If} $1 P<> 0
      System::Call 'kernel32::MapViewOfFile(p r1, i 4, i 0, i 0, p 4) p .r3'
      ${If} $3 P<> 0
        System::Call '*$3(i .r2)'
        System::Call 'kernel32::UnmapViewOfFile(p r3)'
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r1)'
      ${If} $2 <> 0
        System::Call 'user32::IsWindow(p r2) i .r3'
        ${If} $3 <> 0
          ${Break}
        ${EndIf}
        StrCpy $2 0
      ${EndIf}
    ${EndIf}
    ; Starting up or already leaving: look again shortly.
    IntOp $4 $4 + 1
    ${If} $4 > 40
      StrCpy $0 0
      Goto done
    ${EndIf}
    Sleep 250
  ${Loop}

  DetailPrint "Closing ${PRODUCT} ..."
  System::Call 'user32::GetWindowThreadProcessId(p r2, *i .r3) i'
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r3) p .r1'
  System::Call 'user32::PostMessageW(p r2, i ${WM_COMMAND}, p ${ID_TRAY_EXIT}, p 0) i'
  ${If} $1 P<> 0
    ; Waiting on the process, not the window: its files stay locked until it has ended.
    System::Call 'kernel32::WaitForSingleObject(p r1, i ${EXIT_WAIT_MS}) i .r3'
    System::Call 'kernel32::CloseHandle(p r1)'
    ${If} $3 <> 0  ; not WAIT_OBJECT_0
      StrCpy $0 0
    ${EndIf}
  ${Else}
    ; No handle to wait on: wait for the single-instance mutex to go instead.
    StrCpy $4 0
    ${Do}
      System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r1'
      ${If} $1 P= 0
        ${Break}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r1)'
      IntOp $4 $4 + 1
      ${If} $4 > 120
        StrCpy $0 0
        ${Break}
      ${EndIf}
      Sleep 250
    ${Loop}
  ${EndIf}
done:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Asks before closing (silent: closes at once); Quit when the user declines, and a clear
; message when the program would not leave. $0 is 1 when nothing runs any more.
Function ${un}EnsureProgramClosed
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r0'
  ${If} $0 P= 0
    StrCpy $0 1
    Return
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p r0)'
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${PRODUCT} is running.$\r$\n$\r$\nChoose OK to close it and continue, or Cancel to leave it running and quit." /SD IDOK IDOK close
  StrCpy $0 0
  Return
close:
  Call ${un}CloseProgram
  ${While} $0 = 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} did not close.$\r$\n$\r$\nClose it with Exit in its tray menu (or end it in Task Manager if it does not respond), then choose Retry." /SD IDCANCEL IDCANCEL giveup
    Call ${un}CloseProgram
  ${EndWhile}
  Return
giveup:
  StrCpy $0 0
FunctionEnd
!macroend
!insertmacro CLOSE_PROGRAM ""
!insertmacro CLOSE_PROGRAM "un."

; ---- install -----------------------------------------------------------------------------
Function .onInit
  SetShellVarContext current
  Call EnsureProgramClosed
  ${If} $0 = 0
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext current
  ; Started again since the first question: close it before touching its files.
  Call EnsureProgramClosed
  ${If} $0 = 0
    Abort "${PRODUCT} is still running; nothing was installed."
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "${FILES}/${EXE}"
  File "${FILES}/libmp3lame-0.dll"
  !if /FileExists "${FILES}/ZEDovizo.dll"
    File "${FILES}/ZEDovizo.dll"
  !endif
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0

  ; The program never rewrites an autostart entry that exists, even one naming an older
  ; copy's path; so when autostart is on, the installer points it at this copy.
  ClearErrors
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${IfNot} ${Errors}
    WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${EXE}"'
  ${EndIf}
SectionEnd

; ---- uninstall ---------------------------------------------------------------------------
Function un.onInit
  SetShellVarContext current
  StrCpy $RemoveSettings ${BST_UNCHECKED}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    StrCpy $RemoveSettings ${BST_CHECKED}
  ${EndIf}
  StrCpy $RemoveData ${BST_UNCHECKED}
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    StrCpy $RemoveData ${BST_CHECKED}
  ${EndIf}
  Call un.EnsureProgramClosed
  ${If} $0 = 0
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Function un.SettingsPage
  !insertmacro MUI_HEADER_TEXT "Settings and history" "Your recordings are kept."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 44u "The recordings in your recording folder are never removed. Your settings, and the history, logs and crash reports in $APPDATA\Tovik, stay too, so a later install starts as you left it, unless you tick a box below."
  Pop $0
  ${NSD_CreateCheckbox} 0 50u 100% 12u "Remove my settings too"
  Pop $RemoveSettingsBox
  ${NSD_SetState} $RemoveSettingsBox $RemoveSettings
  ${NSD_CreateCheckbox} 0 66u 100% 12u "Remove the history, logs and crash reports too"
  Pop $RemoveDataBox
  ${NSD_SetState} $RemoveDataBox $RemoveData
  nsDialogs::Show
FunctionEnd

Function un.SettingsPageLeave
  ${NSD_GetState} $RemoveSettingsBox $RemoveSettings
  ${NSD_GetState} $RemoveDataBox $RemoveData
FunctionEnd

; The program's own files in its data folder, by name: a recording folder chosen inside it
; keeps its recordings, and a file the user put there stays.
Function un.RemoveData
  StrCpy $1 "$APPDATA\Tovik"
  Delete "$1\record.xml"
  Delete "$1\record*.tmp"
  Delete "$1\record.xml.unsaved"
  Delete "$1\record-unreadable-*.xml"
  Delete "$1\record.journal"
  Delete "$1\record.journal.kept"
  Delete "$1\record.folders"
  Delete "$1\record.lock"
  Delete "$1\tovik*.log"
  Delete "$1\tovik-crash-*.dmp"
  Delete "$1\crash.pending"
  RMDir "$1"
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.EnsureProgramClosed
  ${If} $0 = 0
    Abort "${PRODUCT} is still running; nothing was removed."
  ${EndIf}

  ; Only the files this installer put there: the folder may hold the user's own.
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\libmp3lame-0.dll"
  Delete "$INSTDIR\ZEDovizo.dll"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  Delete "${SHORTCUT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $RemoveSettings = ${BST_CHECKED}
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "${PUBLISHER_KEY}"
  ${Else}
    DetailPrint "Kept: your settings (HKCU\${SETTINGS_KEY})"
  ${EndIf}
  ${If} $RemoveData = ${BST_CHECKED}
    Call un.RemoveData
  ${Else}
    DetailPrint "Kept: the history, logs and crash reports in $APPDATA\Tovik"
  ${EndIf}
  DetailPrint "Kept: your recordings, in your recording folder"
  ; Last: an uninstall that stops midway stays in the list, to be run again.
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd
