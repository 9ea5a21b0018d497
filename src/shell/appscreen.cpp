/*
 * Keeps the program's executable and directory paths for the environment log and sets the scale
 * factor to 1.
 */
#include "appscreen.h"

#include "paths.h"

AppScreen::AppScreen(double settingsScaleFactor) : settingsScaleFactor(settingsScaleFactor)
{
}

double AppScreen::init(int argc, char** argv)
{
    if (argc > 0 && argv && argv[0])
        appExecutable = QString::fromUtf8(argv[0]);
    appDirectory = getAppPath();
    scaleFactor = 1.0;
    return scaleFactor;
}
