/*
 * Fills two lists for the user to choose from, the controller's ports and the stitching templates.
 * Each refresh asks for the items, turns them into rows of key, label and detail, and replaces the
 * whole list. For ports the detail is the serial number, which the automatic choice searches once
 * the new rows are in place.
 */
#include "controllerports.h"

#include <QMetaObject>

void ControllerPorts::refresh()
{
    QVector<Entry> ports;
    for (const QVariant& device : ask("getDevices")) {
        const QString name = field(device, "name");
        const QString serial = field(device, "serial");
        ports.append({name, portLabel(name, serial, field(device, "manufacturer")), serial});
    }
    setEntries(ports);
    int best = firstWithSerial(QStringLiteral("MAROVEX"));
    // Tried only when no row holds the first text, so a match for that in row 2 beats a match for
    // this in row 0.
    if (best < 0)
        best = firstWithSerial(QStringLiteral("FTDI"));
    if (best != automatic) {
        automatic = best;
        emit automaticIndexChanged();
    }
}

int ControllerPorts::firstWithSerial(const QString& text) const
{
    for (int i = 0; i < count(); ++i) {
        if (entries().at(i).detail.contains(text))
            return i;
    }
    return -1;
}

QString ControllerPorts::usePort(int index)
{
    if (index < 0 || index >= count())
        return QString();
    QString name = keyAt(index);
    // Recording is best effort: if it fails there is a warning, and the name is still returned.
    if (controller() && !QMetaObject::invokeMethod(controller(), "setPort", Q_ARG(QVariant, name)))
        qWarning("The controller cannot record the port");
    return name;
}

QString ControllerPorts::portLabel(const QString& name, const QString& serial, const QString& manufacturer)
{
    if (serial.isEmpty() && manufacturer.isEmpty())
        return name;
    if (manufacturer.isEmpty())
        return serial;
    // Serial A1 and maker X give "A1 (X)"; without a serial the port's name stands in front.
    return (serial.isEmpty() ? name : serial) + QStringLiteral(" (") + manufacturer + QLatin1Char(')');
}

void TemplateList::refresh()
{
    QVector<Entry> templates;
    for (const QVariant& entry : ask("getTemplates")) {
        const QString path = field(entry, "key");
        templates.append({path, field(entry, "value"), QString()});
    }
    setEntries(templates);
}

void TemplateList::addFile(const QString& path)
{
    insertEntry(0, {path, path, QString()});
}
