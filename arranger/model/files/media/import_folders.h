#pragma once

// The folders the loaders and the file search work with, beside the ones of
// the program settings (HDDirectory, VipDirectory, ImportDirectory1/2), and
// the title of the file being loaded.

#include "arranger/model/core/program_settings.h"

extern char ImportDirectory3[kSettingsPathChars];
extern char ExportDirectory[kSettingsPathChars];
extern char AlternateImportDirectory[kSettingsPathChars];
extern char AltHDDirectory[kSettingsPathChars];
extern char InternetDirectory[kSettingsPathChars];
// The name (without folder) of the file being loaded or searched for.
extern char CurrentFileName[kSettingsPathChars];

// The table of five folders indexed by the loaders: ImportDirectory1,
// ImportDirectory2, ImportDirectory3, ExportDirectory,
// AlternateImportDirectory.
char* ImportFolder(int index);

// A folder of the settings or of a stored file as a folder of this system:
// its drive letter through the drive table, '\' as '/'. False (out empty)
// for a letter the table lacks.
bool SystemFolderOf(const char* stored, char* out, int outSize);
// Gives a folder setting its system form in place; a letter the table lacks
// gives the fallback, after a message naming both.
void TranslateFolderSetting(char* setting, const char* fallback);
// True for a name that holds a drive letter with its colon or a backslash,
// which no file or folder of this system is made with.
bool HoldsStoredPathForm(const char* path);
