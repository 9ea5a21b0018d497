#pragma once

// What the Erase Cards and Erase Memory questions say and allow, from their boxes and the checks' answers: the
// pop-ups bind to these and only hand over what the user ticked.

#include "assignchanged.h"

#include <QObject>
#include <QString>

class EraseCardsQuestion : public QObject {
    Q_OBJECT
    // Inputs: the chosen cards, the check of their copies, and the pop-up's three boxes.
    Q_PROPERTY(int cardCount READ cardCount WRITE setCardCount NOTIFY changed)
    Q_PROPERTY(bool checking READ checking WRITE setChecking NOTIFY changed)
    Q_PROPERTY(bool confirmNeeded READ confirmNeeded WRITE setConfirmNeeded NOTIFY changed)
    Q_PROPERTY(bool eraseChecked READ eraseChecked WRITE setEraseChecked NOTIFY changed)
    Q_PROPERTY(bool syncChecked READ syncChecked WRITE setSyncChecked NOTIFY changed)
    Q_PROPERTY(bool unverifiedChecked READ unverifiedChecked WRITE setUnverifiedChecked NOTIFY changed)
    // Decided here.
    Q_PROPERTY(bool prepareOnly READ prepareOnly NOTIFY changed)
    Q_PROPERTY(QString question READ question NOTIFY changed)
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)

public:
    using QObject::QObject;

    int cardCount() const { return cards; }
    bool checking() const { return isChecking; }
    bool confirmNeeded() const { return needsConfirm; }
    bool eraseChecked() const { return erase; }
    bool syncChecked() const { return sync; }
    bool unverifiedChecked() const { return unverified; }
    void setCardCount(int count) { set(cards, count); }
    void setChecking(bool value) { set(isChecking, value); }
    void setConfirmNeeded(bool value) { set(needsConfirm, value); }
    void setEraseChecked(bool value) { set(erase, value); }
    void setSyncChecked(bool value) { set(sync, value); }
    void setUnverifiedChecked(bool value) { set(unverified, value); }

    // With both boxes unticked the cards still get their marker files and names.
    bool prepareOnly() const { return !erase && !sync; }
    QString question() const; // "Erase 3 cards?", "Prepare 1 card?"
    QString warning() const;
    QString buttonText() const; // "Erase 3 Cards", "Prepare 1 Card"
    bool canConfirm() const;
    QString reason() const; // why the button is disabled

    // "Card 1: 360_01 — /media/diver/360_01", or the path alone when the volume has no other name.
    Q_INVOKABLE static QString cardLine(int number, const QString& path, const QString& label);
    // Every opening starts from the same boxes: erase and sync ticked, erasing unverified files not.
    Q_INVOKABLE void resetBoxes();

signals:
    void changed();

private:
    template <typename T> void set(T& field, T value)
    {
        if (assignChanged(field, value))
            emit changed();
    }

    int cards = 0;
    bool isChecking = false;
    bool needsConfirm = false;
    bool erase = true;
    bool sync = true;
    bool unverified = false;
};

class EraseMemoryQuestion : public QObject {
    Q_OBJECT
    // Inputs: the download check (running, or its answer) and the pop-up's box.
    Q_PROPERTY(bool checking READ checking WRITE setChecking NOTIFY changed)
    Q_PROPERTY(bool safe READ safe WRITE setSafe NOTIFY changed)
    Q_PROPERTY(QString checkText READ checkText WRITE setCheckText NOTIFY changed)
    Q_PROPERTY(bool forceChecked READ forceChecked WRITE setForceChecked NOTIFY changed)
    // Decided here.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool datasetsAtRisk READ datasetsAtRisk NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)

public:
    using QObject::QObject;

    bool checking() const { return isChecking; }
    bool safe() const { return isSafe; }
    QString checkText() const { return text; }
    bool forceChecked() const { return force; }
    void setChecking(bool value) { set(isChecking, value); }
    void setSafe(bool value) { set(isSafe, value); }
    void setCheckText(const QString& value) { set(text, value); }
    void setForceChecked(bool value) { set(force, value); }

    QString statusText() const;
    // The check found datasets that no complete download holds: erasing loses them.
    bool datasetsAtRisk() const { return !isChecking && !isSafe; }
    QString buttonText() const;
    bool canConfirm() const { return !isChecking && (isSafe || force); }
    QString reason() const;

    // Every opening starts with the box unticked.
    Q_INVOKABLE void resetBoxes() { setForceChecked(false); }

signals:
    void changed();

private:
    template <typename T> void set(T& field, const T& value)
    {
        if (assignChanged(field, value))
            emit changed();
    }

    bool isChecking = false;
    bool isSafe = false;
    QString text;
    bool force = false;
};
