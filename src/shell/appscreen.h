#pragma once

#include <QString>

// Display set-up written to the environment log. The screen is not measured:
// apart from the two scale factors and the two paths every metric stays 0.
struct AppScreen {
    AppScreen() = default;
    explicit AppScreen(double settingsScaleFactor);

    double init(int argc, char** argv);

    double scaleFactor = 1.0;
    double settingsScaleFactor = 0.0;
    double calculatedScaleFactor = 0.0;
    int sizeHeight = 0;
    double physicalSizeHeight = 0.0;
    double physicalDpi = 0.0;
    double logicalDpi = 0.0;
    int geometryHeight = 0;
    int availableSizeHeight = 0;
    int availableGeometryHeight = 0;
    int availableVirtualGeometryHeight = 0;
    int availableVirtualSizeHeight = 0;
    int virtualGeometryHeight = 0;
    int virtualSizeHeight = 0;
    QString appDirectory;
    QString appExecutable;
};
