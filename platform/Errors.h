// Errors.h -- the errors the platform layer raises.
//
// The window's handlers do not catch them: they travel up to the
// application's error report (ErrorReport.h), which shows their text.  Each
// kind has a class of its own so that callers and tests can tell them
// apart; the text, in Russian, is all the user sees.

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
