#include "windowtypes.h"

#include "profilechart.h"

#include <mutex>

void registerWindowTypes()
{
    static std::once_flag once;
    std::call_once(once, [] { registerProfileChart(); });
}
