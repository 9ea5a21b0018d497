/*
 * Turns the checks on project names, stitch settings and clock offsets into the sentences shown to
 * the user, keeping no state between calls.
 */
#include "windowrules.h"

#include "projectname.h"
#include "sensormatch.h"
#include "stitchsettings.h"

QString WindowRules::projectNameRule()
{
    return QStringLiteral("No / \\ < > : \" | ? * or control characters, and no dot or blank at the end.");
}

QString WindowRules::projectNameProblem(const QString& name)
{
    return isSafeProjectName(name) ? QString() : QStringLiteral("This name cannot be used. ") + projectNameRule();
}

QString WindowRules::cameraAngleWarning(const QVariantMap& settings)
{
    // The leading :: picks the free function; without it the call would find this member again and
    // recurse without end.
    return ::cameraAngleWarning(settings);
}

QString WindowRules::cameraAnglesText(const QVariantMap& settings)
{
    QString warning = cameraAngleWarning(settings);
    if (!warning.isEmpty())
        return warning;
    return settings.value(QStringLiteral("OverwriteAngles")).toString() == QLatin1String("1")
               ? QStringLiteral("Overwrite camera angles in template.")
               : QStringLiteral("Use camera angles from template.");
}

QString WindowRules::clockOffsetProblem(const QString& offset)
{
    qint64 seconds = 0;
    // A blank offset is accepted before parsing, and the parsed seconds are dropped, as only
    // success matters here.
    if (offset.trimmed().isEmpty() || parseClockOffset(offset, &seconds))
        return {};
    return QStringLiteral("The camera clock offset is a whole number of seconds, the cameras behind the controller "
                          "(negative: ahead), or empty to find it.");
}
