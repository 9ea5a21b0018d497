#include "windowtypes.h"

#include "controllerjobs.h"
#include "copysummarystate.h"
#include "profilechart.h"
#include "windowrules.h"

#include <QtQml>

#include <mutex>

void registerWindowTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerProfileChart();
        qmlRegisterSingletonType<WindowRules>("Marovex.Window", 1, 0, "WindowRules",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new WindowRules; });
        qmlRegisterUncreatableMetaObject(JobOutcome::staticMetaObject, "Marovex.Window", 1, 0, "JobOutcome",
                                         QStringLiteral("an outcome is a value"));
        qmlRegisterType<DataJob>("Marovex.Window", 1, 0, "DataJob");
        qmlRegisterType<SettingsJob>("Marovex.Window", 1, 0, "SettingsJob");
        qmlRegisterType<SensorMatchJob>("Marovex.Window", 1, 0, "SensorMatchJob");
        qmlRegisterType<CopySummaryState>("Marovex.Window", 1, 0, "CopySummaryState");
    });
}
