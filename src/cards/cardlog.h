#pragma once

#include <QDebug>
#include <QString>

// Card messages are whole sentences: logged as they read, without the debug stream's quotes.
inline void logCardInfo(const QString& text)
{
    qInfo().noquote() << text;
}

inline void logCardWarning(const QString& text)
{
    qWarning().noquote() << text;
}
