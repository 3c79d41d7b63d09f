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
