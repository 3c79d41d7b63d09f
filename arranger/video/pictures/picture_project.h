#pragma once

struct ProjektInfo;

// The picture object of a file: one 16-bit track one second long at the
// arrangement's rate (44,100 samples without one) holding the picture block;
// null, with no project left, when the file does not open or import.
ProjektInfo* CreatePictureProject(const char* path, ProjektInfo* arrangement);

// Lets the media loader recognise picture files and make their objects.
void InstallPictureObjects();
