// PutBackDialog.h -- the block window's own dialogs on the Win32 API: the
// put-back placement, the folder put-back's confirmation and a question
// with buttons of its own words (a system message box has only OK, Yes,
// No...).
//
// Each is a real dialog (class "#32770", modal, Tab, Enter and Esc as the
// dialog manager does them), laid out at run time from the font's own
// metrics, so no text is cut at any DPI.  Like a message box, the main
// text has the id 0xFFFF, so tools that read message boxes read these too.

#ifndef TAVOLSK_WIN32_PUT_BACK_DIALOG_H
#define TAVOLSK_WIN32_PUT_BACK_DIALOG_H

#include "BlocksControls.h"

#include <windows.h>

#include <optional>

// The ids a program driving the dialogs finds their controls by.
enum BlocksDialogId : int {
    DialogTextId = 0xFFFF,        // the summary or the question
    FirstAnswerId = 1000,         // the question's buttons, in order
    AllEntriesId = 200,           // shared block: every pointer changes
    ThisEntryId = 201,            // shared block: this pointer alone
    FirstAllWayId = 300,          // the ways for every pointer
    FirstThisWayId = 400,         // the ways for this pointer alone
    FileListId = 500,             // the folder put-back's files
    WarningTextId = 600,          // the put-back's warning, above the summary
};

// font: the window's; dpi: the window's.
int AskQuestion(HWND owner, HFONT font, int dpi, const std::string& title, const blocks::Question& question);
std::optional<blocks::PutBackAnswer> AskPutBackWay(HWND owner, HFONT font, int dpi, const blocks::PutBackView& view);
bool ConfirmFolder(HWND owner, HFONT font, int dpi, const blocks::FolderPutBackView& view);

#endif
