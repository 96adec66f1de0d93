// Bytes.h -- the program's byte buffer, on its own so that a layer that
// only moves bytes (the file layer) need not take in the codec for it.

#ifndef TAVOLSK_BYTES_H
#define TAVOLSK_BYTES_H

#include <cstdint>
#include <vector>

// Every buffer of the program: a byte array that carries its own length.
using massiv = std::vector<std::uint8_t>;

#endif
