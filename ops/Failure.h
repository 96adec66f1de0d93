// Failure.h -- why an operation did not do what it was asked.
//
// Every operation of this layer reports a failure the same way: the
// user's words, naming the file and the reason, and one stable word for
// scripts (tavolsk-cli --json prints it as "reason").  The front ends show
// the words as they are; none of them words a failure of its own.

#ifndef TAVOLSK_OPS_FAILURE_H
#define TAVOLSK_OPS_FAILURE_H

#include <string>

namespace ops {

struct Failure {
    const char* reason = nullptr;   // "file", "no_pointer_table", "image_too_large", "same_file", ...; null: none
    std::string message;            // one line, in Russian

    explicit operator bool() const { return reason != nullptr; }
};

} // namespace ops

#endif
