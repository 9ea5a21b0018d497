/*
 * Declares the program's name and version, which main hands to the command line.
 */
#pragma once

#include <QString>

extern const QString app_name;
extern const QString app_version;
