#include "windowrules.h"

#include "projectname.h"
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
