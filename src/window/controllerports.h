#pragma once

#include "entrylist.h"

// The serial ports a controller may be on, by serial number and maker, and the one chosen for the user: the first
// whose serial number says it is a Marovex controller, else the first FTDI adapter.
class ControllerPorts : public EntryList {
    Q_OBJECT
    // The row chosen for the user at the last refresh, -1 for none.
    Q_PROPERTY(int automaticIndex READ automaticIndex NOTIFY automaticIndexChanged)
public:
    using EntryList::EntryList;

    int automaticIndex() const { return automatic; }
    // Lists the ports again and chooses one.
    Q_INVOKABLE void refresh();
    // The port's name at a row, recorded with the controller as the port a job uses (the one exit switches off);
    // empty, and nothing recorded, for no row.
    Q_INVOKABLE QString usePort(int index);

    // A port by its serial number and maker; one that tells neither, by its name alone.
    static QString portLabel(const QString& name, const QString& serial, const QString& manufacturer);

signals:
    void automaticIndexChanged();

private:
    int firstWithSerial(const QString& text) const;
    int automatic = -1;
};

// The stitching templates: the catalogue's, with the files chosen by hand in front.
class TemplateList : public EntryList {
    Q_OBJECT
public:
    using EntryList::EntryList;

    // The catalogue listed again; the files chosen by hand are dropped.
    Q_INVOKABLE void refresh();
    // A template file chosen by hand goes first.
    Q_INVOKABLE void addFile(const QString& path);
};
