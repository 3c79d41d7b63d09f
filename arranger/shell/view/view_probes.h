#pragma once

// What the arrangement view showed last, kept for the tests: nothing in the
// program reads them.

// The cursor the view set last (see view_cursor.h), 0 when it left the
// arrow.
extern int LastViewCursor;
// The menu resource of the last context menu the view showed.
extern int LastViewMenu;
