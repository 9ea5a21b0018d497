/*
 * Maps outcomes to names and back, and ranks them by enum order; the lookup by name goes through
 * outcomeName, so each spelling stands in one place.
 */
#include "outcome.h"

#include <algorithm>

QString outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Running:
        return QStringLiteral("running");
    case Outcome::Done:
        return QStringLiteral("done");
    case Outcome::Warned:
        return QStringLiteral("warned");
    case Outcome::Partial:
        return QStringLiteral("partial");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::Refused:
        return QStringLiteral("refused");
    }
    // Only a value outside the enum gets here.
    return QStringLiteral("failed");
}

Outcome outcomeFromName(const QString& name)
{
    // An enumerator left out of this list would come back from its name as Failed.
    for (const Outcome outcome :
         {Outcome::Running, Outcome::Done, Outcome::Warned, Outcome::Partial, Outcome::Failed, Outcome::Refused}) {
        if (outcomeName(outcome) == name)
            return outcome;
    }
    return Outcome::Failed;
}

Outcome worseOutcome(Outcome a, Outcome b)
{
    // Running < Done < Warned < Partial < Failed < Refused, as the enum lists them.
    return std::max(a, b);
}
