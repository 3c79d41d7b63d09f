// Resource ids of the video monitor and the video performance window.

// Dialog templates
#define IDD_VIDEO_MONITOR 218
#define IDD_VIDEO_PERFORMANCE 482

// The monitor's popup menu and its commands
#define IDM_VIDEO_MONITOR 484
#define ID_MONITOR_160 33341
#define ID_MONITOR_320 33342
#define ID_MONITOR_640 33343
#define ID_MONITOR_768 33344
#define ID_MONITOR_SOURCE_SIZE 33345
#define ID_MONITOR_USER_SIZE 33346
#define ID_MONITOR_CLOSE 33347
#define ID_MONITOR_720 33373

// The commands that reach the monitor and the performance window
#define ID_VIDEO_MONITOR 59399
#define ID_PICK_KEY_COLOUR 33260
#define ID_PLACE_SECTION 33261
#define ID_OBJECT_PREVIEW 33321
#define ID_VIDEO_PERFORMANCE 33504

// Controls of the performance window
#define IDC_PERF_EFFECT 550
#define IDC_PERF_FRAME_RATE 551
#define IDC_PERF_MIX 552
#define IDC_PERF_MIX_LABEL 553

// Strings
#define IDS_NO_VIDEO_SELECTED 2063
#define IDS_MONITOR_TOO_LARGE 2075
