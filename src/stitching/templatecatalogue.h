#pragma once

#include <QString>
#include <QVariantList>

// The ".kava" templates of the templates folder, newest-looking name first.
QVariantList listTemplates();
// The first picture of the templates folder, or empty.
QString findTemplateJpg();
