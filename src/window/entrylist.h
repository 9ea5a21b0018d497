#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

// A list the window's combo boxes show: per row a "key" (what a job is given: a path, a port's name) and a "value"
// (what the user reads), filled from the application controller's queries.
class EntryList : public QAbstractListModel {
    Q_OBJECT
    // The application controller, or a stand-in with the same queries (getDrives, getDevices, getTemplates, setPort).
    Q_PROPERTY(QObject* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Every row's key, in order: a binding on it follows every change of the list.
    Q_PROPERTY(QStringList keys READ keys NOTIFY keysChanged)
public:
    enum Role { KeyRole = Qt::UserRole + 1, ValueRole };

    struct Entry {
        QString key;
        QString value;
        // What the list's rule looks at besides the key: a volume's label, a port's serial number.
        QString detail;
    };

    using QAbstractListModel::QAbstractListModel;

    QObject* controller() const { return controllerObject; }
    void setController(QObject* controller);

    int count() const { return int(rows.size()); }
    QStringList keys() const;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The key of a row; empty for none (-1) or a row beyond the list.
    Q_INVOKABLE QString keyAt(int index) const;
    Q_INVOKABLE QString valueAt(int index) const;
    // The first row with this key, -1 for none.
    Q_INVOKABLE int indexOfKey(const QString& key) const;

    // A field of an entry the controller's queries return (a JSON object or a map).
    static QString field(const QVariant& entry, const char* name);

signals:
    void controllerChanged();
    void countChanged();
    void keysChanged();

protected:
    const QVector<Entry>& entries() const { return rows; }
    void setEntries(const QVector<Entry>& entries);
    void insertEntry(int row, const Entry& entry);
    // The controller's answer to a query without arguments; empty without a controller.
    QVariantList ask(const char* query) const;

private:
    QPointer<QObject> controllerObject;
    QVector<Entry> rows;
};
