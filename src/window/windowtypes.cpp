/*
 * Binds the C++ classes behind the window to their QML names in a single pass, which has to run
 * before a scene that imports them is loaded.
 */
#include "windowtypes.h"

#include "cardjobs.h"
#include "cardsources.h"
#include "controllerclock.h"
#include "controllerjobs.h"
#include "controllerports.h"
#include "copysummarystate.h"
#include "erasequestions.h"
#include "profilechart.h"
#include "windowrules.h"

#include <QtQml>

#include <mutex>

void registerWindowTypes()
{
    static std::once_flag once;
    // A second call returns without registering again, and a call from another thread waits until
    // the first has finished.
    std::call_once(once, [] {
        registerProfileChart();
        qmlRegisterType<CardSources>("Marovex.Window", 1, 0, "CardSources");
        qmlRegisterType<ControllerPorts>("Marovex.Window", 1, 0, "ControllerPorts");
        qmlRegisterType<TemplateList>("Marovex.Window", 1, 0, "TemplateList");
        // The provider runs once per engine, when QML first uses the singleton, and the engine
        // then owns and deletes the object.
        qmlRegisterSingletonType<WindowRules>("Marovex.Window", 1, 0, "WindowRules",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new WindowRules; });
        // Gives QML the names in the meta-object without a type to instantiate; the text is the
        // error a scene gets if it tries.
        qmlRegisterUncreatableMetaObject(JobOutcome::staticMetaObject, "Marovex.Window", 1, 0, "JobOutcome",
                                         QStringLiteral("an outcome is a value"));
        qmlRegisterType<DataJob>("Marovex.Window", 1, 0, "DataJob");
        qmlRegisterType<SettingsJob>("Marovex.Window", 1, 0, "SettingsJob");
        qmlRegisterType<SensorMatchJob>("Marovex.Window", 1, 0, "SensorMatchJob");
        qmlRegisterType<CopySummaryState>("Marovex.Window", 1, 0, "CopySummaryState");
        qmlRegisterType<CardsJob>("Marovex.Window", 1, 0, "CardsJob");
        // QML can name this type and use its properties, but cannot create one itself.
        qmlRegisterUncreatableType<CardJob>("Marovex.Window", 1, 0, "CardJob", QStringLiteral("a card of CardsJob"));
        qmlRegisterType<StitchJob>("Marovex.Window", 1, 0, "StitchJob");
        qmlRegisterType<ExitRule>("Marovex.Window", 1, 0, "ExitRule");
        qmlRegisterType<ControllerClock>("Marovex.Window", 1, 0, "ControllerClock");
        qmlRegisterType<EraseCardsQuestion>("Marovex.Window", 1, 0, "EraseCardsQuestion");
        qmlRegisterType<EraseMemoryQuestion>("Marovex.Window", 1, 0, "EraseMemoryQuestion");
    });
}
