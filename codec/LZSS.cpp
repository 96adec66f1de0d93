// LZSS.cpp -- where each thread's working state lives, and the codec's error.

#include "LZSSState.h"

#include <memory>

namespace lzss {

// One State per thread, so that calls on different threads never meet and
// each thread's calls reuse one set of tables.  Made on the thread's first
// call, not before: a thread that never packs or unpacks costs nothing,
// and its 2.9 MB go on the heap, not into every thread's thread-local
// storage.  `new State`, not `new State()`: the latter would zero every
// table, and a thread that only unpacks would touch all of them.  Compress
// and Decompress ask for it once each, so the cost of reaching
// thread-local storage (a call into the emulation on MinGW, a test
// elsewhere) is paid once per call, never inside the work.
State& ThreadState()
{
    thread_local std::unique_ptr<State> state;   // freed when the thread ends
    if (!state)
        state.reset(new State);
    return *state;
}

DamagedBlock::DamagedBlock()
    : std::runtime_error("lzss: packed block ends before its uncompressed size is reached")
{
}

} // namespace lzss
