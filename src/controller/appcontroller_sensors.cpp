#include "appcontroller.h"

#include "sensormatch.h"

// The sensor match reports through the data bar of the Copy Data tab, like the controller's data jobs.

void AppController::matchSensorDataWorker(QString takesDir, QString csvDir, double tolerance, bool force)
{
    MatchOptions options;
    options.tolerance = tolerance;
    options.force = force;
    ::matchSensorData(takesDir, csvDir, options, [this](int from, int to, int value, const QString& text) {
        emit updateDataProgress(from, to, value, text);
    });
}

void AppController::suggestSensorMatchWorker(QString csvDir, QString takesDir)
{
    if (takesOfLoggedDays(takesDir, csvDir))
        emit sensorMatchSuggested(QStringLiteral("Takes found: use Match Sensor Data to tag them."));
}
