#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>

// Finds a control by objectName anywhere in a scene: object children, visual
// children (where repeaters put their items) and the content of pop-ups,
// which leave the visual tree while they are closed.
inline QObject* findControl(QObject* root, const QString& name, int depth = 0)
{
    if (!root || depth > 64)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QObject* child : root->children()) {
        if (QObject* found = findControl(child, name, depth + 1))
            return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() == root)
                continue; // already visited as an object child
            if (QObject* found = findControl(child, name, depth + 1))
                return found;
        }
    } else if (auto* content = root->property("contentItem").value<QQuickItem*>()) {
        if (content->parent() != root) {
            if (QObject* found = findControl(content, name, depth + 1))
                return found;
        }
    }
    return nullptr;
}
