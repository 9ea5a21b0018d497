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

// A card message with the card number for %1 and a path for %2, filled in one pass so
// that a "%" in the path stays text.
inline QString cardText(const char* format, int cardNumber, const QString& path)
{
    return QString::fromLatin1(format).arg(QString::number(cardNumber), path);
}
