// Resource and control identifiers of the program.
#pragma once

#ifndef IDC_STATIC
// Defined only when no header before this one has done so, which avoids a redefinition; -1 is the
// usual Win32 id for a label that needs no id of its own.
#define IDC_STATIC (-1)
#endif

#define IDD_ABOUTBOX            100
#define IDS_ABOUTBOX            101
#define IDD_MAIN                102
#define IDP_SOCKETS_INIT_FAILED 103
#define IDR_MAINFRAME           128
#define IDD_OPTIONS             142
#define IDD_GENERAL_SETTINGS    143
#define IDD_RECORDING_SETTINGS  144
#define IDD_ADVANCE_SETTINGS    145
#define IDR_TRAYMENU            146
// At 140, below the option dialogs' 142 to 145; no two ids in this block of resources and strings
// share a value.
#define IDD_HISTORY             140

#define IDC_HIDE                1000
#define IDC_RECORD              1001
#define IDC_PAUSE               1002
#define IDC_MICICON             1003
#define IDC_SPKICON             1004
#define IDC_MICLEVEL            1005
#define IDC_SPKLEVEL            1006
#define IDC_ADLABEL             1008
#define IDC_STATUS              1009
#define IDC_UNUSED              1010
#define IDC_HISTORY             1011
#define IDC_OPTIONS             1012
#define IDC_HELPBTN             1013
#define IDC_DURATION            1014
// 1027 is also IDC_OPT_BROWSE and IDC_HIS_SPEAKER. A control id only has to be unique within its
// own dialog, so a handler of 1027 must know which window sent it.
#define IDC_TOPMOST             1027

// The options dialog and its pages (the pages' ids may repeat the main window's).
#define IDC_OPT_TABS            1020
#define IDC_OPT_AUTOSTART       1021
#define IDC_OPT_HIDDEN          1022
#define IDC_OPT_BROWSE          1027
#define IDC_OPT_NOTIFYCOV       1029
#define IDC_OPT_NOTIFYFINISH    1030
#define IDC_OPT_AUTOREC         1032
#define IDC_OPT_MANUALREC       1033
#define IDC_OPT_BOTHSIDES       1034
#define IDC_OPT_MYSIDE          1035
#define IDC_OPT_OPEN            1036
#define IDC_OPT_FOLDER          1037
// The three channel modes are kept consecutive, 1042 to 1044, so the group can be given as one
// first-to-last range.
#define IDC_OPT_MONO            1042
#define IDC_OPT_STEREO          1043
#define IDC_OPT_JOINTSTEREO     1044
// The bitrates run from 1045 to 1050 without a gap. Win32 calls that take a range, such as
// CheckRadioButton, span every id from the first to the last.
#define IDC_OPT_BITRATE32       1045
#define IDC_OPT_BITRATE64       1046
#define IDC_OPT_BITRATE96       1047
#define IDC_OPT_BITRATE128      1048
#define IDC_OPT_BITRATE192      1049
#define IDC_OPT_BITRATE256      1050
// The four sample rates run from 1051 to 1054, again as one unbroken range.
#define IDC_OPT_RATE16000       1051
#define IDC_OPT_RATE32000       1052
#define IDC_OPT_RATE44100       1053
#define IDC_OPT_RATE48000       1054
#define IDC_OPT_REMOTESIDE      1055
#define IDC_OPT_NOTIFYHISTORY   1058
#define IDC_OPT_STARTHIDE       1062
#define IDC_OPT_CAPSKYPE        1081
#define IDC_OPT_CAPDEVICES      1082
#define IDC_OPT_MIC             1084
#define IDC_OPT_SPK             1085
#define IDC_OPT_OTHERCALLS      1086
#define IDC_OPT_PROGRAMS        1087
#define IDC_OPT_DELETEOLD       1088
#define IDC_OPT_KEEPDAYS        1089
#define IDC_OPT_KEEPDAYS_SPIN   1090
#define IDC_OPT_FORMAT_MP3      1091
#define IDC_OPT_FORMAT_OPUS     1092
// The Opus bitrates run from 1093 to 1096, right after the format choices 1091 and 1092.
#define IDC_OPT_OPUS24          1093
#define IDC_OPT_OPUS32          1094
#define IDC_OPT_OPUS48          1095
#define IDC_OPT_OPUS64          1096
#define IDC_OPT_UPDATECHECK     1097
#define IDC_STICK               1078
#define IDC_ADSTRIP             1080
#define IDC_CLOSEAD             1083

// The history window (dialog 140).
#define IDC_HIS_CLOSE           1000
#define IDC_HIS_TREE            1015
#define IDC_HIS_PLAY            1023
#define IDC_HIS_STOP            1024
#define IDC_HIS_POSITION        1025
#define IDC_HIS_VOLUME          1026
#define IDC_HIS_SPEAKER         1027
#define IDC_HIS_PLAYER          1028
// These menu commands sit at 32790 and above, far from the history window's controls at 1000 to
// 1029. A context-menu WM_COMMAND therefore cannot be taken for one of its buttons.
#define ID_HIS_PLAYSTOP         32790
#define ID_HIS_CALL             32791
#define ID_HIS_SENDIM           32792
#define ID_HIS_OPEN             32793
#define ID_HIS_DELETE           32794
#define IDC_HIS_SEARCH          1029
#define ID_HIS_NOTE             32795
#define ID_HIS_SAVECOPY         32796
// The note box of a recording.
#define IDD_HISTORY_NOTE        147
#define IDC_NOTE_TEXT           1100
// "Convert to Opus..." of the history window, and its progress box.
#define ID_HIS_CONVERT          32871
#define ID_HIS_CONVERT_DAY      32872
// The progress box's controls are this number plus 1000: 171 gives 1171 and 1172.
#define IDD_HISTORY_CONVERT     171
#define IDC_CONVERT_TEXT        1171
#define IDC_CONVERT_PROGRESS    1172

// The low four bits of 16 are clear. WM_SYSCOMMAND handlers compare wParam & 0xFFF0, so an id used
// in the system menu must keep them clear.
#define IDM_ABOUTBOX            16
// The tray commands run from 32772 to 32781 with no gap.
#define ID_TRAY_EXIT            32772
#define ID_APP_ABOUT_HIDDEN     32773
#define ID_TRAY_AUTOREC         32774
#define ID_TRAY_BOTHSIDES       32775
#define ID_TRAY_REMOTESIDE      32776
#define ID_TRAY_MYSIDE          32777
#define ID_TRAY_STICK           32778
#define ID_TRAY_ABOUT           32779
// "Save a diagnostics report..." in the tray menu and the Help button's menu.
#define ID_TRAY_REPORT          32780
#define IDR_HELPMENU            148
#define ID_HELP_PAGE            32781
