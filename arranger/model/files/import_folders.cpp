/*
 * Holds the global folder buffers, empty at start, and maps an index to one of them; an index
 * outside 1 to 4 yields ImportDirectory1, so the result is never null.
 */
#include "arranger/model/files/import_folders.h"

char ImportDirectory3[kSettingsPathChars];
char ExportDirectory[kSettingsPathChars];
char AlternateImportDirectory[kSettingsPathChars];
char AltHDDirectory[kSettingsPathChars];
char InternetDirectory[kSettingsPathChars];
char CurrentFileName[kSettingsPathChars];

char* ImportFolder(int index) {
    switch (index) {
    case 1:
        return ImportDirectory2;
    case 2:
        return ImportDirectory3;
    case 3:
        return ExportDirectory;
    case 4:
        return AlternateImportDirectory;
    default:
        return ImportDirectory1;
    }
}
