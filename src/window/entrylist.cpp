/*
 * Keeps key and value rows in a vector and serves them to views as a flat list model. Subclasses
 * can fetch rows with ask(), read them with field() and store them with setEntries() or
 * insertEntry(), which also tell the views. Setting a controller only stores it and signals; it
 * loads no rows.
 */
#include "entrylist.h"

#include <QJsonObject>
#include <QMetaObject>

void EntryList::setController(QObject* controller)
{
    if (controller == controllerObject)
        return;
    controllerObject = controller;
    emit controllerChanged();
}

int EntryList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant EntryList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    const Entry& entry = rows.at(index.row());
    switch (role) {
    case KeyRole:
        return entry.key;
    case ValueRole:
    case Qt::DisplayRole:
        return entry.value;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> EntryList::roleNames() const
{
    return {{KeyRole, "key"}, {ValueRole, "value"}};
}

QStringList EntryList::keys() const
{
    QStringList list;
    for (const Entry& entry : rows)
        list.append(entry.key);
    return list;
}

QString EntryList::keyAt(int index) const
{
    return index >= 0 && index < count() ? rows.at(index).key : QString();
}

QString EntryList::valueAt(int index) const
{
    return index >= 0 && index < count() ? rows.at(index).value : QString();
}

int EntryList::indexOfKey(const QString& key) const
{
    for (int i = 0; i < count(); ++i) {
        if (rows.at(i).key == key)
            return i;
    }
    return -1;
}

QString EntryList::field(const QVariant& entry, const char* name)
{
    // A JSON value goes through QVariant so that a number becomes text too: 7 gives "7", where
    // QJsonValue::toString() would give an empty string.
    if (entry.userType() == QMetaType::QJsonObject)
        return entry.toJsonObject().value(QLatin1String(name)).toVariant().toString();
    return entry.toMap().value(QLatin1String(name)).toString();
}

void EntryList::setEntries(const QVector<Entry>& entries)
{
    const int before = count();
    beginResetModel();
    rows = entries;
    endResetModel();
    // These signals follow the reset so that their handlers read the finished list. keysChanged
    // also covers new keys at an unchanged count.
    if (count() != before)
        emit countChanged();
    emit keysChanged();
}

void EntryList::insertEntry(int row, const Entry& entry)
{
    // The row must lie between 0 and count(); count() appends.
    beginInsertRows(QModelIndex(), row, row);
    rows.insert(row, entry);
    endInsertRows();
    emit countChanged();
    emit keysChanged();
}

QVariantList EntryList::ask(const char* query) const
{
    QVariantList answer;
    // Without a controller the call is skipped silently; a failed call warns. Both return an empty
    // list.
    if (controllerObject && !QMetaObject::invokeMethod(controllerObject, query, Q_RETURN_ARG(QVariantList, answer)))
        qWarning("The controller cannot answer %s", query);
    return answer;
}
