#pragma once

#include <QObject>
#include <QString>

// How a job's report stands, decided where the work is done and carried beside its text, so that no reader (the
// window's colours, the command line's exit status, the thinning of reports) has to read it out of a sentence.
class JobOutcome {
    Q_GADGET
public:
    enum Kind {
        Running, // the job goes on
        Done,    // everything asked was done
        Warned,  // everything asked was done, with something to see (an amber bar): the card's other files, an
                 // unusable template
        Partial, // the job ended, but something was not done (an amber bar)
        Failed,  // the job ended in an error
        Refused, // the job never started: an input was refused before anything was written
    };
    Q_ENUM(Kind)
};
using Outcome = JobOutcome::Kind;

// "running", "done", "warned", "partial", "failed" or "refused": the names the window and the command line's JSON use.
QString outcomeName(Outcome outcome);
// The outcome of its name; Failed for a name that is none of them.
Outcome outcomeFromName(const QString& name);
// The worse of two outcomes of one job (a later report never makes an earlier failure good).
Outcome worseOutcome(Outcome a, Outcome b);
// An outcome that tells of something not done (Warned is done).
inline bool isShortfall(Outcome outcome)
{
    return outcome == Outcome::Partial || outcome == Outcome::Failed || outcome == Outcome::Refused;
}
