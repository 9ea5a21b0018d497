#include "app.h"
#include "appidentity.h"
#include "cli.h"

// No arguments: the window. Any argument: the command line, which needs no display.
int main(int argc, char** argv)
{
    if (argc > 1)
        return runCommandLine(argc, argv, app_name, app_version);
    return runApplication(argc, argv);
}
