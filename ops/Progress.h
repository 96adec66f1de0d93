// Progress.h -- how a long operation reports its steps and learns that it
// is to stop.
//
// The block window runs operations off its own thread and shows their
// steps in a bar with a cancel button; the command line runs them to their
// end and shows nothing (NoProgress).  An operation asks Cancelled()
// between two steps, never inside one, so that every file it writes is
// either left as it was or written whole.

#ifndef TAVOLSK_OPS_PROGRESS_H
#define TAVOLSK_OPS_PROGRESS_H

namespace ops {

class Progress {
public:
    virtual ~Progress() = default;
    // Called on the operation's own thread; may be called from any thread.
    virtual bool Cancelled() const = 0;
    // `done` of `total` steps are over (total 0: not known yet).
    virtual void Step(int done, int total) = 0;
};

// For a caller with nothing to show and no way to cancel.
class NoProgress : public Progress {
public:
    bool Cancelled() const override { return false; }
    void Step(int, int) override {}
};

// Steps passed on, a cancel not: for work that must run to its end once
// begun (reading the table again after a write, so that it shows the image
// as it now is).
class UncancelledProgress : public Progress {
public:
    explicit UncancelledProgress(Progress& progress) : progress(progress) {}
    bool Cancelled() const override { return false; }
    void Step(int done, int total) override { progress.Step(done, total); }

private:
    Progress& progress;
};

} // namespace ops

#endif
