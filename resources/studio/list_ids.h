// Resource ids of the studio's lists and their description dialogs.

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
