#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// The rules the window shows and the jobs apply, each written once: the fields and labels bind to these, so what the
// window says and what a job refuses cannot drift apart. Known to QML as the singleton WindowRules.
class WindowRules : public QObject {
    Q_OBJECT
    // What a project name may hold, for the field's tool tip and its hint.
    Q_PROPERTY(QString projectNameRule READ projectNameRule CONSTANT)
public:
    using QObject::QObject;

    static QString projectNameRule();
    // Why the typed project name cannot be used; empty when it can (the empty name too).
    Q_INVOKABLE static QString projectNameProblem(const QString& name);
    // The warning under "Camera Angles" for these stitch settings; empty when there is none.
    Q_INVOKABLE static QString cameraAngleWarning(const QVariantMap& settings);
    // What "Camera Angles" says: the warning, or whether the template's angles are overwritten.
    Q_INVOKABLE static QString cameraAnglesText(const QVariantMap& settings);
    // Why the typed camera clock offset cannot be used (the one the sensor match takes); empty when it can, empty
    // for the match to find it too.
    Q_INVOKABLE static QString clockOffsetProblem(const QString& offset);
};
