// Form1Handlers.h -- what each user action of the window does.
//
// The one place that decides it: both windows connect their controls to
// these handlers and let them read and set the controls through
// FormControls, so the Qt window and the Win32 window behave alike to the
// letter.  Each handler is one user action and runs inside the window's
// error report: whatever it throws (a file error, a conversion error, a
// lack of memory) ends the action where it happened, is shown in an error
// box, and the window goes on as it was.

#ifndef TAVOLSK_FORM1_HANDLERS_H
#define TAVOLSK_FORM1_HANDLERS_H

#include "FormControls.h"

#include <string>

namespace form {

class Form1Handlers {
public:
    explicit Form1Handlers(FormControls& controls) : controls(controls) {}

    void OpenBClick();     // pick the input with OpenDlg
    void SaveBClick();     // pick the output with SaveDlg
    void PackClick();      // pack mode
    void UnpackClick();    // unpack mode
    void Edit1Change();    // every change of the block number
    void Button1Click();   // the action button

    // The two operations, as Button1Click runs them.
    // Unpacks block Edit1 of image OpenP into file SaveP; shows the
    // block's start and last byte's address in Edit2 and Edit3.
    void DUnpack();
    // Packs file OpenP into a block in file SaveP; shows the ratio.
    void DPack();

    // The file name OpenDlg last returned (empty before it first has).
    const std::string& OpenDlgFileName() const { return openDlgFileName; }

private:
    template <class Action>
    void Reported(Action&& action);
    std::int32_t BlockNumber() const;
    void RunDUnpack();
    void RunDPack();
    DialogStart SaveDlgStart() const;

    FormControls& controls;         // the window the handlers act on
    std::string openDlgFileName;    // the file name OpenDlg last returned
};

} // namespace form

#endif
