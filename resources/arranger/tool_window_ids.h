// Resource ids of the shell's small tool windows: the mouse-mode window,
// the timed notice and the transport bar's display menus.

// Dialog templates
#define IDD_TIMED_NOTICE 362
#define IDD_MOUSE_MODES 363

// Menus
#define IDM_TRANSPORT_TEMPO 454
#define IDM_TRANSPORT_GRID 486

// Controls of the mouse-mode window (their tool tips are strings of the same ids)
#define IDC_MM_STANDARD 482
#define IDC_MM_HELP 483
#define IDC_MM_CUT 484
#define IDC_MM_UNUSED4 485
#define IDC_MM_PREVIEW 486
#define IDC_MM_SCRUB 487
#define IDC_MM_UNUSED7 488
#define IDC_MM_UNUSED8 489
#define IDC_MM_UNUSED9 490
#define IDC_MM_DELETE 491

// Commands of the display menus
#define ID_TEMPO_60 33435
#define ID_TEMPO_70 33436
#define ID_TEMPO_80 33437
#define ID_TEMPO_90 33438
#define ID_TEMPO_100 33439
#define ID_TEMPO_110 33440
#define ID_TEMPO_120 33441
#define ID_TEMPO_130 33442
#define ID_TEMPO_140 33443
#define ID_TEMPO_150 33444
#define ID_TEMPO_160 33445
#define ID_TEMPO_170 33446
#define ID_TEMPO_180 33447
#define ID_TEMPO_190 33448
#define ID_TEMPO_200 33449
#define ID_TEMPO_OTHER 33450
#define ID_GRID_BAR 33451
#define ID_GRID_HALF 33452
#define ID_GRID_QUARTER 33453
#define ID_GRID_QUARTER_TRIPLET 33454
#define ID_GRID_EIGHTH 33455
#define ID_GRID_EIGHTH_TRIPLET 33456
#define ID_GRID_SIXTEENTH 33457
#define ID_GRID_SMPTE 33458
#define ID_GRID_NONE 33459

// The plug-in properties window: its template, the presets and the page buttons
#define IDD_FILTER_PROPERTIES 282
#define IDC_FILTER_PRESETS 471
#define IDC_FILTER_BACK 506
#define IDC_FILTER_NEXT 114
