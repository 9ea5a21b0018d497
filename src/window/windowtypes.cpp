#include "windowtypes.h"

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
    });
}
