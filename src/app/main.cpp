#include "app.h"
#include "appidentity.h"
#include "cli.h"

// A command or the command line's own options: the command line, which needs no display. Anything else,
// toolkit options included, goes to the window's application object.
int main(int argc, char** argv)
{
    if (isCommandLine(argc, argv))
        return runCommandLine(argc, argv, app_name, app_version);
    return runApplication(argc, argv);
}
