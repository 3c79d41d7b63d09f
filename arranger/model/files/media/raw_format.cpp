/*
 * Splits the remembered word into the dialog's groups and packs the confirmed choice back; a
 * cancel returns before RawFormatWord is assigned.
 */
#include "arranger/model/files/media/raw_format.h"

#include "arranger/model/core/services.h"

int32_t RawFormatWord = 0;

int32_t RunRawFormatDlg() {
    RawFormatChoice choice;
    choice.format = RawFormatWord & kRawFormatMask;
    choice.stereo = (RawFormatWord & kRawStereoBit) != 0 ? 1 : 0;
    choice.ram = (RawFormatWord & kRawRamBit) != 0 ? 1 : 0;
    if (!CurrentServices().RunRawFormatDialog(choice))
        return -1;
    // 16-bit big endian, stereo and RAM pack to 0x8000 | 0x4000 | 1 = 0xC001.
    RawFormatWord = (RawFormatWord & ~0xFFFF) | (choice.format & kRawFormatMask) |
                    (choice.stereo != 0 ? kRawStereoBit : 0) | (choice.ram != 0 ? kRawRamBit : 0);
    return RawFormatWord;
}
