// Errors.h -- the errors that conversions and the file layer raise.
//
// The window's handlers let them travel to the window's error report
// (form/Form1Handlers.h), which shows their text in an error box; the
// command line catches them and prints the text.  Each kind has a class of
// its own so that callers and tests can tell them apart; the text, in
// Russian, is all the user sees.

#ifndef TAVOLSK_ERRORS_H
#define TAVOLSK_ERRORS_H

#include <stdexcept>
#include <string>

// Text that is not a whole number.
class EConvertError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Any file error; the text names the file and the system's reason.
class EFileError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
class EFOpenError : public EFileError {     // a file to read cannot be opened
    using EFileError::EFileError;
};
class EReadError : public EFileError {      // reading failed or the file is too short
    using EFileError::EFileError;
};
class EFCreateError : public EFileError {   // an output file cannot be created
    using EFileError::EFileError;
};
class EWriteError : public EFileError {     // writing an output file failed part-way
    using EFileError::EFileError;
};

#endif
