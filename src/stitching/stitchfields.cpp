/*
 * Checks and words the text typed into the camera angle and offset fields. cameraOf takes a key
 * such as "Camera2Pitch" apart and decides whether it is known; stitchFieldRange turns its
 * quantity into limits and a unit, and the hint, the check and the refusal are built from that one
 * range, so a changed limit reaches them together.
 */
#include "stitchfields.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSize>

namespace {

// The rig's cameras' pictures, in pixels: a lens offset moves the lens centre by at most half of one.
const QSize cameraPicture(4000, 3000);

const QString degrees = QStringLiteral("°");
const QString pixels = QStringLiteral("px");

// "Camera2Pitch" -> 2 and "Pitch"; 0 for a key that is not a camera's.
int cameraOf(const QString& key, QString* quantity)
{
    static const QRegularExpression pattern(QStringLiteral("^Camera([123])(Yaw|Pitch|Roll|OffsetX|OffsetY)$"));
    const QRegularExpressionMatch match = pattern.match(key);
    // Without a match quantity stays untouched, so callers look at the returned number first. The
    // digit is 1 to 3, which leaves 0 free to mean no match.
    if (!match.hasMatch())
        return 0;
    *quantity = match.captured(2);
    return match.captured(1).toInt();
}

bool fieldNumber(const QString& text, double* value)
{
    if (!stitchFieldNumberForm().match(text).hasMatch())
        return false;
    bool ok = false;
    *value = QLocale::c().toDouble(text, &ok);
    return ok;
}

QString numberText(double value)
{
    return QLocale::c().toString(value, 'g', 12);
}

} // namespace

const QRegularExpression& stitchFieldNumberForm()
{
    static const QRegularExpression form(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)$"));
    return form;
}

bool stitchFieldRange(const QString& key, StitchFieldRange* range)
{
    QString quantity;
    if (cameraOf(key, &quantity) == 0)
        return false;
    // With the picture of 4000 by 3000, OffsetX runs from -2000 to 2000 and OffsetY from -1500 to
    // 1500. Yaw and Roll fall to the last branch.
    if (quantity == QLatin1String("Pitch"))
        *range = {-90, 90, degrees};
    else if (quantity == QLatin1String("OffsetX"))
        *range = {-cameraPicture.width() / 2.0, cameraPicture.width() / 2.0, pixels};
    else if (quantity == QLatin1String("OffsetY"))
        *range = {-cameraPicture.height() / 2.0, cameraPicture.height() / 2.0, pixels};
    else
        *range = {-180, 180, degrees};
    return true;
}

QString stitchFieldRangeText(const QString& key)
{
    StitchFieldRange range;
    if (!stitchFieldRange(key, &range))
        return QString();
    // Degrees follow the number; pixels stand apart, as the fields show them.
    const QString unit = range.unit == degrees ? range.unit : QLatin1Char(' ') + range.unit;
    // A pitch gives "-90° to 90°", a horizontal offset "-2000 px to 2000 px".
    return QStringLiteral("%1%3 to %2%3").arg(numberText(range.low), numberText(range.high), unit);
}

QString stitchFieldName(const QString& key)
{
    QString quantity;
    const int camera = cameraOf(key, &quantity);
    if (camera == 0)
        return QString();
    // The last letter is the axis, so "OffsetX" becomes "Offset X".
    if (quantity.startsWith(QLatin1String("Offset")))
        quantity = QStringLiteral("Offset ") + quantity.back();
    return QStringLiteral("Camera %1 %2").arg(camera).arg(quantity);
}

QString stitchFieldProblem(const QString& key, const QString& text)
{
    StitchFieldRange range;
    if (!stitchFieldRange(key, &range))
        return QStringLiteral("%1 is not a camera's angle or offset.").arg(key);
    const QString name = stitchFieldName(key);
    double value = 0;
    if (!fieldNumber(text, &value))
        return QStringLiteral("%1 takes a number from %2, such as -120 or 0.5.").arg(name, stitchFieldRangeText(key));
    // Both limits are allowed: a pitch of 90 passes, 90.5 is refused.
    if (value < range.low || value > range.high)
        return QStringLiteral("%1 takes %2, not %3.").arg(name, stitchFieldRangeText(key), text);
    return QString();
}

QString stitchFieldText(const QString& text)
{
    double value = 0;
    // Every way of writing zero with a minus ("-0", "-0.0", "-.0") is the same direction as "0".
    if (text.startsWith(QLatin1Char('-')) && fieldNumber(text, &value) && value == 0)
        return QStringLiteral("0");
    return text;
}

QString StitchFieldRules::unit(const QString& key) const
{
    StitchFieldRange range;
    return stitchFieldRange(key, &range) ? range.unit : QString();
}
