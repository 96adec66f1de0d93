// LZSS.cpp -- where the codec's working states live between calls, and the
// codec's error.
//
// Every call needs a State of its own for as long as it runs, and a State
// is large (1.4 MB, and as much again once it has made a smallest block),
// so States are made once and reused.  An idle State waits on a shelf of a
// few slots, each an atomic pointer: a call takes the first State it finds
// there (an exchange with null, so no two calls can take the same one) or
// makes a new one when none is idle, and hands it back into the first
// empty slot when it ends, or frees it when every slot is full.  So calls
// on different threads never share a State, no call waits for another,
// and the States kept number at most the calls that ever ran at once.
//
// Why not one State per thread, in a thread_local: a thread_local that
// must be destroyed when its thread ends is not safe with MinGW.  Its
// thread-local storage is emulated, and the emulation may free a thread's
// storage before the destructors of that thread's thread_locals run; they
// then read freed memory.  The block window's worker threads faulted on it
// under Wine.  The shelf needs no destructor at a thread's end.

#include "LZSSState.h"

#include <atomic>

namespace lzss {
namespace {

constexpr int ShelfSlots = 16;   // more calls at once than this: the extra States are freed

std::atomic<State*> Shelf[ShelfSlots];   // idle States; null for an empty slot

// Frees the idle States when the program ends, so that the memory checkers
// see every State handed back.  A call still running then keeps its own
// State and frees it or shelves it as it ends; nothing else reads the shelf.
struct ShelfSweeper {
    ~ShelfSweeper()
    {
        for (std::atomic<State*>& slot : Shelf)
            delete slot.exchange(nullptr, std::memory_order_acquire);
    }
} sweeper;

} // namespace

// `new State`, not `new State()`: the latter would zero every table, and a
// call that only unpacks would touch all of them.
StateLease::StateLease()
{
    for (std::atomic<State*>& slot : Shelf) {
        if (slot.load(std::memory_order_relaxed) == nullptr)
            continue;
        if (State* idle = slot.exchange(nullptr, std::memory_order_acquire)) {
            state = idle;
            return;
        }
    }
    state = new State;
}

StateLease::~StateLease()
{
    for (std::atomic<State*>& slot : Shelf) {
        State* empty = nullptr;
        if (slot.compare_exchange_strong(empty, state, std::memory_order_release, std::memory_order_relaxed))
            return;
    }
    delete state;
}

DamagedBlock::DamagedBlock()
    : std::runtime_error("lzss: packed block ends before its uncompressed size is reached")
{
}

} // namespace lzss
