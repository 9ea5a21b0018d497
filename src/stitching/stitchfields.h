#pragma once

#include <QObject>
#include <QRegularExpressionValidator>
#include <QString>

// What one of the stitch settings' fifteen angle and offset fields takes: numbers from low to high in its unit.
struct StitchFieldRange {
    double low = 0;
    double high = 0;
    QString unit; // "°" for the angles, "px" for the lens offsets
};

// The range of one of the angle and offset keys ("Camera2Pitch"); false for any other key. Yaw and roll go round
// once, pitch from straight down to straight up, and a lens centre stays within the cameras' picture.
bool stitchFieldRange(const QString& key, StitchFieldRange* range);
// The field's name, as a screen reader and the field's refusal say it: "Camera 2 Offset X"; empty for another key.
QString stitchFieldName(const QString& key);
// The range as a field's hint shows it: "-90° to 90°".
QString stitchFieldRangeText(const QString& key);
// Empty when text is a number within key's range; else why the field refuses it, naming the range.
QString stitchFieldProblem(const QString& key, const QString& text);
// A setting's number as its field shows it: "-0" (a fresh profile's yaws) as "0".
QString stitchFieldText(const QString& text);
// The form of the fields' numbers, as the projects take them: "-120", "0.5", "+3", ".5".
const QRegularExpression& stitchFieldNumberForm();

// The rules above for the stitch settings dialog, which binds its fields to them.
class StitchFieldRules : public QObject {
    Q_OBJECT
    // Lets only what can become a number be typed into a field.
    Q_PROPERTY(QValidator* numberForm READ numberForm CONSTANT)
public:
    explicit StitchFieldRules(QObject* parent = nullptr) : QObject(parent), form(stitchFieldNumberForm()) {}
    QValidator* numberForm() { return &form; }
    Q_INVOKABLE QString unit(const QString& key) const;
    Q_INVOKABLE QString name(const QString& key) const { return stitchFieldName(key); }
    Q_INVOKABLE QString rangeText(const QString& key) const { return stitchFieldRangeText(key); }
    Q_INVOKABLE QString problem(const QString& key, const QString& text) const { return stitchFieldProblem(key, text); }
    Q_INVOKABLE QString shown(const QString& text) const { return stitchFieldText(text); }

private:
    QRegularExpressionValidator form;
};
