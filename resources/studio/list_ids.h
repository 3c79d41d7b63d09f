// Resource ids of the studio's lists and their description dialogs.

// The lists' type icons
#define IDB_LIST_VIDEO 666
#define IDB_LIST_WAVE 667
#define IDB_LIST_MIDI 668
#define IDB_LIST_DEFAULT 669
#define IDB_LIST_SETUP 670
#define IDB_LIST_MEDIA 18024
#define IDB_LIST_CD 18025
#define IDB_LIST_PLAYLIST 18027

// Dialogs
#define IDD_SONG_INFO 698
#define IDD_LIST_INFO 1553

// Controls of the description dialogs
#define IDC_SONG_TITLE 1859
#define IDC_SONG_ARTIST 1860
#define IDC_SONG_ALBUM 1861
#define IDC_SONG_YEAR 1862
#define IDC_SONG_COMMENT 1863
#define IDC_SONG_FILE 1867
#define IDC_SONG_GENRE 1870
#define IDC_REPLACE_ARTIST 1873
#define IDC_REPLACE_ALBUM 1874
#define IDC_REPLACE_YEAR 1875
#define IDC_REPLACE_COMMENT 1876
#define IDC_REPLACE_GENRE 1877
